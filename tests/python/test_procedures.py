"""The test server's procedures and functions: replies against fixed byte
strings ('P' values in the block's wire types, DATETIME in microseconds,
'O' return values, REFCURSORs fetched by name, result sets of any length)."""

import struct

from raw_peer import i32
from test_testserver_sql import Peer, string


def entry(direction, wire, value=b""):
    """A parameter block entry without a name; value: the bytes after the
    wire type (int32 L and the value)."""
    return struct.pack(">hhh", 0, direction, wire) + value


def call(p, text, entries, nbytes):
    p.send(text, len(entries), b"".join(entries))
    return p.recv(nbytes)


def out_msg(idx, wire, value):
    return b"P" + i32(idx) + i32(wire) + i32(len(value)) + value


def setup_accounts(p):
    assert p.exchange("create table acct(id INTEGER, name VARCHAR(20), bal BIGINT, opened DATE)", 1) == b"K"
    assert p.exchange("insert into acct values (1, 'alice', 100, '2024-01-01'),"
                      " (2, 'bob', 250, '1970-01-02')", 1) == b"I"
    p.recv(len(string(b"1") + b"I" + string(b"2") + b"K"))


def test_in_out_and_in_out_values_follow_the_block(server):
    p = Peer(server)
    setup_accounts(p)
    assert p.exchange("CREATE PROCEDURE getacct(p_id IN INTEGER, p_name OUT VARCHAR(20),"
                      " p_bal IN OUT BIGINT) AS SELECT name, bal + :p_bal FROM acct WHERE id = :p_id", 1) == b"K"
    want = out_msg(1, 30, b"bob") + out_msg(2, 6, struct.pack(">q", 260)) + b"K"
    got = call(p, "execute getacct(?,?,?);",
               [entry(1, 5, i32(4) + i32(2)), entry(2, 30, i32(0)),
                entry(3, 6, i32(8) + struct.pack(">q", 10))], len(want))
    assert got == want
    # The same routine through EXEC with the balance as INTEGER: the value
    # comes in the entry's own width.
    want = out_msg(1, 30, b"alice") + out_msg(2, 5, i32(107)) + b"K"
    got = call(p, "EXEC getacct(?,?,?)",
               [entry(1, 5, i32(4) + i32(1)), entry(2, 30, i32(0)),
                entry(3, 5, i32(4) + i32(7))], len(want))
    assert got == want
    # No row: the OUT values are NULL (size 0).
    want = b"P" + i32(1) + i32(30) + i32(0) + b"P" + i32(2) + i32(6) + i32(0) + b"K"
    got = call(p, "execute getacct(?,?,?);",
               [entry(1, 5, i32(4) + i32(9)), entry(2, 30, i32(0)),
                entry(3, 6, i32(8) + struct.pack(">q", 1))], len(want))
    assert got == want
    # All entries IN: no 'P' at all.
    assert call(p, "execute getacct(?,?,?);",
                [entry(1, 5, i32(4) + i32(1)), entry(1, 30, i32(0)), entry(1, 6, i32(0))], 1) == b"K"


def test_function_return_values(server):
    p = Peer(server)
    assert p.exchange("CREATE FUNCTION twice(a BIGINT) RETURN INTEGER AS SELECT :a * 2", 1) == b"K"
    want = b"O" + i32(5) + i32(4) + i32(42) + b"K"
    assert call(p, "execute twice(?);", [entry(1, 6, i32(8) + struct.pack(">q", 21))], len(want)) == want
    # A NULL argument gives a NULL return value: wire 30, size 0.
    want = b"O" + i32(30) + i32(0) + b"K"
    assert call(p, "execute twice(?);", [entry(1, 6, i32(0))], len(want)) == want
    assert p.exchange("CREATE FUNCTION label(n INTEGER) RETURN VARCHAR(10) AS SELECT 'n=' || :n", 1) == b"K"
    want = b"O" + i32(30) + string(b"n=3") + b"K"
    assert call(p, "execute label(?);", [entry(1, 5, i32(4) + i32(3))], len(want)) == want


def test_datetime_out_in_microseconds_return_in_milliseconds(server):
    p = Peer(server)
    assert p.exchange("CREATE PROCEDURE dt(d OUT DATETIME) AS SELECT '1970-01-02 00:00:00'", 1) == b"K"
    want = out_msg(0, 13, struct.pack(">q", 86400000000)) + b"K"
    assert call(p, "execute dt(?);", [entry(2, 13, i32(0))], len(want)) == want
    assert p.exchange("CREATE FUNCTION fdt() RETURN DATETIME AS SELECT '1970-01-02 00:00:00'", 1) == b"K"
    want = b"O" + i32(13) + i32(8) + struct.pack(">q", 86400000) + b"K"
    assert p.exchange("execute fdt", len(want)) == want


def test_send_declared_types(server):
    p = Peer(server)
    setup_accounts(p)
    assert p.exchange("CREATE PROCEDURE opened(i IN INTEGER, d OUT DATE, n OUT INTEGER) SEND DECLARED"
                      " AS SELECT opened, bal FROM acct WHERE id = :i", 1) == b"K"
    # The client bound both as text (wire 30); the declared types answer.
    want = out_msg(1, 10, i32(19723)) + out_msg(2, 5, i32(100)) + b"K"
    assert call(p, "execute opened(?,?,?);",
                [entry(1, 5, i32(4) + i32(1)), entry(2, 30, i32(0)), entry(2, 30, i32(0))],
                len(want)) == want


def test_refcursor_is_fetched_by_name(server):
    p = Peer(server)
    setup_accounts(p)
    assert p.exchange("CREATE PROCEDURE rc(lo IN INTEGER, c OUT REFCURSOR)"
                      " AS OPEN c FOR SELECT id FROM acct WHERE id >= :lo ORDER BY id", 1) == b"K"
    name = b"TSRV_REFCUR_1"
    want = out_msg(1, 30, name) + b"K"
    assert call(p, "execute rc(?,?);", [entry(1, 5, i32(4) + i32(1)), entry(2, 1008, i32(0))],
                len(want)) == want
    head = b"A" + i32(1) + string(b"acct.id") + i32(5) + i32(4) + i32(0)
    want = head + b"R" + i32(4) + i32(1) + b"R" + i32(4) + i32(2) + b"K"
    assert p.exchange("FETCH  20000  FROM  %s " % name.decode(), len(want)) == want
    # A second call makes a cursor of its own.
    want = out_msg(1, 30, b"TSRV_REFCUR_2") + b"K"
    assert call(p, "execute rc(?,?);", [entry(1, 5, i32(4) + i32(2)), entry(2, 1008, i32(0))],
                len(want)) == want


def test_result_rows_come_at_once_and_continuations_are_skipped(server):
    p = Peer(server)
    assert p.exchange("create table n as with recursive c(x) as (select 1 union all"
                      " select x+1 from c where x<401) select cast(x as integer) as v from c", 1) == b"K"
    assert p.exchange("CREATE PROCEDURE many() AS RESULT SELECT v FROM n ORDER BY v", 1) == b"K"
    head = b"A" + i32(1) + string(b"n.v") + i32(5) + i32(4) + i32(0)
    rows = b"".join(b"R" + i32(4) + i32(i) for i in range(1, 402))
    want = head + rows + b"K"
    p.send("execute many")
    got = p.recv(len(head) + 200 * 9)
    p.s.sendall(b".")                      # as a 200-row reader asks
    got += p.recv(len(want) - len(got))
    assert got == want
    assert p.exchange("commit;", 1) == b"K"


def test_refusals(server):
    p = Peer(server)
    for text, msg in (("execute nope", b"no procedure or function nope"),
                      ("CREATE PROCEDURE bad(x OUT NOSUCHTYPE) AS SELECT 1",
                       b"unknown parameter type NOSUCHTYPE"),
                      ("DROP PROCEDURE nope", b"no procedure nope")):
        p.send(text)
        assert p.recv(1) == b"E", text
        assert p.recv(p.i32()) == msg
        assert p.recv(1) == b"K"
    assert p.exchange("CREATE PROCEDURE once() AS SELECT 1", 1) == b"K"
    p.send("CREATE PROCEDURE once() AS SELECT 2")
    assert p.recv(1) == b"E"
    assert p.recv(p.i32()) == b"routine once already exists"
    assert p.recv(1) == b"K"
    assert p.exchange("CREATE OR REPLACE PROCEDURE once(x OUT INTEGER) AS SELECT 2", 1) == b"K"
    want = out_msg(0, 5, i32(2)) + b"K"
    assert call(p, "execute once(?);", [entry(2, 5, i32(0))], len(want)) == want
    assert p.exchange("DROP PROCEDURE once", 1) == b"K"
    p.send("execute once")
    assert p.recv(1) == b"E"
