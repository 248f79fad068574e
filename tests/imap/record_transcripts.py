#!/usr/bin/python3
"""Records what the rig's Dovecot sends for a few IMAP sessions, as the
reader's test transcripts (tests/data/imap/*.imap: the server's bytes only).

Usage: record_transcripts.py RIGDIR OUTDIR   (RIGDIR as tests/rig/start made it)
"""

import base64
import fcntl
import os
import socket
import ssl
import sys

rigdir, outdir = sys.argv[1], sys.argv[2]
env = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(rigdir, "env")) if "=" in l)


def add_user(name, pw):
    path = env["passwd"]
    fd = os.open(path + ".lock", os.O_RDWR)
    fcntl.flock(fd, fcntl.LOCK_EX)
    lines = [l for l in open(path, "rb").read().split(b"\n") if l and not l.startswith(name.encode() + b":")]
    lines.append(b"%s:{PLAIN.b64}%s::::::" % (name.encode(), base64.b64encode(pw.encode())))
    tmp = path + ".rec.tmp"
    open(tmp, "wb").write(b"\n".join(lines) + b"\n")
    os.chmod(tmp, 0o644)
    os.rename(tmp, path)
    os.close(fd)


class Session:
    def __init__(self, port, tls=True):
        ctx = ssl.create_default_context(cafile=env["ca"])
        raw = socket.create_connection(("127.0.0.1", int(port)))
        self.sock = ctx.wrap_socket(raw, server_hostname="localhost") if tls else raw
        self.got = b""
        self.n = 0
        self.buf = b""
        self.until_line(lambda l: True)

    def recv(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data
        self.got += data

    def until_line(self, done):
        while True:
            while b"\r\n" in self.buf:
                line, self.buf = self.buf.split(b"\r\n", 1)
                if line.endswith(b"}") and b"{" in line:
                    size = int(line[line.rindex(b"{") + 1:-1].rstrip(b"+"))
                    while len(self.buf) < size:
                        self.recv()
                    self.buf = self.buf[size:]
                    continue
                if done(line):
                    return line
            self.recv()

    def cmd(self, text, literal=None):
        self.n += 1
        tag = b"a%d" % self.n
        if literal is None:
            self.sock.sendall(tag + b" " + text.encode() + b"\r\n")
        else:
            self.sock.sendall(tag + b" " + text.encode() + b" {%d}\r\n" % len(literal))
            self.until_line(lambda l: l.startswith(b"+"))
            self.sock.sendall(literal + b"\r\n")
        return self.until_line(lambda l: l.startswith(tag + b" "))

    def save(self, name):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(self.got)
        self.got = b""


MESSAGES = [
    b"From: Ann Example <ann@example.org>\r\nTo: bob@example.org\r\nSubject: first\r\n"
    b"Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <1@example.org>\r\n\r\nHello Bob.\r\n",
    b"From: =?UTF-8?Q?Zo=C3=AB?= <zoe@example.org>\r\nTo: bob@example.org\r\n"
    b"Subject: a literal {5}\r\n and braces\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
    b"Line with {3}\r\nat its end and \"quotes\" and \\ backslashes.\r\n",
    b"From: carl@example.org\r\nSubject: third\r\n\r\n" + b"x" * 3000 + b"\r\n",
]

user = "rec-transcripts"
add_user(user, 'pw "quoted" \\ here')
tls, starttls = env["imap_tls_port"], env["imap_starttls_port"]

s = Session(tls)
s.cmd('LOGIN %s "pw \\"quoted\\" \\\\ here"' % user)
s.cmd("CAPABILITY")
for m in MESSAGES:
    s.cmd('APPEND "INBOX" (\\Seen $Label1)' if m is MESSAGES[0] else 'APPEND "INBOX"', m)
for box in ("Sent Items", "Work", "Work/Projects 2026", 'quote"name', "back\\slash", "Caf&AOk-", "parent/child"):
    s.cmd("CREATE %s" % ('"' + box.replace("\\", "\\\\").replace('"', '\\"') + '"'))
s.cmd('DELETE "parent"')
s.cmd("UID STORE 2 +FLAGS.SILENT ($SnoozedUntil1767225600 \\Flagged)")
s.cmd("LOGOUT")
s.save("setup.imap")

s = Session(tls)
s.cmd('LOGIN %s "pw \\"quoted\\" \\\\ here"' % user)
s.cmd('SELECT "INBOX"')
s.cmd("FETCH 1:3 (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])")
s.cmd("UID FETCH 2 (UID BODY[])")
s.cmd("UID FETCH 3 (UID BODY.PEEK[])")
s.cmd("UID FETCH 99 (UID BODY.PEEK[])")
s.cmd("FETCH 1 (UID RFC822.SIZE INTERNALDATE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM)])")
s.cmd('UID SEARCH CHARSET UTF-8 TEXT "literal"')
s.cmd('UID SEARCH CHARSET UTF-8 TEXT "nothing like this"')
s.cmd("UID STORE 1 +FLAGS (\\Answered)")
s.cmd("NOOP")
s.cmd("LOGOUT")
s.save("messages.imap")

s = Session(tls)
s.cmd('LOGIN %s "pw \\"quoted\\" \\\\ here"' % user)
s.cmd('LIST "" *')
s.cmd('STATUS "INBOX" (UNSEEN)')
s.cmd('STATUS "Work/Projects 2026" (MESSAGES UNSEEN UIDNEXT)')
s.cmd('SELECT "no such folder"')
s.cmd('CREATE "Work"')
s.cmd("FROB")
s.cmd('UID MOVE 1 "Work"')
s.cmd("LOGOUT")
s.save("folders.imap")

s = Session(starttls, tls=False)
s.cmd("STARTTLS")
s.save("starttls.imap")
