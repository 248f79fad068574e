"""The rig's user database, shared by Dovecot (dict passdb/userdb on
fs:posix, read afresh at every lookup), the SMTP server, the HTTPS service
and tests/support/rig.cpp.

DB/passdb/NAME  JSON {"password": "{PLAIN.b64}BASE64"}
DB/userdb/NAME  JSON of per-user Dovecot settings (may be {})
Files are replaced by rename, so readers always see a whole file.
"""

import base64
import json
import os


def _path(db, kind, user):
    if isinstance(user, bytes):
        user = user.decode("utf-8", "surrogateescape")
    if not user or "/" in user or "\0" in user or user.startswith("."):
        return None
    return os.path.join(db, kind, user)


def password(db, user):
    """The user's password (bytes), or None for an unknown user."""
    path = _path(db, "passdb", user)
    if path is None:
        return None
    try:
        with open(path) as f:
            field = json.load(f)["password"]
    except (OSError, ValueError, KeyError):
        return None
    prefix = "{PLAIN.b64}"
    if not field.startswith(prefix):
        return None
    return base64.b64decode(field[len(prefix):])


def check(db, user, pw):
    """True if user exists and pw (bytes or str) is its password."""
    if isinstance(pw, str):
        pw = pw.encode("utf-8", "surrogateescape")
    known = password(db, user)
    return known is not None and known == pw


def set_password(db, user, pw):
    """Sets the user's password; False for an unknown user."""
    if isinstance(pw, str):
        pw = pw.encode("utf-8", "surrogateescape")
    path = _path(db, "passdb", user)
    if path is None or not os.path.exists(path):
        return False
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        json.dump({"password": "{PLAIN.b64}" + base64.b64encode(pw).decode()}, f)
    os.chmod(tmp, 0o644)
    os.rename(tmp, path)
    return True
