#!/usr/bin/env bash
# Starts or stops the alerts' test servers (test-servers.py) by pid.
#   test-servers.sh start FOLDER CERTIFICATES   returns once FOLDER/ports.json is written
#   test-servers.sh stop FOLDER
set -euo pipefail
cmd=$1 folder=$2
here=$(cd "$(dirname "$0")" && pwd)
# Debian's interpreter, which has python3-aiosmtpd, even when another python3 comes first.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

case "$cmd" in
  start)
    rm -rf "$folder"
    mkdir -p "$folder"
    # Its own session and no inherited output, so that ctest does not wait on it.
    setsid "$python" "$here/test-servers.py" "$folder" "$3" < /dev/null > "$folder/server.log" 2>&1 &
    echo $! > "$folder/pid"
    for _ in $(seq 100); do
      [ -f "$folder/ports.json" ] && exit 0
      kill -0 "$(cat "$folder/pid")" 2>/dev/null || { echo "test-servers: exited:"; cat "$folder/server.log"; exit 1; }
      sleep 0.1
    done
    echo "test-servers: not listening after 10 s"
    kill "$(cat "$folder/pid")"
    exit 1
    ;;
  stop)
    [ -f "$folder/pid" ] && kill "$(cat "$folder/pid")" 2>/dev/null
    rm -f "$folder/pid"
    ;;
  *)
    echo "usage: test-servers.sh start FOLDER CERTIFICATES | stop FOLDER" >&2
    exit 2
    ;;
esac
