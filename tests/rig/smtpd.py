#!/usr/bin/python3
"""The rig's SMTP servers: one aiosmtpd instance per mode, on 127.0.0.1.

Usage: smtpd.py CONFIG.json   (written by tests/rig/start)

Every instance accepts any sender, answers 550 to recipients in the domain
"refused.example", checks AUTH against the Dovecot users (tests/rig/rigusers.py), and writes each transaction to the spool before answering DATA
(smtp_drop then drops the connection instead of answering):
  SPOOL/<stamp>.data  the DATA bytes after dot-unstuffing
  SPOOL/<stamp>.meta  JSON {port, mail_from, rcpts, auth_user}, written last
"""

import itertools
import json
import os
import signal
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rigusers  # noqa: E402

from aiosmtpd.controller import Controller  # noqa: E402
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword  # noqa: E402

_counter = itertools.count()
_counter_lock = threading.Lock()


def _text(value):
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value or ""


class Handler:
    def __init__(self, port, spool):
        self.port = port
        self.spool = spool

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        domain = address.rpartition("@")[2].lower()
        if domain == "refused.example":
            return "550 5.1.1 recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with _counter_lock:
            n = next(_counter)
        stamp = "%020d-%05d-%06d" % (time.time_ns(), self.port, n)
        base = os.path.join(self.spool, stamp)
        with open(base + ".data", "wb") as f:
            f.write(envelope.content)
        meta = {
            "port": self.port,
            "mail_from": _text(envelope.mail_from),
            "rcpts": [_text(r) for r in envelope.rcpt_tos],
            "auth_user": _text(session.auth_data) if session.authenticated else "",
        }
        with open(base + ".meta.tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".meta.tmp", base + ".meta")
        return "250 OK queued as " + stamp


class DropHandler(Handler):
    """Takes the message (it is spooled) and drops the connection before
    answering the end of its data."""

    async def handle_DATA(self, server, session, envelope):
        await super().handle_DATA(server, session, envelope)
        server.transport.abort()
        return "250 OK"


class NoAuthSMTP(SMTP):
    """An SMTP server that neither offers nor accepts AUTH."""

    async def push(self, status):
        if status.startswith("250-AUTH"):
            return
        await super().push(status)

    async def smtp_AUTH(self, arg):
        await self.push("502 5.5.1 AUTH not supported")


class NoAuthController(Controller):
    def factory(self):
        return NoAuthSMTP(self.handler, **self.SMTP_kwargs)


def make_authenticator(db):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user = auth_data.login.decode("utf-8", "surrogateescape")
        if rigusers.check(db, user, auth_data.password):
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)

    return authenticate


def server_context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    valid = server_context(cfg["cert"], cfg["key"])
    selfsigned = server_context(cfg["self_signed_cert"], cfg["self_signed_key"])
    auth = make_authenticator(cfg["db"])
    spool = cfg["spool"]
    modes = {
        "smtp_tls": dict(ssl_context=valid, authenticator=auth, auth_require_tls=False),
        "smtp_starttls": dict(tls_context=valid, require_starttls=True, authenticator=auth),
        "smtp_plain": dict(authenticator=auth, auth_require_tls=False),
        "smtp_login_only": dict(tls_context=valid, require_starttls=True, authenticator=auth,
                                auth_exclude_mechanism=["PLAIN"]),
        "smtp_no_auth": dict(tls_context=valid),
        "smtp_self_signed": dict(ssl_context=selfsigned, authenticator=auth, auth_require_tls=False),
        "smtp_drop": dict(ssl_context=valid, authenticator=auth, auth_require_tls=False),
    }
    controllers = []
    for name, kwargs in modes.items():
        port = cfg["ports"][name]
        kind = NoAuthController if name == "smtp_no_auth" else Controller
        handler = (DropHandler if name == "smtp_drop" else Handler)(port, spool)
        c = kind(handler, hostname="127.0.0.1", port=port,
                 server_hostname="localhost", decode_data=False, ready_timeout=30,
                 **kwargs)
        c.start()
        controllers.append(c)

    # Every spool entry is complete once renamed, so stopping needs no care.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
