"""The login text: reading it off the stream, its items, and the answer."""

import os
import re
import socket

from . import wire

LOGIN_AREA = 511          # the client's login text never exceeds this
IDLE_GAP = 0.3            # the text has no terminator: a pause also ends it
PREFIX = b"login database = "
VERSION_END = re.compile(rb" version = '[^']*'\Z")
ITEM = re.compile(r"\s(\w+)\s*=\s*('[^']*'|\S+)")
DB_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]{0,62}\Z")

QUOTED = ("user", "password", "char_set", "iso_level", "current_schema",
          "compatible_mode", "keyword_filter", "auto_commit",
          "return_cursor_id", "version")
REQUIRED = ("user", "password", "auto_commit", "version")
ITEM_NAMES = QUOTED + ("lock_timeout", "lob_ret")


def read_rest(session):
    """Reads what follows the first five bytes of a plain login text."""
    buf = bytearray(b"login")
    try:
        session.sock.settimeout(IDLE_GAP)
        while len(buf) < LOGIN_AREA and not VERSION_END.search(buf):
            try:
                chunk = session.raw_recv_some(LOGIN_AREA - len(buf), timeout_ends=False)
            except socket.timeout:
                break
            buf += chunk
    finally:
        session.blocking_again()
    return bytes(buf[5:])


def parse(session, text):
    """Items of a login text, or None when it is not a login text at all.

    Anything the client may not send is recorded as a violation.
    """
    if not text.startswith(PREFIX):
        session.violation("login text does not begin with 'login database = '", text)
        return None
    if not VERSION_END.search(text):
        session.violation("login text does not end with its version item", text)
    s = text[len(PREFIX):].decode("utf-8", "surrogateescape")
    blank = s.find(" ")
    if blank < 0:
        blank = len(s)
    items = {"database": s[:blank]}
    pos = blank
    while pos < len(s):
        m = ITEM.match(s, pos)
        if not m:
            session.violation("login text holds no item here: %r" % s[pos:pos + 40], text)
            break
        key, value = m.group(1), m.group(2)
        pos = m.end()
        if key not in ITEM_NAMES:
            session.violation("unknown login item %r" % key, text)
            continue
        if key in items:
            session.violation("login item %r given twice" % key, text)
        quoted = value.startswith("'")
        if key in QUOTED:
            if not quoted:
                session.violation("login item %r must be quoted" % key, text)
            else:
                value = value[1:-1]
        if key == "lock_timeout":
            try:
                value = int(value)
            except ValueError:
                session.violation("lock_timeout is not a number", text)
        items[key] = value
    for key in REQUIRED:
        if key not in items:
            session.violation("login text lacks the %r item" % key, text)
    if items.get("auto_commit", "on") not in ("on", "off"):
        session.violation("auto_commit is neither 'on' nor 'off'", text)
    if items.get("return_cursor_id", "on") != "on":
        session.violation("return_cursor_id is not 'on'", text)
    if items.get("lob_ret", "descriptor") != "descriptor":
        session.violation("lob_ret is not 'descriptor'", text)
    return items


def answer_bytes(spec):
    """The bytes an answer spec sends, or None for close / stall."""
    mode = spec.get("mode", "K")
    four = bytes.fromhex(spec.get("four", "00000000"))
    text = spec.get("text", "login refused").encode()
    if mode == "K":
        return b"K"
    if mode == "NK":
        return b"N" + four + b"K"
    if mode == "NX":
        return b"N" + four + spec.get("byte", "X").encode("latin-1") + wire.string(text)
    if mode == "refuse":
        return spec.get("byte", "E").encode("latin-1") + wire.string(text)
    if mode == "raw":
        return bytes.fromhex(spec["hex"])
    return None


def kind_of(data):
    """How the client reads an answer: 'K', 'N' (logged in) or None (refused)."""
    if data[:1] == b"K":
        return "K"
    if data[:1] == b"N" and data[5:6] == b"K":
        return "N"
    return None


def check(session, items):
    """Refusal text for a login the server's settings do not allow, else None."""
    users = session.server.users_snapshot()
    user = items.get("user")
    if user not in users or users[user] != items.get("password"):
        return "invalid user name or password"
    if not DB_NAME.match(items.get("database", "")):
        return "invalid database name"
    return None


def open_db(session, name):
    import apsw
    path = os.path.join(session.server.data_dir, name + ".db")
    db = apsw.Connection(path)
    db.setbusytimeout(5000)
    session.db = db


def answer(session, items):
    """Sends the configured answer. True when the session is logged in."""
    spec = session.server.next_login_answer()
    if items is None:
        session.close()
        return False
    mode = spec.get("mode", "K")
    if mode == "close":
        session.close()
        return False
    if mode == "stall":
        session.stall(spec.get("seconds"))
        session.close()
        return False
    data = answer_bytes(spec)
    if data is None:
        raise ValueError("unknown login answer mode %r" % mode)
    if mode in ("K", "NK"):
        refusal = check(session, items)
        if refusal is None:
            try:
                open_db(session, items["database"])
            except Exception as e:
                refusal = "cannot open database: %s" % e
        if refusal is not None:
            data = wire.error(refusal)
    elif kind_of(data) and DB_NAME.match(items.get("database", "")):
        open_db(session, items["database"])
    if "close_after" in spec:
        session.send(data[: int(spec["close_after"])])
        session.close()
        return False
    kind = kind_of(data)
    # Recorded before it goes: once the peer has the answer, the record has it.
    session.answer_kind = kind
    session.send(data)
    if kind is not None:
        return True
    # Refused: the client reads the text and goes; it may send nothing more.
    more = session.recv_exact(1)
    session.violation("bytes after a refused login", more + session.drain())
    return False
