"""LOB descriptor mode: a session whose login asked for lob_ret=descriptor
gets CLOB/BLOB values (wires 32, 34, 47, 64) as an inline form ('c'/'b' and
the contents) up to a length, and as a descriptor ('C'/'B', 12 characters of
id, ':' and the length) above it; "get lob '<name>' offset 0 limit <n> "
then hands out the contents, ending with the zero flag and nothing after it.

Server settings (set_setting):
    lob_inline_max   longest value sent inline (default 4096)
    lob_fault        big_piece: the whole contents in one piece, even above 1 MiB
                     error: 'E' and 'K' instead of the contents
                     close: the connection closes inside the first piece
                     short: descriptors of 6 characters ("C12345")
"""

import struct
import threading

from . import typemap
from . import wire

LOB_WIRES = {32, 34, 47, 64}
PIECE = 1048576

_I32 = struct.Struct(">i")
_lock = threading.Lock()
_current = threading.local()    # the session whose frame this thread answers


def bind_session(session):
    """Row encoders built while this thread answers session's frame use its mode."""
    _current.session = session


def _store(server):
    with _lock:
        st = getattr(server, "lob_store", None)
        if st is None:
            st = server.lob_store = {"next": 1, "lobs": {}}
        return st


def _setting(server, name, default=None):
    return getattr(server, "settings", {}).get(name, default)


def _descriptor_mode(session):
    return session is not None and session.login.get("lob_ret") == "descriptor"


def value_form(session, wire_type, data):
    """The value bytes (without L) of a LOB in descriptor mode."""
    upper = b"B" if wire_type == 34 else b"C"
    if len(data) <= int(_setting(session.server, "lob_inline_max", 4096)):
        return upper.lower() + data
    if _setting(session.server, "lob_fault") == "short":
        return upper + b"12345"
    st = _store(session.server)
    with _lock:
        n = st["next"]
        st["next"] += 1
        name = upper.decode() + "%012d" % n
        st["lobs"][name] = (wire_type, bytes(data))
    return ("%s:%d" % (name, len(data))).encode()


def descriptor_columns(columns):
    """columns, with LOB columns in descriptor form when the session that
    this thread serves asked for it."""
    session = getattr(_current, "session", None)
    if not _descriptor_mode(session):
        return columns
    out = []
    for c in columns:
        w = c.wtype
        if w.wire in LOB_WIRES:
            c = wire.Column(c.name, typemap.WireType(w.wire, w.modifier, _encoder(session, w)), c.flags)
        out.append(c)
    return out


def _encoder(session, wtype):
    def encode(v):
        raw = wtype.encode(v)[4:]
        if raw == b"\x00" and v == "":
            raw = b""
        data = value_form(session, wtype.wire, raw)
        return _I32.pack(len(data)) + data
    return encode


def answer_get_lob(session, m):
    """The reply to a "get lob" frame (m: its name and limit). False when
    the session must end."""
    entry = _store(session.server)["lobs"].get(m.group(1))
    fault = _setting(session.server, "lob_fault")
    if entry is None or fault == "error":
        session.send(wire.error("no lob named %s" % m.group(1)) + wire.K)
        return True
    wire_type, data = entry
    try:
        limit = int(m.group(2))
    except ValueError:
        limit = len(data)
    data = data[:max(limit, 0)]
    head = (b"A" + _I32.pack(1) + wire.string(b"LOB") + struct.pack(">iii", wire_type, -1, 0) + b"R")
    if fault == "close":
        session.send(head + _I32.pack(1) + _I32.pack(len(data)) + data[: len(data) // 2])
        session.close()
        return False
    step = (len(data) or 1) if fault == "big_piece" else PIECE
    parts = [head]
    for off in range(0, len(data), step):
        piece = data[off:off + step]
        parts.append(_I32.pack(1) + _I32.pack(len(piece)) + piece)
    parts.append(_I32.pack(0))      # and nothing after it
    session.send(b"".join(parts))
    return True
