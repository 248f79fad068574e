#!/usr/bin/python3
"""The rig's HTTPS form service for in-app password changes, on 127.0.0.1.

Usage: httpsd.py CONFIG.json   (written by tests/rig/start)

POST /corvelline/password with the form fields username, curpass and
newpass. Every request is recorded under SPOOL/<hex of username>/:
  <stamp>.body  the exact body bytes
  <stamp>.meta  JSON {method, path, headers: [[name, value], ...]}, written last
Usernames starting with "reply-..." get canned answers; any other name
changes the Dovecot password when curpass is right.
"""

import itertools
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rigusers  # noqa: E402

PATH = "/corvelline/password"
MOVED = "/corvelline/password-moved"
CFG = {}
_counter = itertools.count()
_counter_lock = threading.Lock()


def spool_key(username):
    if username is None:
        return "-"
    return username.encode("utf-8", "surrogateescape").hex()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CorvellineRig/1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def record(self, body, username):
        folder = os.path.join(CFG["spool"], spool_key(username))
        os.makedirs(folder, exist_ok=True)
        with _counter_lock:
            n = next(_counter)
        base = os.path.join(folder, "%020d-%06d" % (time.time_ns(), n))
        with open(base + ".body", "wb") as f:
            f.write(body)
        meta = {"method": self.command, "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()]}
        with open(base + ".meta.tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".meta.tmp", base + ".meta")

    def do_GET(self):
        self.answer(404, b"not found")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        form = urllib.parse.parse_qs(body.decode("utf-8", "surrogateescape"),
                                     keep_blank_values=True, errors="surrogateescape")
        first = lambda key: form[key][0] if key in form else None  # noqa: E731
        username = first("username")
        self.record(body, username)
        path = self.path.split("?", 1)[0]
        if path not in (PATH, MOVED):
            self.answer(404, b"not found")
            return
        name = username or ""
        if path == MOVED or name.startswith("reply-ok"):
            self.answer(200, b"OK")
        elif name.startswith("reply-err"):
            self.answer(200, b"ERR wrong current password")
        elif name.startswith("reply-429"):
            self.answer(429, b"too many requests")
        elif name.startswith("reply-503"):
            self.answer(503, b"service unavailable")
        elif name.startswith("reply-empty"):
            self.answer(200, b"")
        elif name.startswith("reply-slow"):
            time.sleep(40)
            self.answer(200, b"OK")
        elif name.startswith("reply-redirect"):
            self.answer(302, b"", [("Location", MOVED)])
        elif username is not None and rigusers.check(CFG["db"], username, first("curpass") or "") \
                and rigusers.set_password(CFG["db"], username, first("newpass") or ""):
            self.answer(200, b"OK")
        else:
            self.answer(200, b"ERR current password is wrong")


def main():
    with open(sys.argv[1]) as f:
        CFG.update(json.load(f))
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(CFG["cert"], CFG["key"])
    server = ThreadingHTTPServer(("127.0.0.1", CFG["port"]), Handler)
    server.daemon_threads = True
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
