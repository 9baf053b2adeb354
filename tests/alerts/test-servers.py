"""Local servers for the alerts' tests, on 127.0.0.1 and free ports, with the certificate for
localhost that make-certificates.sh made (signed by root.pem):

  starttls  SMTP offering STARTTLS, a login (loja / segredo) allowed only over TLS
  smtps     SMTP over TLS from the first byte, the same login
  plain     SMTP without TLS that offers a login anyway: a client must never use it
  http      records every request's path

Every mail taken is written as FOLDER/mail/N.json (its server, envelope, login, whether TLS was
on, and the message); every login attempt's password to FOLDER/logins.log; every request to
FOLDER/http.log. A recipient starting with "recusado" is refused for good (550).
Writes FOLDER/ports.json when all listen.

  test-servers.py FOLDER CERTIFICATES
"""
import http.server
import json
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

USER, PASSWORD = b"loja", b"segredo"
folder, certificates = sys.argv[1], sys.argv[2]
os.makedirs(folder + "/mail", exist_ok=True)
lock = threading.Lock()
count = [0]


def append(name, line):
    with lock, open(os.path.join(folder, name), "a") as f:
        f.write(line + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self, name):
        self.name = name

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("recusado"):
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with lock:
            count[0] += 1
            n = count[0]
        record = {
            "server": self.name,
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "login": session.auth_data.decode() if isinstance(session.auth_data, bytes) else None,
            "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
            "message": envelope.original_content.decode("ascii", "replace"),
        }
        path = os.path.join(folder, "mail", "%d.json" % n)
        with open(path + ".part", "w") as f:
            json.dump(record, f)
        os.rename(path + ".part", path)
        return "250 Message accepted"


def authenticator(name):
    def check(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            append("logins.log", "%s %s" % (name, auth_data.password.decode()))
            if auth_data.login == USER and auth_data.password == PASSWORD:
                return AuthResult(success=True, auth_data=auth_data.login)
        return AuthResult(success=False, handled=False)
    return check


tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(certificates + "/name.pem", certificates + "/name.key")

ports = {}
controllers = [
    ("starttls", dict(tls_context=tls, auth_require_tls=True)),
    # The whole connection is TLS, which the login check does not see.
    ("smtps", dict(ssl_context=tls, auth_require_tls=False)),
    ("plain", dict(auth_require_tls=False)),
]
for name, options in controllers:
    port = free_port()
    c = Controller(Recorder(name), hostname="127.0.0.1", port=port, authenticator=authenticator(name),
                   auth_exclude_mechanism=["CRAM-MD5"], **options)
    c.start()
    ports[name] = port


class Requests(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        append("http.log", self.path)
        body = b"ok\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Requests)
ports["http"] = httpd.server_address[1]
with open(folder + "/ports.part", "w") as f:
    json.dump(ports, f)
os.rename(folder + "/ports.part", folder + "/ports.json")
httpd.serve_forever()
