"""Parameter blocks and batch blocks behind a command frame, decoded into
Python values.

read_param_block(session, count) is called by the frame loop for a count
word other than 0. A count below 65536 announces a parameter block of that
many entries; otherwise the upper 16 bits are a batch's rows and the lower
16 its entries. Anything malformed is recorded as a violation and ends the
session, since the stream can no longer be followed.

Server setting batch_fault=stop: the session closes after row 0 of a batch.
"""

import datetime
import struct

from .session import SessionEnd

MAX_VALUE = 256 * 1024 * 1024      # longest single value accepted
MAX_CHUNK = 256 * 1024 * 1024      # longest batch chunk accepted

# Value bytes after an int32 L > 0: fixed widths; every other wire type
# carries L bytes.
FIXED = {4: 2, 5: 4, 8: 4, 6: 8, 9: 8, 13: 8}
KNOWN_WIRES = {2, 3, 4, 5, 6, 8, 9, 13, 30, 32, 33, 34, 47, 64, 1008}
BATCH_WIRES = {3, 4, 5, 6, 8, 9, 13, 30, 33}
TEXT_WIRES = {32, 47, 64}
BYTE_WIRES = {33, 34}
DIRECTIONS = {1, 2, 3}

_EPOCH = datetime.datetime(1970, 1, 1)


class Param:
    __slots__ = ("name", "direction", "wire", "value")

    def __init__(self, name, direction, wire, value):
        self.name = name            # str, or None when unnamed
        self.direction = direction
        self.wire = wire
        self.value = value

    def __repr__(self):
        return "Param(%r, %d, %d, %r)" % (self.name, self.direction, self.wire, self.value)


class ParamBlock:
    """entries: the headers (row 0 of a batch) with their row-0 values.
    rows: every row's values in entry order (one row for a single block)."""

    def __init__(self, batch, entries, rows):
        self.batch = batch
        self.entries = entries
        self.rows = rows

    @property
    def named(self):
        return any(e.name for e in self.entries)

    def bind_args(self, row=0):
        """SQLite arguments of one row: a dict by name when the entries are
        named, else a tuple in order."""
        values = [sqlite_value(v) for v in self.rows[row]]
        if self.named:
            return {e.name: v for e, v in zip(self.entries, values)}
        return tuple(values)

    def all_bind_args(self):
        return [self.bind_args(r) for r in range(len(self.rows))]


def sqlite_value(v):
    if isinstance(v, bool):
        return int(v)
    return v


class _Reader:
    """Reads from the session or from an in-memory chunk."""

    def __init__(self, session, data=None):
        self.session = session
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.data is None:
            return self.session.recv_exact(n)
        if self.pos + n > len(self.data):
            fail(self.session, "batch chunk ends inside a row", self.data)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return bytes(out)

    def i16(self):
        return struct.unpack(">h", self.take(2))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def at_end(self):
        return self.pos == len(self.data)


def fail(session, text, data=b""):
    session.violation(text, bytes(data))
    raise SessionEnd("violation")


def ms_text(ms):
    try:
        t = _EPOCH + datetime.timedelta(milliseconds=ms)
    except OverflowError:
        return ms
    return t.strftime("%Y-%m-%d %H:%M:%S.") + "%06d" % t.microsecond


def decode_value(session, wire, raw):
    """The Python value of L > 0 value bytes of a wire type."""
    if wire == 30:
        raw = raw.rstrip(b"\x00")
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            return raw
    if wire == 2:
        b = raw[:1]
        if b in (b"T", b"\x01"):
            return True
        if b in (b"F", b"\x00"):
            return False
        fail(session, "BOOLEAN parameter byte %r is neither T/F nor 1/0" % b, raw)
    if wire == 3:
        if len(raw) not in (1, 2, 4, 8):
            fail(session, "TINYINT parameter of %d bytes" % len(raw), raw)
        return int.from_bytes(raw, "big", signed=True)
    if wire == 4:
        return struct.unpack(">h", raw)[0]
    if wire == 5:
        return struct.unpack(">i", raw)[0]
    if wire == 6:
        return struct.unpack(">q", raw)[0]
    if wire == 8:
        return struct.unpack(">f", raw)[0]
    if wire == 9:
        return struct.unpack(">d", raw)[0]
    if wire == 13:
        return ms_text(struct.unpack(">q", raw)[0])
    if wire in BYTE_WIRES:
        return bytes(raw)
    if wire in TEXT_WIRES:
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            return bytes(raw)
    return None   # 1008: an OUT REFCURSOR placeholder


def read_value(session, r, wire):
    """int32 L, then the value bytes the wire type carries for L > 0."""
    length = r.i32()
    if length < 0 or length > MAX_VALUE:
        fail(session, "parameter length %d out of range" % length)
    if length == 0:
        return None
    return decode_value(session, wire, r.take(FIXED.get(wire, length)))


def read_header(session, r, wires):
    nlen = r.i16()
    if nlen < 0:
        fail(session, "parameter name length %d" % nlen)
    name = r.take(nlen).decode("utf-8", "surrogateescape") if nlen else None
    direction = r.i16()
    if direction not in DIRECTIONS:
        fail(session, "parameter direction %d" % direction)
    wire = r.i16()
    if wire not in wires:
        fail(session, "parameter wire type %d" % wire)
    return name, direction, wire


def read_single(session, n):
    r = _Reader(session)
    entries = []
    for _ in range(n):
        name, direction, wire = read_header(session, r, KNOWN_WIRES)
        entries.append(Param(name, direction, wire, read_value(session, r, wire)))
    return ParamBlock(False, entries, [[e.value for e in entries]])


def read_batch(session, rows, n):
    if n == 0:
        return ParamBlock(True, [], [[] for _ in range(rows)])
    r = _Reader(session)
    entries = []
    for _ in range(n):
        name, direction, wire = read_header(session, r, BATCH_WIRES)
        if direction != 1:
            fail(session, "batch entry with direction %d" % direction)
        entries.append(Param(name, direction, wire, read_value(session, r, wire)))
    out = [[e.value for e in entries]]
    if rows > 1 and getattr(session.server, "settings", {}).get("batch_fault") == "stop":
        # The server goes away in the middle of the batch.
        session.close()
        raise SessionEnd("server_close")
    type_bytes = session.answer_kind != "K"     # 'K' answered: version 201
    while len(out) < rows:
        size = r.i32()
        if size <= 0 or size > MAX_CHUNK:
            fail(session, "batch chunk length %d out of range" % size)
        chunk = _Reader(session, session.recv_exact(size))
        while not chunk.at_end():
            if len(out) == rows:
                fail(session, "batch chunk holds more rows than the count word", chunk.data)
            row = []
            for e in entries:
                wire = e.wire
                if type_bytes:
                    t = chunk.take(1)[0]
                    if t != wire:
                        fail(session, "batch type byte %d where row 0 sent wire %d" % (t, wire),
                             chunk.data)
                row.append(read_value(session, chunk, wire))
            out.append(row)
    return ParamBlock(True, entries, out)


def read_param_block(session, count):
    rows, n = count >> 16, count & 0xFFFF
    if rows == 0:
        return read_single(session, n)
    return read_batch(session, rows, n)
