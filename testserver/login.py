"""The login text: reading it off the stream, its items, and the answer."""

import os
import re
import socket

from . import wire

LOGIN_AREA = 511          # the client's login text never exceeds this
IDLE_GAP = 0.3            # the text has no terminator: a pause also ends it
PREFIX = b"login database = "
VERSION_END = re.compile(rb" version = '[^']*'\Z")
DB_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]{0,62}\Z")
DATABASE = re.compile(r"[^ ']*")
FIELD_MAX = 63            # the client's fields; the database name has 127
DATABASE_MAX = 127

# The items after the database name, in the client's order and spelling:
# (key, plain form, enciphered form, when it is there). A value is what its
# group holds. "always": in every login text; "set": only when the value is
# not empty; "plain-set": always when enciphered, only when set when plain;
# "lock": plain when not 0, enciphered when above 0; "optional": either way.
ITEMS = [
    ("user", r" user='([^']*)'", None, "always"),
    ("password", r" password='([^']*)'", None, "always"),
    ("char_set", r" char_set = '([^']*)'", None, "plain-set"),
    ("iso_level", r" iso_level = '([^']*)'", None, "plain-set"),
    ("current_schema", r" current_schema = '([^']*)'", None, "set"),
    ("compatible_mode", r" compatible_mode = '([^']*)'", None, "set"),
    ("keyword_filter", r" keyword_filter='([^']*)'", None, "set"),
    ("lock_timeout", r" lock_timeout = (-?\d+)", None, "lock"),
    ("auto_commit", r" auto_commit = '(on|off)'", None, "always"),
    ("return_cursor_id", r" return_cursor_id  = '(on)'", None, "optional"),
    ("lob_ret", r" lob_ret  =(descriptor)", r" lob_ret=(descriptor)", "optional"),
    ("version", r" version = '(301|201)'", None, "always"),
]
_ITEMS = [(k, re.compile(p), re.compile(e or p), when) for k, p, e, when in ITEMS]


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

    The text must be exactly what the client builds for the session's mode
    (session.mode "plain" or "ssl"); the first difference is recorded as a
    violation (the items read up to it are returned).
    """
    if not text.startswith(PREFIX):
        session.violation("login text does not begin with 'login database = '", text)
        return None
    enciphered = session.mode == "ssl"
    s = text[len(PREFIX):].decode("utf-8", "surrogateescape")
    m = DATABASE.match(s)
    items = {"database": m.group(0)}
    if len(m.group(0)) > DATABASE_MAX:
        session.violation("login database name of %d characters" % len(m.group(0)), text)
        return items
    pos = m.end()
    for key, plain_rx, ssl_rx, when in _ITEMS:
        m = (ssl_rx if enciphered else plain_rx).match(s, pos)
        if m is None:
            if when == "always" or (when == "plain-set" and enciphered):
                session.violation("login text holds %r where its %s item must stand"
                                  % (s[pos:pos + 40], key), text)
                return items
            continue
        value = m.group(1)
        if key == "lock_timeout":
            value = int(value)
            if "%d" % value != m.group(1) or value == 0 or (enciphered and value < 0):
                session.violation("login item lock_timeout = %s (%s login: only when %s)" % (
                    m.group(1), "an enciphered" if enciphered else "a plain",
                    "above 0" if enciphered else "not 0"), text)
                return items
        elif len(value) > FIELD_MAX:
            session.violation("login item %s of %d characters" % (key, len(value)), text)
            return items
        elif value == "" and (when == "set" or (when == "plain-set" and not enciphered)):
            session.violation("login item %s with an empty value (left out when empty)" % key,
                              text)
            return items
        items[key] = value
        pos = m.end()
    if pos != len(s):
        session.violation("login text holds %r where none of its items may stand"
                          % s[pos:pos + 40], text)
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
    session.wait_at_boundary()
    more = session.recv_exact(1)
    session.violation("bytes after a refused login", more + session.drain())
    return False
