"""Descriptions and rows for every column type the client library decodes:
tuple and dict rows, both date modes, both LOB modes, NULLs, names, and the
calendar behind datetime values."""

import datetime
import random
import struct

import pytest

import _pyzqdb as z
from testserver import typemap, wire

EPOCH = datetime.datetime(1970, 1, 1)


def be32(n):
    return struct.pack(">i", n)


def fetch(conn, sql, how="fetchall"):
    c = conn.cursor()
    c.execute(sql)
    return getattr(c, how)()


# One column per type: declared type, stored value, tuple value, description
# type name, size, scale.
TYPES = [
    ("BOOLEAN", 1, True, "BOOLEAN", 1, 0),
    ("TINYINT", -5, -5, "TINYINT", 1, 0),
    ("SMALLINT", -300, -300, "SMALLINT", 2, 0),
    ("INTEGER", -2147483648, -2147483648, "INTEGER", 4, 0),
    ("BIGINT", -2 ** 63, -2 ** 63, "BIGINT", 8, 0),
    ("FLOAT", 0.1, struct.unpack("f", struct.pack("f", 0.1))[0], "FLOAT", 4, 0),
    ("DOUBLE", 1e300, 1e300, "DOUBLE", 8, 0),
    ("NUMERIC(10,2)", "12.25", 12.25, "NUMERIC", 10, 2),
    ("NUMERIC(30,18)", "1.5", 1.5, "NUMERIC", 30, 18),
    ("NUMERIC", "12345678901234567890", 1.2345678901234567e19, "NUMERIC", -1, -1),
    ("DATE", "2024-02-29", "2024-02-29", "DATE", 3, 0),
    ("TIME", "13:14:15.678", "13:14:15", "TIME", 4, 0),
    ("TIME", "100:00:00", "100:00:00", "TIME", 4, 0),
    ("DATETIME", "1970-01-01 00:00:00.123", "1970-01-01 00:00:00", "DATETIME", 8, 0),
    ("TIMETZ", "09:00:00+08:00", "9:00:00+8", "TIME", 6, 0),
    ("TIMESTAMPTZ", "1970-01-01 00:00:00+00:00", "1970-01-01 00:00:00+0", "DATETIME", 10, 0),
    ("WIRE16", 14, "1-02", "INTERVAL YEAR TO MONTH", 4, 0),
    ("WIRE16", -14, "-1-02", "INTERVAL YEAR TO MONTH", 4, 0),
    ("WIRE16", 0, "0-00", "INTERVAL YEAR TO MONTH", 4, 0),
    ("WIRE24", 93784000005, "0000001 02:03:04.000005", "INTERVAL DAY TO SECOND", 8, 0),
    ("WIRE24", -93784000005, "-0000001 02:03:04.000005", "INTERVAL DAY TO SECOND", 8, 0),
    ("VARCHAR(20)", "héllo", "héllo", "VARCHAR", 20, 0),
    ("VARCHAR", "x", "x", "VARCHAR", 65535, 0),
    ("CHAR(4)", "abcd", "abcd", "VARCHAR", 4, 0),
    ("CLOB", "a clob", "a clob", "CLOB", -1, 0),
    ("BINARY(4)", b"\x00\x01\xfe\xff", b"\x00\x01\xfe\xff", "BINARY", 4, 0),
    ("BLOB", b"ab\x00cd", b"ab\x00cd", "BLOB", -1, 0),
    ("WIRE29(12)", "seventy", "seventy", "", 12, 0),          # client type 69
    ("WIRE15", 7, "7", "", -1, 0),                             # client type 21: its text
    ("WIRE47", "lob 43", "lob 43", "", -1, 0),                 # client type 43
    ("WIRE64", "lob 44", "lob 44", "", -1, 0),                 # client type 44
    ("WIRE48(9)", "raw", b"raw", "", 9, 0),                    # client type 45: no text form
    ("WIRE10030(5)", "more", b"more", "", 5, 0),               # client type 10002
]

# Columns whose NULL is not None: types read as text without a NULL test.
NULL_AS_EMPTY = {"TIMETZ", "TIMESTAMPTZ", "WIRE15"}


def literal(v):
    if isinstance(v, bytes):
        return "X'%s'" % v.hex()
    if isinstance(v, str):
        return "'%s'" % v.replace("'", "''")
    return repr(v)


@pytest.fixture
def typed(conn):
    cols = ", ".join("c%d %s" % (i, t[0]) for i, t in enumerate(TYPES))
    c = conn.cursor()
    c.execute("create table ty (%s)" % cols)
    c.execute("insert into ty values (%s)" % ", ".join(literal(t[1]) for t in TYPES))
    c.execute("insert into ty values (%s)" % ", ".join("NULL" for _ in TYPES))
    return conn


def test_description_of_every_type(typed):
    c = typed.cursor()
    c.execute("select * from ty")
    assert c.description == [("c%d" % i, t[3], None, None, t[4], t[5], None)
                             for i, t in enumerate(TYPES)]
    assert c.rowcount == 2


def test_values_of_every_type(typed):
    rows = fetch(typed, "select * from ty")
    assert rows[0] == tuple(t[2] for t in TYPES)
    want_nulls = tuple("" if t[0] in NULL_AS_EMPTY else None for t in TYPES)
    assert rows[1] == want_nulls
    dicts = fetch(typed, "select * from ty", "fetchalldict")
    assert dicts == [{"c%d" % i: v for i, v in enumerate(r)} for r in rows]


def test_date_mode(typed):
    c = typed.cursor()
    c.execute("select c13 from ty")
    assert c.fetchone() == ("1970-01-01 00:00:00",)
    typed.set_datetype("date")
    assert c.fetchone() == (None,)
    c.execute("select c13 from ty")
    assert c.fetchonedict() == {"c13": datetime.datetime(1970, 1, 1, 0, 0, 0, 123000)}
    typed.set_datetype("char")
    assert c.fetchone() == (None,)


def test_the_date_mode_changes_the_next_row(plain_conn, make_table):
    make_table(plain_conn, "d", "x DATETIME", [(-1,), (0,)])
    c = plain_conn.cursor()
    c.execute("select x from d")
    plain_conn.set_datetype("date")
    assert c.fetchone() == (datetime.datetime(1969, 12, 31, 23, 59, 59, 999000),)
    plain_conn.set_datetype("char")
    assert c.fetchone() == ("1970-01-01 00:00:00",)


def test_boolean_bytes_and_raw_varchar_bytes(plain_conn, server):
    # Bytes the server's own encoders never send, as an exact reply.
    c = z._connect(server.conn_str() + ";USE_SRVCURSOR=off").cursor()
    cols = [wire.Column("b", typemap.for_wire(2, 1)), wire.Column("v", typemap.for_wire(30, 10))]
    rows = [(b"T", b"a\xffb"), (b"F", b"\x00zz"), (b"x", b"ok")]
    body = b"".join(b"R" + be32(1) + b1 + be32(len(v)) + v for b1, v in rows)
    for _ in range(2):
        server.control("script", hex=(wire.block_head(cols) + body + wire.K).hex())
    c.execute("select b, v from scripted")
    assert c.fetchall() == [(True, "a\\xffb"), (False, ""), (False, "ok")]
    c.execute("select b, v from scripted")
    with pytest.raises(UnicodeDecodeError):
        c.fetchalldict()


def test_a_column_name_that_is_not_utf8_fails_the_statement(server):
    c = z._connect(server.conn_str() + ";USE_SRVCURSOR=off").cursor()
    desc = b"A" + be32(1) + be32(5) + b"\xffname" + struct.pack(">iii", 5, 4, 0)
    server.control("script", hex=(desc + wire.K).hex())
    with pytest.raises(UnicodeDecodeError):
        c.execute("select scripted")
    assert c.description is None


def test_text_and_lob_edges(plain_conn, make_table):
    c = plain_conn.cursor()
    c.execute("create table e (v VARCHAR(3), u VARCHAR, cl CLOB, bl BLOB, w WIRE29(4))")
    big = "0123456789abcdef" * (300 * 1024 // 16)
    c.execute("insert into e values ('%s', '%s', X'6162006364', X'6162006364', X'61620063')"
              % ("abcdefghijklmnopqrstuvwxyz" * 3, big))
    c.execute("select * from e")
    # A value is read whole even past its declared length or the first area.
    assert c.fetchone() == ("abcdefghijklmnopqrstuvwxyz" * 3, big, "ab", b"ab\x00cd", "ab")


def test_lob_descriptor_mode(server, make_table):
    conn = z._connect(server.conn_str() + ";LOB_RET=descriptor")
    assert server.sessions(wait_count=1)[0]["login"]["lob_ret"] == "descriptor"
    small, large = "s" * 10, "L" * 100000
    c = conn.cursor()
    c.execute("create table l (v VARCHAR(5), c CLOB, b BLOB, bin BINARY(8))")
    c.execute("insert into l values ('a', '%s', '%s', X'00ff')" % (small, small))
    c.execute("insert into l values ('b', '%s', '%s', X'62')" % (large, large))
    c.execute("insert into l values ('c', NULL, NULL, NULL)")
    rows = fetch(conn, "select * from l")
    assert rows == [("a", small, small.encode(), b"\x00\xff"),
                    ("b", large, large.encode(), b"b"), ("c", None, None, None)]
    conn.close()


def test_an_unusable_lob_after_a_varchar_is_none(server):
    # In descriptor mode a LOB value that is neither a descriptor nor
    # inline contents leaves the length unreported: None, never the
    # previous column's length.
    conn = z._connect(server.conn_str() + ";LOB_RET=descriptor;USE_SRVCURSOR=off")
    cols = [wire.Column("v", typemap.for_wire(30, 10)), wire.Column("b", typemap.for_wire(34, -1))]
    row = b"R" + be32(5) + b"hello" + be32(3) + b"zzz"
    server.control("script", hex=(wire.block_head(cols) + row + wire.K).hex())
    assert fetch(conn, "select v, b from scripted") == [("hello", None)]
    conn.close()


def test_names_in_descriptions_and_dict_rows(plain_conn, make_table):
    make_table(plain_conn, "n", "a INTEGER", [(5,)])
    long_name = "N" * 300
    c = plain_conn.cursor()
    c.execute('select a as "total.sum", a as "a%%b", a as "%s", 1 as x, 2 as x from n' % long_name)
    assert [d[0] for d in c.description] == ["sum", "b", long_name, "x", "x"]
    assert [c.getResultcolname(i) for i in range(1, 6)] == ["total.sum", "a%b", long_name, "x", "x"]
    assert c.fetchonedict() == {"total.sum": 5, "a%b": 5, long_name: 5, "x": 2}


def test_a_result_without_columns_keeps_description_none(plain_conn, make_table):
    make_table(plain_conn, "u", "a INTEGER", [(1,), (2,)])
    c = plain_conn.cursor()
    c.execute("update u set a = 3")
    assert c.description is None and c.rowcount == 2


# ---- the calendar behind datetime values -------------------------------------

FIXED_MS = [0, -1, 951782400000, 951868799999, 951868800000, -62135596800000, 253402300799999,
            -2208988800000, -2203891200001, 4107542400000, 1234567890123, 86399999, -86400000,
            68169600000 * 3, -62104060800000]


def test_datetimes_across_the_calendar(plain_conn):
    rnd = random.Random(20240229)
    lo, hi = -62135596800000, 253402300799999
    values = FIXED_MS + [rnd.randint(lo, hi) for _ in range(3000)]
    # Whole days at their first and last millisecond, every 997th day.
    for day in range(-719162, 2932896, 997):
        values += [day * 86400000, day * 86400000 + 86399999]
    c = plain_conn.cursor()
    c.execute("create table cal (i INTEGER, t DATETIME)")
    for start in range(0, len(values), 500):
        part = values[start:start + 500]
        c.execute("insert into cal values %s" % ", ".join(
            "(%d, %d)" % (start + j, v) for j, v in enumerate(part)))
    plain_conn.set_datetype("date")
    c.execute("select i, t from cal order by i")
    got = c.fetchall()
    assert len(got) == len(values)
    for (i, t), ms in zip(got, values):
        assert t == EPOCH + datetime.timedelta(milliseconds=ms), ms


@pytest.mark.parametrize("ms,year", [(-62135596800001, 0), (253402300800000, 10000)])
def test_datetimes_outside_years_1_to_9999(plain_conn, make_table, ms, year):
    make_table(plain_conn, "o", "t DATETIME", [(ms,)])
    plain_conn.set_datetype("date")
    c = plain_conn.cursor()
    c.execute("select t from o")
    with pytest.raises(ValueError, match="^year %d is out of range$" % year):
        c.fetchone()
    plain_conn.set_datetype("char")
    c.execute("select t from o")
    assert isinstance(c.fetchone()[0], str)
