"""Parameter blocks and batch blocks behind a command frame, decoded into
Python values.

read_param_block(session, count) is called by the frame loop for a count
word other than 0. A count below 65536 announces a parameter block of that
many entries; otherwise the upper 16 bits are a batch's rows and the lower
16 its entries. Anything the client may not send is recorded as a violation
and ends the session, since the stream can no longer be followed:

- more than MAX_ENTRIES entries (the client binds positions 1 to 4000);
- a direction other than 1, 2, 3 (a batch: 1 only), an unknown wire type;
- a fixed-width value whose length is neither 0 (NULL) nor its width
  (FIXED below), a REFCURSOR placeholder that carries bytes;
- batch chunks that are not whole rows, or that do not fall where the
  client's flush rule puts them (expected_chunks).

Text values are kept byte for byte. Two spellings are the client's own: a
single zero byte is the empty text (a length of 0 is NULL), and a value of
exactly 64, 63, 11 or 32 bytes that is a text followed by zero bytes up to
its end is that text (date-times and floats travel in zero-filled 64-byte
buffers, dates in 11, times in 32, and a function call's dates and times as
63 bytes of a 64-byte buffer).

Server setting batch_fault=stop: the session closes after row 0 of a batch.
"""

import datetime
import struct

from .session import SessionEnd

MAX_VALUE = 256 * 1024 * 1024      # longest single value accepted
MAX_CHUNK = 256 * 1024 * 1024      # longest batch chunk accepted
MAX_ENTRIES = 4000

# Wire types whose value has a fixed width after an L > 0, and that width:
# L must be 0 or the width.
FIXED = {2: 1, 3: 1, 4: 2, 5: 4, 8: 4, 6: 8, 9: 8, 13: 8}
KNOWN_WIRES = {2, 3, 4, 5, 6, 8, 9, 13, 30, 32, 33, 34, 47, 64, 1008}
BATCH_WIRES = {3, 4, 5, 6, 8, 9, 13, 30, 33}
TEXT_WIRES = {32, 47, 64}
BYTE_WIRES = {33, 34}
DIRECTIONS = {1, 2, 3}
WIRE_TEXT = 30
WIRE_REFCURSOR = 1008
ZERO_FILLED = {64, 63, 11, 32}      # the client's fixed text buffers

# The client's flush rule for the rows after the first.
CHUNK_BUFFER = 512000
CHUNK_RESERVE = 64000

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


def text_of(raw, single):
    """A text value's bytes as the client means them (see the module notes)."""
    if raw == b"\x00":
        return b""
    if single and len(raw) in ZERO_FILLED and raw.endswith(b"\x00"):
        head, _, tail = raw.partition(b"\x00")
        if head and not tail.strip(b"\x00"):
            return head
    return raw


def decode_value(session, wire, raw, single=True):
    """The Python value of L > 0 value bytes of a wire type."""
    if wire == WIRE_TEXT:
        raw = text_of(raw, single)
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            return raw
    if wire == 2:
        if raw in (b"T", b"\x01"):
            return True
        if raw in (b"F", b"\x00"):
            return False
        fail(session, "BOOLEAN parameter byte %r is neither T/F nor 1/0" % raw, raw)
    if wire == 3:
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


def read_value(session, r, wire, single=True):
    """int32 L, then the value bytes the wire type carries for L > 0."""
    length = r.i32()
    if length < 0 or length > MAX_VALUE:
        fail(session, "parameter length %d out of range" % length, r.data or b"")
    if length == 0:
        return None
    if wire == WIRE_REFCURSOR:
        fail(session, "a REFCURSOR entry carries %d bytes (it is sent with length 0)" % length,
             session.unit_bytes())
    width = FIXED.get(wire)
    if width is not None and length != width:
        fail(session, "a wire type %d value of length %d (0 or %d)" % (wire, length, width),
             r.data if r.data is not None else session.unit_bytes())
    return decode_value(session, wire, r.take(length), single)


def read_header(session, r, wires):
    nlen = r.i16()
    if nlen < 0:
        fail(session, "parameter name length %d" % nlen, session.unit_bytes())
    name = r.take(nlen).decode("utf-8", "surrogateescape") if nlen else None
    direction = r.i16()
    if direction not in DIRECTIONS:
        fail(session, "parameter direction %d" % direction, session.unit_bytes())
    wire = r.i16()
    if wire not in wires:
        fail(session, "parameter wire type %d" % wire, session.unit_bytes())
    return name, direction, wire


def read_single(session, n):
    r = _Reader(session)
    entries = []
    for _ in range(n):
        name, direction, wire = read_header(session, r, KNOWN_WIRES)
        entries.append(Param(name, direction, wire, read_value(session, r, wire)))
    return ParamBlock(False, entries, [[e.value for e in entries]])


def expected_chunks(rows):
    """Chunk sizes the client's flush rule gives for the rows after the
    first. rows: per row, per entry (L, bytes the entry takes). Room for an
    entry is L + 5 bytes; when it is missing, the complete rows go out first,
    and a row that alone outgrows the buffer grows it by that room. After a
    row, more than the capacity less 64000 bytes, or more than 512000, go
    out; the rest goes after the last row."""
    cap, pos, row_start, out = CHUNK_BUFFER, 0, 0, []
    for row in rows:
        for length, size in row:
            need = length + 5
            if pos + need > cap:
                if row_start > 0:
                    out.append(row_start)
                    pos -= row_start
                    row_start = 0
                if pos + need > cap:
                    cap += need
            pos += size
        row_start = pos
        if pos > cap - CHUNK_RESERVE or pos > CHUNK_BUFFER:
            out.append(pos)
            pos = row_start = 0
    if pos > 0:
        out.append(pos)
    return out


def read_batch(session, rows, n):
    if n == 0:
        return ParamBlock(True, [], [[] for _ in range(rows)])
    r = _Reader(session)
    entries = []
    for _ in range(n):
        name, direction, wire = read_header(session, r, BATCH_WIRES)
        if direction != 1:
            fail(session, "batch entry with direction %d" % direction, session.unit_bytes())
        entries.append(Param(name, direction, wire, read_value(session, r, wire, False)))
    out = [[e.value for e in entries]]
    if rows > 1 and getattr(session.server, "settings", {}).get("batch_fault") == "stop":
        # The server goes away in the middle of the batch.
        session.close()
        raise SessionEnd("server_close")
    type_bytes = session.answer_kind != "K"     # 'K' answered: version 201
    chunks = []         # sizes as they came
    layout = []         # per later row: (L, bytes) of its entries
    while len(out) < rows:
        size = r.i32()
        if size <= 0 or size > MAX_CHUNK:
            fail(session, "batch chunk length %d out of range" % size, session.unit_bytes())
        chunk = _Reader(session, session.recv_exact(size))
        chunks.append(size)
        while not chunk.at_end():
            if len(out) == rows:
                fail(session, "batch chunk holds more rows than the count word", chunk.data)
            row = []
            sizes = []
            for e in entries:
                wire = e.wire
                start = chunk.pos
                if type_bytes:
                    t = chunk.take(1)[0]
                    if t != wire:
                        fail(session, "batch type byte %d where row 0 sent wire %d" % (t, wire),
                             chunk.data)
                value_at = chunk.pos
                row.append(read_value(session, chunk, wire, False))
                # L is what the value took after its length word.
                sizes.append((chunk.pos - value_at - 4, chunk.pos - start))
            out.append(row)
            layout.append(sizes)
    want = expected_chunks(layout)
    if chunks != want:
        fail(session, "batch chunks of %s bytes where the flush rule makes %s"
             % (_sizes(chunks), _sizes(want)), session.unit_bytes())
    return ParamBlock(True, entries, out)


def _sizes(sizes):
    if len(sizes) > 8:
        return "%s ... (%d chunks)" % (sizes[:8], len(sizes))
    return str(sizes)


def read_param_block(session, count):
    rows, n = count >> 16, count & 0xFFFF
    if n > MAX_ENTRIES:
        fail(session, "%d parameter entries announced (at most %d)" % (n, MAX_ENTRIES),
             session.unit_bytes())
    if rows == 0:
        return read_single(session, n)
    return read_batch(session, rows, n)
