"""The test server's decoder of parameter and batch blocks, fed fixed byte
strings as the client library writes them."""

import struct
import types

import pytest

from raw_peer import RawPeer, i16, i32, i64
from testserver import params
from testserver.session import SessionEnd


class FakeSession:
    def __init__(self, data, answer_kind="N"):
        self.data = bytes(data)
        self.pos = 0
        self.answer_kind = answer_kind
        self.violations = []
        self.server = types.SimpleNamespace(settings={})

    def recv_exact(self, n):
        if self.pos + n > len(self.data):
            raise SessionEnd("eof")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def violation(self, text, data=b""):
        self.violations.append(text)

    def unit_bytes(self):
        return self.data[:self.pos]


def head(wire, name=b"", direction=1):
    return i16(len(name)) + name + i16(direction) + i16(wire)


def decode(data, count, answer_kind="N"):
    s = FakeSession(data, answer_kind)
    block = params.read_param_block(s, count)
    assert s.pos == len(s.data), "bytes left unread"
    assert s.violations == []
    return block


def test_integer_then_null():
    data = bytes.fromhex("0000 0001 0005 00000004 00000007 0000 0001 001E 00000000")
    block = decode(data, 2)
    assert not block.batch
    assert [(e.name, e.direction, e.wire, e.value) for e in block.entries] == [
        (None, 1, 5, 7), (None, 1, 30, None)]
    assert block.bind_args() == (7, None)


def test_named_varchar():
    block = decode(b"\x00\x01p\x00\x01\x00\x1e\x00\x00\x00\x03abc", 1)
    assert block.bind_args() == {"p": "abc"}


@pytest.mark.parametrize("wire,payload,value", [
    (2, i32(1) + b"T", True),
    (2, i32(1) + b"\x00", False),
    (3, i32(1) + b"\xfe", -2),
    (4, i32(2) + b"\xff\xfe", -2),
    (5, i32(4) + i32(-7), -7),
    (6, i32(8) + i64(2 ** 40 + 3), 2 ** 40 + 3),
    (8, i32(4) + bytes.fromhex("3fc00000"), 1.5),
    (9, i32(8) + bytes.fromhex("3ff0000000000000"), 1.0),
    (13, i32(8) + i64(1234567890123), "2009-02-13 23:31:30.123000"),
    (30, i32(64) + b"2024-01-02 03:04:05.000006" + b"\x00" * 38, "2024-01-02 03:04:05.000006"),
    (30, i32(1) + b"\x00", ""),
    (30, i32(2) + b"\xff\xfe", b"\xff\xfe"),
    (33, i32(3) + b"\x00\x01\x02", b"\x00\x01\x02"),
    (34, i32(2) + b"\x00\x00", b"\x00\x00"),
    (32, i32(3) + "äb".encode(), "äb"),
    (47, i32(1) + b"x", "x"),
    (64, i32(1) + b"y", "y"),
    (1008, i32(0), None),
    (6, i32(0), None),
])
def test_every_wire_type(wire, payload, value):
    block = decode(head(wire) + payload, 1)
    assert block.entries[0].value == value
    assert type(block.entries[0].value) is type(value)


def test_lob_of_several_mebibytes_and_out_entry():
    blob = bytes(range(256)) * (3 * 4096 + 1)
    data = head(34) + i32(len(blob)) + blob + head(30, b"o", 2) + i32(2) + b"ab"
    block = decode(data, 2)
    assert block.entries[0].value == blob
    assert (block.entries[1].name, block.entries[1].direction) == ("o", 2)


def test_batch_two_integer_rows_both_encodings():
    row0 = bytes.fromhex("0000 0001 0005 00000004 0000000b")
    for kind, chunk in (("N", bytes.fromhex("00000009 05 00000004 00000016")),
                        ("K", bytes.fromhex("00000008 00000004 00000016"))):
        block = decode(row0 + chunk, (2 << 16) | 1, kind)
        assert block.batch
        assert block.rows == [[11], [22]]
        assert block.all_bind_args() == [(11,), (22,)]


def test_batch_rows_over_several_chunks_with_nulls():
    row0 = head(30) + i32(2) + b"ab" + head(9) + i32(8) + struct.pack(">d", 1.0)

    def row(text, num):
        t = b"\x1e" + (i32(len(text)) + text if text else i32(0))
        n = b"\x09" + (i32(8) + struct.pack(">d", num) if num is not None else i32(0))
        return t + n
    # A row that brings the buffer past 448000 bytes goes out at once.
    big = b"x" * 448000
    c1 = row(big, 2.0)
    c2 = row(None, None) + row(b"yz", -0.5)
    data = row0 + i32(len(c1)) + c1 + i32(len(c2)) + c2
    block = decode(data, (4 << 16) | 2)
    assert block.rows == [["ab", 1.0], [big.decode(), 2.0], [None, None], ["yz", -0.5]]


@pytest.mark.parametrize("data,count,kind", [
    (head(5, direction=4) + i32(0), 1, "N"),                  # direction
    (head(77) + i32(0), 1, "N"),                              # wire type
    (head(30) + i32(-1), 1, "N"),                             # negative length
    (head(2) + i32(1) + b"Q", 1, "N"),                        # BOOLEAN byte
    (head(5) + i32(4) + i32(1) + i32(3) + b"\x06" + i32(0), (2 << 16) | 1, "N"),  # type byte
    (head(5) + i32(4) + i32(1) + i32(2) + b"\x00\x00", (2 << 16) | 1, "K"),       # row cut
    (head(5) + i32(4) + i32(1) + i32(16) + (i32(4) + i32(2)) * 2, (2 << 16) | 1, "K"),  # extra row
])
def test_malformed_blocks_are_violations(data, count, kind):
    s = FakeSession(data, kind)
    with pytest.raises(SessionEnd):
        params.read_param_block(s, count)
    assert len(s.violations) == 1


# ---- against the server: single and batch blocks reach SQLite -------------

Peer = RawPeer


def test_batch_and_single_blocks_are_executed(server):
    server.control("set_login_answer", mode="K")
    p = Peer(server)
    p.send("create table b(i INTEGER, t VARCHAR(20))")
    assert p.recv(1) == b"K"
    rows = 3000
    row0 = head(5) + i32(4) + i32(0) + head(30) + i32(2) + b"r0"
    later = b"".join(i32(4) + i32(r) + (i32(len(b"r%d" % r)) + b"r%d" % r if r % 7 else i32(0))
                     for r in range(1, rows))   # version 201: no type bytes
    p.send("insert into b values(?, ?)", (rows << 16) | 2, row0 + i32(len(later)) + later)
    assert p.recv(6) == b"U" + i32(rows) + b"K"
    p.send("select count(*) from b where t is null", 0)
    # single block, named
    block = head(5, b"lo") + i32(4) + i32(10) + head(5, b"hi") + i32(4) + i32(20)
    p.send("delete from b where i >= :lo and i < :hi", 2, block)
    # the count query's reply comes first
    assert p.recv(1) == b"A"
    ncols = struct.unpack(">i", p.recv(4))[0]
    for _ in range(ncols):
        p.recv(struct.unpack(">i", p.recv(4))[0] + 12)
    assert p.recv(1) == b"R"
    n = struct.unpack(">i", p.recv(4))[0]
    nulls = struct.unpack(">q", p.recv(n))[0] if n == 8 else struct.unpack(">i", p.recv(n))[0]
    assert nulls == len([r for r in range(1, rows) if r % 7 == 0])
    assert p.recv(1) == b"K"
    assert p.recv(6) == b"D" + i32(10) + b"K"
