"""Python values as input parameters: what each kind is sent as (client
type, bytes and length, read from the server's transcript), what the
server stores (selected back), input sizes, the input-type and input-size
lists, numpy scalars, and the DataError of a value that cannot be bound."""

import ctypes
import datetime
import decimal
import os
import struct
import subprocess
import sys
import warnings

import numpy as np
import pytest

import _pyzqdb as z
from sent_params import declared, sent_params, command_texts

NUL = b"\x00"


def be32(n):
    return struct.pack(">i", n)


def be64(n):
    return struct.pack(">q", n)


def padded(text, size):
    return text.encode() + NUL * (size - len(text.encode()))


def sent_for_select(server, cur, params, sql="select ?"):
    cur.execute(sql, params)
    return sent_params(server, declared(server, sql))


TZ = datetime.timezone(datetime.timedelta(hours=5))
X = 0.12345678901234567


@pytest.mark.parametrize("value,wire,data", [
    (True, 5, be32(1)),
    (False, 5, be32(0)),
    (7, 6, be64(7)),
    (-2 ** 63, 6, be64(-2 ** 63)),
    (datetime.datetime(2024, 1, 2, 3, 4, 5), 30, padded("2024-01-02 03:04:05.000000", 64)),
    # The offset is left out: the wall-clock time goes.
    (datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=TZ), 30, padded("2024-01-02 03:04:05.000000", 64)),
    (datetime.date(999, 1, 2), 30, b" 999-01-02" + NUL),
    (datetime.time(1, 2, 3, 4), 30, padded("01:02:03.000004", 32)),
    (1.5, 30, padded("1.5", 64)),
    # The shortest text that reads back to the same double.
    (X, 30, padded(repr(X), 64)),
    (1e-20, 30, padded("1e-20", 64)),
    (-1e300, 30, padded("-1e+300", 64)),
    (float("nan"), 30, b""),
    (float("inf"), 30, b""),
    (float("-inf"), 30, b""),
    (None, 30, b""),
    ("", 30, NUL),               # the empty text is one zero byte
    (b"", 30, b""),              # an empty bytes value travels as NULL
    ("héllo", 30, "héllo".encode()),
    ("ab\0cd", 30, b"ab\0cd"),   # a NUL inside travels with the rest
    (b"\x00\xff", 30, b"\x00\xff"),
    pytest.param("x" * 100000, 30, b"x" * 100000, id="long-str"),
])
def test_each_kind_is_sent_as_its_client_type(plain_conn, server, value, wire, data):
    count, entries = sent_for_select(server, plain_conn.cursor(), (value,))
    assert count == 1
    assert entries == [("", 1, wire, data)]


def test_values_are_stored_as_sent(conn):
    cur = conn.cursor()
    cur.execute("create table v(i BIGINT, b INTEGER, f DOUBLE, g DOUBLE, s VARCHAR(100), y BLOB,"
                " dt DATETIME, d DATE, t TIME, e VARCHAR(5), n VARCHAR(5))")
    values = (2 ** 62, True, 0.1, X, "héllo\0x", b"\x00\xff",
              datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), datetime.date(999, 1, 2),
              datetime.time(23, 59, 59, 999999), "", None)
    cur.execute("insert into v values (?,?,?,?,?,?,?,?,?,?,?)", values)
    cur.execute("select i, b, f, g, s, y, dt || '', d || '', t || '', e, n is null from v")
    assert cur.fetchall() == [(2 ** 62, 1, 0.1, X, "héllo\0x", b"\x00\xff",
                               "2024-01-02 03:04:05.123456", " 999-01-02",
                               "23:59:59.999999", "", 1)]


def test_a_size_cuts_texts_and_bytes(plain_conn, server):
    cur = plain_conn.cursor()
    # A size of 0 is no size; a cut never splits a character.
    cur.setinputsizes([3, 10, -1, 0, 1, 2, 10, 2])
    count, entries = sent_for_select(
        server, cur, ("abcdef", "abcdef", "abcdef", "abcdef", "é", "aé", b"abc", b"abc", "beyond"),
        "select ?, ?, ?, ?, ?, ?, ?, ?, ?")
    assert [e[3] for e in entries] == [b"abc", b"abcdef", b"abcdef", b"abcdef", NUL, b"a",
                                       b"abc", b"ab", b"beyond"]
    # By name, the entry's place in the dict picks its size.
    cur.setinputsizes([2, 4])
    cur.execute("select :a, :b", {"a": "xyz", "b": "xyzw!"})
    assert cur.fetchall() == [("xy", "xyzw")]


@pytest.mark.parametrize("value,cause,text", [
    (decimal.Decimal("1"), z.ProgrammingError, "Unsupported parameter data type"),
    (object(), z.ProgrammingError, "Unsupported parameter data type"),
    (2 ** 63, OverflowError, "int too big to convert"),
    ("\udc80", UnicodeEncodeError, None),
])
def test_a_value_that_cannot_be_bound_is_a_data_error_with_its_cause(plain_conn, server, value,
                                                                      cause, text):
    cur = plain_conn.cursor()
    sent = len(command_texts(server))
    with pytest.raises(z.DataError) as e:
        cur.execute("select ?, ?", (1, value))
    assert str(e.value) == "BANDING PARAM ERROR\r\n"
    assert type(e.value.__cause__) is cause
    if text is not None:
        assert str(e.value.__cause__) == text
    assert len(command_texts(server)) == sent


def test_a_bind_the_client_refuses_is_a_data_error_with_the_clients_text(plain_conn, server):
    cur = plain_conn.cursor()
    with pytest.raises(z.DataError) as e:
        cur.execute("select 1", [0] * 4001)
    assert type(e.value.__cause__) is z.OperationalError
    assert str(e.value.__cause__) == "[EC051]Error invalid param NO 4001 out of range paramnum"


def test_a_failed_bind_leaves_nothing_for_the_next_command(plain_conn, server):
    cur = plain_conn.cursor()
    cur.execute("create table t(a INTEGER, b INTEGER)")
    with pytest.raises(z.DataError):
        cur.execute("insert into t values (?, ?)", (1, decimal.Decimal(1)))
    plain_conn.commit()
    state = server.control("sql_state", session=0)
    assert state["leftover_params"] == []
    cur.execute("select count(*) from t")
    assert cur.fetchall() == [(0,)]


# ---- the input-type and input-size lists -------------------------------------------

@pytest.mark.parametrize("method,args,kwargs,text", [
    ("setinputtype", (), {}, "setinputtype  Parameter mismatch"),
    ("setinputtype", ([1], [2]), {}, "setinputtype  Parameter mismatch"),
    ("setinputtype", ([1],), {"x": 1}, "setinputtype  Parameter mismatch"),
    ("setinputtype", ([1, None],), {}, "setinputsizes  Parameter is none"),
    ("setinputtype", ([1, "2"],), {}, "setinputsizes  Parameter is not int"),
    ("setinputtype", ([2 ** 31],), {}, "setinputsizes  Parameter is not int"),
    ("setinputtype", ("ab",), {}, "setinputsizes  Parameter is not int"),
    ("setinputsizes", (), {}, "setinputsizes  Parameter mismatch"),
    ("setinputsizes", ([1],), {"sizes": 1}, "setinputsizes  Parameter mismatch"),
    ("setinputsizes", ([1.5],), {}, "setinputsizes  Parameter is not int"),
    ("setinputsizes", ([-2 ** 31 - 1],), {}, "setinputsizes  Parameter is not int"),
])
def test_input_list_refusals_keep_the_earlier_list(plain_conn, server, method, args, kwargs, text):
    cur = plain_conn.cursor()
    cur.setinputsizes([3])
    cur.setinputtype([2])
    with pytest.raises(z.ProgrammingError) as e:
        getattr(cur, method)(*args, **kwargs)
    assert str(e.value) == text
    # The sizes still cut, and the types still say VARCHAR: an int is no text.
    assert sent_for_select(server, cur, ("abcdef",))[1][0][3] == b"abc"
    cur.execute("CREATE PROCEDURE echo(a IN VARCHAR(10)) AS SELECT 1")
    with pytest.raises(TypeError):
        cur.callproc("echo", [5])


def test_input_lists_without_a_length_raise_the_interpreters_error(plain_conn):
    cur = plain_conn.cursor()
    for method in (cur.setinputtype, cur.setinputsizes):
        with pytest.raises(TypeError):
            method(5)


def test_setinputsizes_takes_none_as_no_size_and_clearsize_drops_the_list(plain_conn, server):
    cur = plain_conn.cursor()
    cur.setinputsizes([None, 2])
    assert [e[3] for e in sent_for_select(server, cur, ("abc", "abc"), "select ?, ?")[1]] == \
        [b"abc", b"ab"]
    assert cur.clearsize() is None
    assert [e[3] for e in sent_for_select(server, cur, ("abc", "abc"), "select ?, ?")[1]] == \
        [b"abc", b"abc"]


def test_the_input_list_methods_need_an_open_cursor(plain_conn):
    closed = plain_conn.cursor()
    closed.close()
    orphan = plain_conn.cursor()
    plain_conn.close()
    for cur, text in ((closed, "Cursor Object has been closed"),
                      (orphan, "The cursor object does not exist")):
        for call in (lambda: cur.setinputtype([1]), lambda: cur.setinputsizes([1]),
                     cur.cleartype, cur.clearsize):
            with pytest.raises(z.OperationalError) as e:
                call()
            assert str(e.value) == text


def test_get_decimal_precision_is_exported():
    f = ctypes.CDLL(z.__file__).get_decimal_precision
    f.argtypes = [ctypes.c_double]
    f.restype = ctypes.c_int
    cases = [(1.25, 2), (3.0, 0), (0.1, 1), (1 / 3, 16), (-2.5, 1), (1e-20, 0), (1e300, 0),
             (1.7976931348623157e308, 0), (123.456, 16)]   # "%.16f": 123.4560000000000031
    assert [f(v) for v, _ in cases] == [n for _, n in cases]


# ---- numpy scalars ------------------------------------------------------------------------

@pytest.mark.parametrize("value,wire,data", [
    (np.int8(-3), 5, be32(-3)),
    (np.int16(3), 5, be32(3)),
    (np.int32(-7), 5, be32(-7)),
    (np.bool_(True), 5, be32(1)),
    (np.int64(2 ** 40), 6, be64(2 ** 40)),
    (np.uint8(255), 6, be64(255)),
    (np.uint16(65535), 6, be64(65535)),
    (np.uint32(2 ** 32 - 1), 6, be64(2 ** 32 - 1)),
    (np.float32(1.5), 30, padded("1.5", 64)),
    (np.float32("nan"), 30, b""),
    (np.float64(0.1), 30, padded("0.1", 64)),
    (np.datetime64("2024-01-02T03:04:05.123456"), 30, padded("2024-01-02 03:04:05.123456", 64)),
    (np.datetime64("2024-01-02"), 30, padded("2024-01-02 00:00:00.000000", 64)),
    (np.datetime64("1969-12-31T23:59:59.999999999", "ns"), 30, padded("1969-12-31 23:59:59.999999", 64)),
    (np.datetime64("0001-01-01T00:00"), 30, padded("   1-01-01 00:00:00.000000", 64)),
    (np.datetime64("NaT"), 30, b""),
    (np.str_("x"), 30, b"x"),
    (np.bytes_(b"y"), 30, b"y"),
])
def test_numpy_scalars(plain_conn, server, value, wire, data):
    with warnings.catch_warnings():
        # bool_'s integer conversion would warn; its truth is taken instead.
        warnings.simplefilter("error")
        count, entries = sent_for_select(server, plain_conn.cursor(), (value,))
    assert entries == [("", 1, wire, data)]


@pytest.mark.parametrize("value,cause,text", [
    (np.uint64(1), z.ProgrammingError, "Unsupported parameter data type"),
    (np.longlong(5), z.ProgrammingError, "Unsupported parameter data type"),
    (np.float16(1), z.ProgrammingError, "Unsupported parameter data type"),
    (np.complex128(1j), z.ProgrammingError, "Unsupported parameter data type"),
    (np.timedelta64(1, "s"), z.ProgrammingError, "Unsupported parameter data type"),
    (np.datetime64("10000-01-01"), ValueError,
     "numpy.datetime64('10000-01-01') is outside the years 1 to 9999"),
    (np.datetime64("0000-12-31"), ValueError,
     "numpy.datetime64('0000-12-31') is outside the years 1 to 9999"),
])
def test_numpy_scalars_that_cannot_be_bound(plain_conn, value, cause, text):
    with pytest.raises(z.DataError) as e:
        plain_conn.cursor().execute("select ?", (value,))
    assert type(e.value.__cause__) is cause
    assert str(e.value.__cause__) == text


def test_numpy_values_are_stored_as_sent(plain_conn):
    cur = plain_conn.cursor()
    cur.execute("create table n(a INTEGER, b BIGINT, c DOUBLE, d DATETIME)")
    cur.execute("insert into n values (?, ?, ?, ?)",
                (np.int32(-5), np.uint32(4000000000), np.float32(0.25),
                 np.datetime64("2024-02-29T12:00:00")))
    cur.execute("select a, b, c, d || '' from n")
    assert cur.fetchall() == [(-5, 4000000000, 0.25, "2024-02-29 12:00:00.000000")]


NO_NUMPY = r"""
import sys, decimal
sys.path.insert(0, sys.argv[1])
sys.modules["numpy"] = None            # as if numpy were not installed
import _pyzqdb as z
cur = z._connect(sys.argv[2]).cursor()
cur.execute("select ?, ?", (1, "a"))
print(cur.fetchall())
for _ in range(2):
    try:
        cur.execute("select ?", (decimal.Decimal(1),))
    except z.DataError as e:
        print(repr(str(e)), type(e.__cause__).__name__, e.__cause__)
    sys.stderr.flush()
"""


def test_without_numpy_builtin_kinds_bind_and_others_fail_the_import(plain_conn, server):
    build = os.path.dirname(z.__file__)
    out = subprocess.run([sys.executable, "-c", NO_NUMPY, build, server.conn_str()],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    failed = "'BANDING PARAM ERROR\\r\\n' ImportError numpy.core.multiarray failed to import\n"
    assert out.stdout == "[(1, 'a')]\n" + failed * 2
    # Each attempt prints the import's own error first.
    assert out.stderr == "ModuleNotFoundError: No module named 'numpy.core'; 'numpy' is not a package\n" * 2
