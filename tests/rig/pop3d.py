#!/usr/bin/python3
"""The rig's own POP3 server, on 127.0.0.1 with implicit TLS, for the
maildrops Dovecot never serves: unique ids that repeat, that are not UTF-8,
or that are only the message number of the session, and sign-in answers
with the response codes of RFC 2449 and RFC 3206.

Usage: pop3d.py CONFIG.json   (written by tests/rig/start)

Each maildrop is one file ROOT/<user>.json, written by the tests
(tests/support/pop3d.cpp) and read afresh at every sign-in:
  {"password": "...",
   "ids": "given" | "number",     UIDL: each message's own id, or its number
   "refuse": "" | "-ERR ...",     the answer to PASS instead of signing in
   "messages": [{"id": HEX, "data": HEX}, ...]}
A maildrop is locked from sign-in to the end of the session: a second
session is answered "-ERR [IN-USE] ...". Deletions take effect at QUIT
(RFC 1939 section 6), when the file is rewritten whole. Every command line
received for a maildrop (PASS shown as "PASS ***") is appended to
ROOT/<user>.log.
"""

import json
import os
import signal
import socketserver
import ssl
import sys
import threading

CFG = {}
LOCKS = set()
LOCKS_GUARD = threading.Lock()
LOCKS_FREED = threading.Condition(LOCKS_GUARD)


def box_path(user, ext):
    # Names come from the client: keep them inside the root.
    safe = user.encode("utf-8", "surrogateescape").hex()
    return os.path.join(CFG["root"], safe + ext)


def load(user):
    try:
        with open(box_path(user, ".json")) as f:
            box = json.load(f)
    except (OSError, ValueError):
        return None
    box["messages"] = [{"id": bytes.fromhex(m["id"]), "data": bytes.fromhex(m["data"])}
                       for m in box.get("messages", [])]
    return box


def save(user, box):
    out = dict(box)
    out["messages"] = [{"id": m["id"].hex(), "data": m["data"].hex()} for m in box["messages"]]
    path = box_path(user, ".json")
    with open(path + ".tmp", "w") as f:
        json.dump(out, f)
    os.replace(path + ".tmp", path)


def to_crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


class Session(socketserver.BaseRequestHandler):
    def handle(self):
        # The handshake runs on the session's own thread, so that a client
        # that never completes it holds up no other; one that goes away
        # during it (the rig's check that the port listens) is no error.
        self.request.settimeout(60)
        try:
            conn = self.server.context.wrap_socket(self.request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        self.rfile = conn.makefile("rb")
        self.wfile = conn.makefile("wb")
        self.user = None
        self.box = None
        self.deleted = set()
        try:
            self.serve()
        except (OSError, ssl.SSLError):
            pass
        finally:
            self.unlock()
            conn.close()

    def send(self, line):
        self.wfile.write(line + b"\r\n")
        self.wfile.flush()

    def multi(self, first, body):
        lines = body.split(b"\r\n")
        if lines and lines[-1] == b"":
            lines.pop()
        out = [first] + [b"." + l if l.startswith(b".") else l for l in lines] + [b"."]
        self.wfile.write(b"\r\n".join(out) + b"\r\n")
        self.wfile.flush()

    def record(self, line):
        if self.user is None:
            return
        shown = b"PASS ***" if line[:5].upper() == b"PASS " else line
        with open(box_path(self.user, ".log"), "ab") as f:
            f.write(shown + b"\n")

    def message(self, arg):
        try:
            n = int(arg)
        except ValueError:
            return None, None
        if n < 1 or n > len(self.box["messages"]) or n in self.deleted:
            return n, None
        return n, self.box["messages"][n - 1]

    def uid(self, n, m):
        return str(n).encode() if self.box.get("ids") == "number" else m["id"]

    def listing(self, arg, what):
        if arg:
            n, m = self.message(arg)
            if m is None:
                self.send(b"-ERR no such message")
            else:
                self.send(b"+OK %d %s" % (n, what(n, m)))
            return
        rows = [b"%d %s" % (n, what(n, m)) for n, m in enumerate(self.box["messages"], 1)
                if n not in self.deleted]
        self.multi(b"+OK", b"\r\n".join(rows))

    def unlock(self):
        if self.box is not None:
            with LOCKS_GUARD:
                LOCKS.discard(self.user)
                LOCKS_FREED.notify_all()
            self.box = None

    def serve(self):
        self.send(b"+OK rig POP3 ready")
        user = None
        while True:
            raw = self.rfile.readline()
            if not raw:
                return
            line = raw.rstrip(b"\r\n")
            self.record(line)
            word, _, arg = line.partition(b" ")
            cmd = word.upper()
            if cmd == b"QUIT":
                if self.box is not None and self.deleted:
                    self.box["messages"] = [m for n, m in enumerate(self.box["messages"], 1)
                                            if n not in self.deleted]
                    save(self.user, self.box)
                self.unlock()
                self.send(b"+OK bye")
                return
            if self.box is None:
                if cmd == b"USER":
                    user = arg.decode("utf-8", "surrogateescape")
                    self.user = user
                    self.record(line)
                    self.send(b"+OK")
                elif cmd == b"PASS" and user is not None:
                    self.sign_in(user, arg.decode("utf-8", "surrogateescape"))
                else:
                    self.send(b"-ERR sign in first")
                continue
            if cmd == b"STAT":
                live = [m for n, m in enumerate(self.box["messages"], 1) if n not in self.deleted]
                self.send(b"+OK %d %d" % (len(live), sum(len(to_crlf(m["data"])) for m in live)))
            elif cmd == b"LIST":
                self.listing(arg, lambda n, m: b"%d" % len(to_crlf(m["data"])))
            elif cmd == b"UIDL":
                self.listing(arg, self.uid)
            elif cmd in (b"RETR", b"TOP"):
                words = arg.split()
                n, m = self.message(words[0] if words else b"")
                if m is None:
                    self.send(b"-ERR no such message")
                    continue
                data = to_crlf(m["data"])
                if cmd == b"TOP":
                    head, sep, body = data.partition(b"\r\n\r\n")
                    keep = int(words[1]) if len(words) > 1 else 0
                    data = head + sep + b"".join(body.split(b"\r\n")[i] + b"\r\n"
                                                 for i in range(min(keep, body.count(b"\r\n"))))
                self.multi(b"+OK", data)
            elif cmd == b"DELE":
                n, m = self.message(arg)
                if m is None:
                    self.send(b"-ERR no such message")
                else:
                    self.deleted.add(n)
                    self.send(b"+OK marked")
            elif cmd == b"RSET":
                self.deleted.clear()
                self.send(b"+OK")
            elif cmd == b"NOOP":
                self.send(b"+OK")
            else:
                self.send(b"-ERR unknown command")

    def sign_in(self, user, password):
        box = load(user)
        if box is None or box.get("password") != password:
            self.send(b"-ERR [AUTH] invalid user name or password")
            return
        if box.get("refuse"):
            self.send(box["refuse"].encode("utf-8", "surrogateescape"))
            return
        # A session that has just ended may not have let go yet.
        with LOCKS_GUARD:
            if not LOCKS_FREED.wait_for(lambda: user not in LOCKS, timeout=2):
                self.send(b"-ERR [IN-USE] maildrop already locked by another session")
                return
            LOCKS.add(user)
        self.box = box
        self.send(b"+OK maildrop locked and ready")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context):
        self.context = context
        super().__init__(address, Session)


def main():
    with open(sys.argv[1]) as f:
        CFG.update(json.load(f))
    os.makedirs(CFG["root"], exist_ok=True)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(CFG["cert"], CFG["key"])
    server = Server(("127.0.0.1", CFG["port"]), ctx)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
