#!/usr/bin/env bash
# A local HTTPS server for the libcurl smoke test, on 127.0.0.1 and a free port, with the
# certificate for localhost that make-certificates.sh made (signed by root.pem). It answers every
# GET with a short body and its length: wine's Schannel misses the end of a connection, so a reply
# that only ends there (openssl s_server -www) would keep the client waiting.
#   https-server.sh start FOLDER CERTIFICATES   writes FOLDER/port and FOLDER/pid once it listens
#   https-server.sh stop FOLDER                 stops it by its pid
set -euo pipefail
cmd=$1 folder=$2

server='
import http.server, ssl, sys

class Reply(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"tarvix https test\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

folder, certificates = sys.argv[1], sys.argv[2]
httpd = http.server.HTTPServer(("127.0.0.1", 0), Reply)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificates + "/name.pem", certificates + "/name.key")
httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
with open(folder + "/port.part", "w") as f:
    f.write(str(httpd.server_address[1]))
__import__("os").rename(folder + "/port.part", folder + "/port")
httpd.serve_forever()
'

case "$cmd" in
  start)
    certificates=$3
    rm -rf "$folder"
    mkdir -p "$folder"
    # Its own session and no inherited output, so that ctest does not wait on it.
    setsid python3 -c "$server" "$folder" "$certificates" < /dev/null > "$folder/server.log" 2>&1 &
    echo $! > "$folder/pid"
    for _ in $(seq 50); do
      [ -f "$folder/port" ] && exit 0
      kill -0 "$(cat "$folder/pid")" 2>/dev/null || { echo "https-server: the server exited:"; cat "$folder/server.log"; exit 1; }
      sleep 0.1
    done
    echo "https-server: not listening after 5 s"
    kill "$(cat "$folder/pid")"
    exit 1
    ;;
  stop)
    [ -f "$folder/pid" ] && kill "$(cat "$folder/pid")" 2>/dev/null
    rm -f "$folder/pid"
    ;;
  *)
    echo "usage: https-server.sh start FOLDER CERTIFICATES | stop FOLDER" >&2
    exit 2
    ;;
esac
