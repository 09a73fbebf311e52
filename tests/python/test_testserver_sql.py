"""The test server's SQL side: wire encodings of the declared types against
fixed byte strings, statement replies, and a server-cursor exchange."""

import struct

import pytest

from raw_peer import RawPeer, i32
from testserver import typemap, wire


# declared type, stored value, wire type, modifier, bytes after the kind byte's row
# (int32 L + value). Dates and times are the calendar's reference points.
WIRE_CASES = [
    ("BOOLEAN", 1, 2, 1, "00000001" "54"),
    ("BOOLEAN", "F", 2, 1, "00000001" "46"),
    ("TINYINT", -2, 3, 1, "00000001" "fe"),
    ("SMALLINT", -2, 4, 2, "00000002" "fffe"),
    ("INTEGER", 7, 5, 4, "00000004" "00000007"),
    ("BIGINT", -1, 6, 8, "00000008" "ffffffffffffffff"),
    ("NUMERIC(10,2)", 1.5, 7, 655362, "00000004" + b"1.50".hex()),
    ("FLOAT", 1.5, 8, 4, "00000004" "3fc00000"),
    ("DOUBLE", 2.5, 9, 8, "00000008" "4004000000000000"),
    ("DATE", "1970-01-01", 10, 4, "00000004" "00000000"),
    ("DATE", "1969-12-31", 10, 4, "00000004" "ffffffff"),
    ("DATE", "2000-02-29", 10, 4, "00000004" "00002b08"),           # 11016
    ("DATE", "0001-01-01", 10, 4, "00000004" + struct.pack(">i", -719162).hex()),
    ("DATE", "9999-12-31", 10, 4, "00000004" + struct.pack(">i", 2932896).hex()),
    ("TIME", "12:34:56.789", 11, 4, "00000004" + struct.pack(">i", 45296789).hex()),
    ("DATETIME", "2009-02-13 23:31:30.123", 13, 8, "00000008" + struct.pack(">q", 1234567890123).hex()),
    ("TIMESTAMP", "1969-12-31 23:59:59.999", 13, 8, "00000008" "ffffffffffffffff"),
    ("DATETIME", "0001-01-01 00:00:00", 13, 8, "00000008" + struct.pack(">q", -62135596800000).hex()),
    ("DATETIME", "9999-12-31 23:59:59.999", 13, 8, "00000008" + struct.pack(">q", 253402300799999).hex()),
    ("TIME WITH TIME ZONE", "12:00:00+02:00", 12, 6, "00000006" + struct.pack(">ih", 10 * 3600000, 120).hex()),
    ("TIMESTAMP WITH TIME ZONE", "1970-01-01 01:00:00+01:00", 14, 10, "0000000a" + struct.pack(">qh", 0, 60).hex()),
    ("INTERVAL YEAR TO MONTH", "-1-02", 16, 4, "00000004" + struct.pack(">i", -14).hex()),
    ("INTERVAL DAY TO SECOND", "1 00:00:01.5", 24, 8, "00000008" + struct.pack(">q", 86401500000).hex()),
    ("VARCHAR(20)", "ab", 30, 20, "00000002" "6162"),
    ("VARCHAR(20)", "", 30, 20, "00000001" "00"),
    ("CHAR(3)", "x", 30, 3, "00000001" "78"),
    ("TEXT", "x", 30, -1, "00000001" "78"),
    ("CLOB", "xy", 32, -1, "00000002" "7879"),
    ("BINARY(4)", b"\x00\x01", 33, 4, "00000002" "0001"),
    ("BLOB", b"\xff", 34, -1, "00000001" "ff"),
    ("WIRE20", 5, 20, -1, "00000004" "00000005"),
    ("WIRE27(3)", -1, 27, 3, "00000008" "ffffffffffffffff"),
    ("WIRE45(7)", "t", 45, 7, "00000001" "74"),
    ("WIRE10001", b"\x01\x02", 10001, -1, "00000002" "0102"),
]


@pytest.mark.parametrize("decl,value,wire_type,modifier,hexval", WIRE_CASES)
def test_declared_type_encoding(decl, value, wire_type, modifier, hexval):
    wt = typemap.from_declared(decl)
    assert (wt.wire, wt.modifier) == (wire_type, modifier)
    assert wt.encode(value).hex() == hexval
    # A row of that column, and the same row with a NULL, as the client reads them.
    enc = wire.RowEncoder([wire.Column("t.c", wt)])
    rows, err = enc.encode([(value,), (None,)])
    assert err is None
    assert [r.hex() for r in rows] == ["52" + hexval, "52ffffffff"]


def test_expression_types_come_from_values():
    assert [(w.wire, w.modifier) for w in map(typemap.from_value, (3, 2.5, "x", b"x"))] == \
        [(6, 8), (9, 8), (30, -1), (34, -1)]


# ---- raw exchanges ---------------------------------------------------------

class Peer(RawPeer):
    def exchange(self, text, nbytes):
        self.send(text)
        return self.recv(nbytes)

    def block(self, widths):
        """An 'A' block (after its kind byte) whose columns' value widths are
        known (None: L bytes): (descriptions, rows, byte after the rows)."""
        cols = []
        for _ in range(self.i32()):
            name = self.recv(self.i32()).decode()
            cols.append((name, self.i32(), self.i32(), self.i32()))
        rows = []
        while True:
            kind = self.recv(1)
            if kind != b"R":
                return cols, rows, kind
            row = []
            for w in widths:
                n = self.i32()
                row.append(None if n <= 0 else self.recv(w or n))
            rows.append(tuple(row))


def string(b):
    return i32(len(b)) + b


def test_statement_replies(server):
    p = Peer(server)
    assert p.exchange("create table t(a INTEGER NOT NULL, b VARCHAR(5), d DATE)", 1) == b"K"
    want = b"I" + string(b"1") + b"I" + string(b"2") + b"K"
    assert p.exchange("insert into t values (1, 'x', '1970-01-02'), (2, NULL, NULL)", len(want)) == want
    want = b"U" + i32(2) + b"K"
    assert p.exchange("update t set b = 'y'", len(want)) == want
    head = (b"A" + i32(3)
            + string(b"t.a") + i32(5) + i32(4) + i32(1)
            + string(b"t.b%bb") + i32(30) + i32(5) + i32(0)
            + string(b"a+1") + i32(6) + i32(8) + i32(0))
    row1 = b"R" + i32(4) + i32(1) + string(b"y") + i32(8) + struct.pack(">q", 2)
    want = head + row1 + b"K"
    assert p.exchange("select a, b as bb, a+1 from t where a = 1", len(want)) == want
    want = b"D" + i32(2) + b"K"
    assert p.exchange("delete from t", len(want)) == want
    p.send("select * from nowhere")
    assert p.recv(1) == b"E"
    assert p.recv(p.i32()) == b"no such table: nowhere"
    assert p.recv(1) == b"K"


def test_transactions_follow_auto_commit(server):
    p = Peer(server, auto_commit="off")
    q = Peer(server)
    assert p.exchange("create table t(a INTEGER)", 1) == b"K"
    assert p.exchange("commit;", 1) == b"K"
    p.send("insert into t values (1)")
    p.recv(len(b"I" + string(b"1") + b"K"))
    assert server.control("sql_state", session=0)["in_transaction"] is True
    assert p.exchange("rollback;", 1) == b"K"
    p.send("insert into t values (2)")
    p.recv(len(b"I" + string(b"1") + b"K"))
    assert p.exchange("commit;", 1) == b"K"
    q.send("select a from t")
    assert q.recv(1) == b"A"
    _, rows, end = q.block([4])
    assert (rows, end) == ([(i32(2),)], b"K")


def test_cursor_exchange(server):
    p = Peer(server)
    assert p.exchange("create table t(a INTEGER)", 1) == b"K"
    p.send("insert into t values (1), (2), (3)")
    p.recv(3 * len(b"I" + string(b"1")) + 1)
    head = b"A" + i32(1) + string(b"t.a") + i32(5) + i32(4) + i32(0)
    assert p.exchange("DECLARE STC1_SMARTCUR CURSOR FOR select a from t;", len(head) + 1) == head + b"K"
    assert p.exchange("OPEN STC1_SMARTCUR ;", 1) == b"K"
    # Rows written after OPEN do not join a cursor that is reading.
    p.send("insert into t values (4)")
    p.recv(len(b"I" + string(b"4") + b"K"))
    batches = []
    for _ in range(3):
        p.send("FETCH 2  FROM STC1_SMARTCUR ")
        assert p.recv(1) == b"A"
        cols, rows, end = p.block([4])
        assert (cols, end) == ([("t.a", 5, 4, 0)], b"K")
        batches.append([struct.unpack(">i", r[0])[0] for r in rows])
    assert batches == [[1, 2], [3], []]
    assert server.control("sql_state", session=0)["cursors"] == ["STC1_SMARTCUR"]
    assert p.exchange("CLOSE STC1_SMARTCUR ", 1) == b"K"
    assert server.control("sql_state", session=0)["cursors"] == []
    # A cursor still open when the session ends goes with it.
    p.send("DECLARE c2 CURSOR FOR select a from t ")
    assert p.recv(1) == b"A"
    p.block([4])
    assert p.exchange("OPEN c2 ;", 1) == b"K"
    assert server.control("sql_state", session=0)["open_cursors"] == ["c2"]
    p.s.close()
    assert server.transcript(0)["left_at_end"] == ["c2"]
    assert server.control("sql_state", session=0)["cursors"] == []


def test_cursor_faults_attached_at_declare(server):
    p = Peer(server)
    assert p.exchange("create table t(s VARCHAR(10))", 1) == b"K"
    p.send("insert into t values ('abcdef'), ('ghijkl')")
    p.recv(2 * len(b"I" + string(b"1")) + 1)
    p.send("DECLARE c CURSOR FOR select s from t /*TS:refuse=close@1,refuse_len=300,close=string@2*/ ")
    assert p.recv(1) == b"A"
    p.block([])
    assert p.exchange("OPEN c ;", 1) == b"K"
    # The first CLOSE is refused with a long text; the second goes through.
    p.send("CLOSE c ")
    assert p.recv(1) == b"E"
    assert len(p.recv(p.i32())) == 300
    assert p.recv(1) == b"K"
    p.send("FETCH 1  FROM c ")
    assert p.recv(1) == b"A"
    assert p.block([None])[1:] == ([(b"abcdef",)], b"K")
    # The second FETCH is cut inside the string, and the connection closes.
    p.send("FETCH 1  FROM c ")
    assert p.recv(1) == b"A"
    p.recv(4 + 4 + len(b"t.s") + 12)
    assert p.recv(1 + 4 + 3) == b"R" + i32(6) + b"ghi"
    assert p.s.recv(10) == b""


def test_continuation_requests_follow_long_blocks(server):
    p = Peer(server)
    assert p.exchange("create table n as with recursive c(x) as (select 1 union all"
                      " select x+1 from c where x<250) select x from c", 1) == b"K"
    # One '.' for each block of 200 rows or more in the reply before it, as a
    # 200-row reader asks for more.
    assert p.exchange("select x from n", 1) == b"A"
    _, rows, end = p.block([8])
    assert (len(rows), end) == (250, b"K")
    p.s.sendall(b".")
    assert p.exchange("commit;", 1) == b"K"
