"""The test server's prepared statements and batches against fixed byte
strings: PREPARE with its descriptions, executing by name, DEALLOCATE, a
cursor over a statement name, and batches in both row encodings."""

import struct

import pytest

from raw_peer import RawPeer, entry, i32


def string(b):
    return i32(len(b)) + b


def int_value(v):
    return i32(4) + i32(v)


def text_value(b):
    return i32(len(b)) + b


class Peer(RawPeer):
    def exchange(self, text, want, count=0, block=b""):
        self.send(text, count, block)
        got = self.recv(len(want))
        assert got == want
        return got

    def refusal(self, text, count=0, block=b""):
        """Sends text; the reply must be 'E' string 'K'. Returns the string."""
        self.send(text, count, block)
        assert self.recv(1) == b"E"
        msg = self.recv(struct.unpack(">i", self.recv(4))[0])
        assert self.recv(1) == b"K"
        return msg


HEAD_AB = (b"A" + i32(2) + string(b"t.a") + i32(5) + i32(4) + i32(0)
           + string(b"t.b") + i32(30) + i32(10) + i32(0))


def row_ab(a, b):
    return b"R" + i32(4) + i32(a) + string(b)


def make_table(p):
    p.exchange("create table t(a INTEGER, b VARCHAR(10))", b"K")


def test_prepare_execute_deallocate(server):
    p = Peer(server)
    make_table(p)
    p.exchange("PREPARE STC0 AS insert into t values(?, ?)", b"K")
    block = entry(5, int_value(7)) + entry(30, text_value(b"x"))
    p.exchange("? STC0 ", b"I" + string(b"1") + b"K", count=2, block=block)
    p.exchange("PREPARE STC1 AS select a, b from t where a = ?", b"K")
    p.exchange("? STC1 ", HEAD_AB + row_ab(7, b"x") + b"K", count=1, block=entry(5, int_value(7)))
    # Named markers take the entries' names.
    p.exchange("PREPARE STC2 AS select a, b from t where b = :bv", b"K")
    p.exchange("? STC2 ", HEAD_AB + row_ab(7, b"x") + b"K", count=1,
               block=entry(30, text_value(b"x"), name=b"bv"))
    # A cursor over a statement name.
    p.exchange("DECLARE  STC1_CUR CURSOR FOR STC1 ", HEAD_AB + b"K", count=1,
               block=entry(5, int_value(7)))
    p.exchange("OPEN STC1_CUR ;", b"K")
    p.exchange("FETCH  20000  FROM  STC1_CUR ", HEAD_AB + row_ab(7, b"x") + b"K")
    p.exchange("DEALLOCATE STC1 ", b"K")
    assert p.refusal("PREPARE STC3 AS select x from nowhere") == b"no such table: nowhere"
    state = server.control("prepared_state", session=0)
    assert sorted(state["statements"]) == ["STC0", "STC2"]
    assert [e for e in state["log"] if e[0] == "deallocate"] == [["deallocate", "STC1"]]


def test_prepare_descriptions(server):
    p = Peer(server)
    make_table(p)
    server.control("set_setting", name="prepare_describe_params", value=True)
    server.control("set_setting", name="prepare_describe_columns", value=True)
    described = (b"$" + i32(2)
                 + string(b"x") + i32(1) + i32(2) + i32(0)
                 + string(b"") + i32(2) + i32(2) + i32(0))
    p.exchange("PREPARE STC0 AS select a, b from t where a = :x and b = ?",
               described + HEAD_AB + b"K")
    # No markers, no columns: only the count.
    p.exchange("PREPARE STC1 AS delete from t", b"$" + i32(0) + b"K")
    server.control("set_setting", name="prepare_describe_params", value=None)
    server.control("set_setting", name="prepare_describe_columns", value=None)
    p.exchange("DEALLOCATE STC1 ", b"K")


def batch_block(rows, type_bytes):
    """rows of (INTEGER, VARCHAR): row 0 as entries, the rest in one chunk."""
    a, b = rows[0]
    out = entry(5, int_value(a)) + entry(30, text_value(b))
    chunk = b""
    for a, b in rows[1:]:
        chunk += (b"\x05" if type_bytes else b"") + int_value(a)
        chunk += (b"\x1e" if type_bytes else b"") + text_value(b)
    if chunk:
        out += i32(len(chunk)) + chunk
    return out


@pytest.mark.parametrize("answer,login_mode", [(b"K", "K"), (b"N\x00\x00\x00\x00K", "NK")])
def test_batches_in_both_encodings(server, answer, login_mode):
    server.control("set_login_answer", mode=login_mode)
    p = Peer(server, answer)
    make_table(p)
    rows = [(i, b"r%d" % i) for i in range(1, 1201)]
    # The chunk layouts differ by the login answer: 4+4 and 4+L bytes per row,
    # with a type byte before each value after an 'N' answer.
    block = batch_block(rows, login_mode == "NK")
    p.exchange("insert into t values(?, ?)", b"U" + i32(1200) + b"K",
               count=(1200 << 16) | 2, block=block)
    p.exchange("select count(*), sum(a), max(b) from t",
               b"A" + i32(3) + string(b"count(*)") + i32(6) + i32(8) + i32(0)
               + string(b"sum(a)") + i32(6) + i32(8) + i32(0)
               + string(b"max(b)") + i32(30) + i32(-1) + i32(0)
               + b"R" + i32(8) + struct.pack(">q", 1200) + i32(8) + struct.pack(">q", 1200 * 1201 // 2)
               + string(b"r999") + b"K")
    upd = batch_block([(1, b"u"), (2, b"u"), (5000, b"u")], login_mode == "NK")
    p.exchange("update t set b = ?2 where a = ?1", b"U" + i32(2) + b"K", count=(3 << 16) | 2, block=upd)
    dele = batch_block([(3, b""), (4, b""), (6000, b"")], login_mode == "NK")
    p.exchange("delete from t where a = ?1 or b = ?2", b"U" + i32(2) + b"K",
               count=(3 << 16) | 2, block=dele)
    # A query batch runs with the first row and answers its rows.
    p.exchange("select a, b from t where a = ? and b <> ?", HEAD_AB + row_ab(1, b"u") + b"K",
               count=(2 << 16) | 2, block=batch_block([(1, b"z"), (2, b"z")], login_mode == "NK"))
    server.control("set_login_answer", mode="K")
