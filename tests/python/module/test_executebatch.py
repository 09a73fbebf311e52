"""executebatch: columns of values, one client type per column, in one
exchange (or in batches of at most 65535 rows inside one transaction), what
the server stored, rowcount as the server reports it, and the refusals."""

import datetime
import decimal
import struct

import numpy as np
import pytest

import _pyzqdb as z
from sent_params import command_texts, sent_params

MISMATCH = "The number of parameters does not match and the batch operation cannot be performed"
MULTI_TEXT = ("This function does not support multi-result set operations, use the "
              "'execute()' function")


@pytest.fixture
def cur(conn):
    c = conn.cursor()
    c.execute("create table b(i BIGINT, s VARCHAR(400), f DOUBLE, y BLOB, n INTEGER)")
    return c


def stored(cur, cols="i, s, f, y, n"):
    cur.execute("select %s from b order by rowid" % cols)
    return cur.fetchall()


def test_columns_of_ints_and_strs(cur, server):
    sql = "insert into b(i, s) values (?, ?)"
    assert cur.executebatch(sql, [[1, 2, 3], ["a", "bé", "c"]]) is None
    assert (cur.rowcount, cur.description) == (3, None)
    count, row0 = sent_params(server, sql)
    assert count == (3 << 16) | 2
    assert row0 == [("", 1, 6, struct.pack(">q", 1)), ("", 1, 30, b"a")]
    with pytest.raises(z.ProgrammingError, match="^The result set does not exist$"):
        cur.fetchall()
    assert stored(cur, "i, s") == [(1, "a"), (2, "bé"), (3, "c")]


def test_rowcount_is_the_servers_count(cur):
    cur.executebatch("insert into b(i) values (?)", [[1, 2, 3, 4]])
    cur.executebatch("update b set n = 1 where i = ?", [[2, 4, 9]])
    assert cur.rowcount == 2
    cur.executebatch("delete from b where i = ?", [[1, 2, 3, 7]])
    assert cur.rowcount == 3


def test_none_is_null_in_every_kind_and_empty_values_are_one_zero_byte(cur, server):
    sql = "insert into b(i, s, f, y, n) values (?, ?, ?, ?, ?)"
    cur.executebatch(sql, [[None, 5], ["", None], [None, 2.5], [b"", None], [True, None]])
    _, row0 = sent_params(server, sql)
    assert row0 == [("", 1, 6, b""), ("", 1, 30, b"\x00"), ("", 1, 30, b""), ("", 1, 33, b"\x00"),
                    ("", 1, 5, struct.pack(">i", 1))]
    # An empty bytes value is stored as its one zero byte.
    assert stored(cur) == [(None, "", None, b"\x00", 1), (5, None, 2.5, None, None)]


def test_bools_floats_bytes_and_texts_as_stored(cur):
    x = 0.12345678901234567
    cur.executebatch("insert into b(n, f, y, s) values (?, ?, ?, ?)",
                     [[True, None, False], [1.5, 2, x], [b"x" * 300, b"\x00\xff", None],
                      ["a\0b", "é" * 100, "z"]])
    assert stored(cur, "n, f, y, s") == [(1, 1.5, b"x" * 300, "a\0b"), (None, 2.0, b"\x00\xff", "é" * 100),
                                         (0, x, None, "z")]


def test_a_float_without_text_is_null(cur):
    cur.executebatch("insert into b(f) values (?)", [[1e-20, float("nan"), float("inf"), -1e300]])
    assert stored(cur, "f") == [(1e-20,), (None,), (None,), (-1e300,)]


def test_date_and_time_columns_travel_as_their_texts(cur, server):
    cur.execute("create table d(dt DATETIME, d DATE, t TIME)")
    sql = "insert into d values (?, ?, ?)"
    cur.executebatch(sql, [[datetime.datetime(2024, 1, 2, 3, 4, 5, 6), None],
                           [datetime.date(999, 1, 2), datetime.date(2024, 2, 29)],
                           [datetime.time(23, 59, 59, 999999), datetime.time(0, 0)]])
    _, row0 = sent_params(server, sql)
    assert row0 == [("", 1, 30, b"2024-01-02 03:04:05.000006"), ("", 1, 30, b" 999-01-02"),
                    ("", 1, 30, b"23:59:59.999999")]
    cur.execute("select dt || '', d || '', t || '' from d order by rowid")
    assert cur.fetchall() == [("2024-01-02 03:04:05.000006", " 999-01-02", "23:59:59.999999"),
                              (None, "2024-02-29", "00:00:00.000000")]


@pytest.mark.parametrize("columns,error,text", [
    ([[None, None]], z.ProgrammingError, "Parameter is null"),
    ([[]], z.ProgrammingError, "Parameter is null"),
    ([[1, 2], [1, 2, 3]], z.ProgrammingError, MISMATCH),
    ([[decimal.Decimal(1)]], z.ProgrammingError, "Unsupported parameter data type"),
    ([[[1]]], z.ProgrammingError, "Unsupported parameter data type"),
    ([[np.int32(1)]], z.ProgrammingError, "Unsupported parameter data type"),
    ([[1, 2.5]], TypeError, "'float' object cannot be interpreted as an integer"),
    ([[True, 2 ** 31]], OverflowError, "Python int too large to convert to C int"),
    ([[1, 2 ** 63]], OverflowError, "int too big to convert"),
    ([[datetime.datetime(2024, 1, 1), "x"]], TypeError,
     "executebatch: the column of parameter 1 holds datetime values; its element 1 is str"),
    ([[1, 2], [datetime.time(1, 2), datetime.date(2024, 1, 1)]], TypeError,
     "executebatch: the column of parameter 2 holds time values; its element 1 is datetime.date"),
    ([["a", b"b"]], TypeError,
     "executebatch: the column of parameter 1 holds str values; its element 1 is bytes"),
    ([[b"a", "b"]], TypeError,
     "executebatch: the column of parameter 1 holds bytes values; its element 1 is str"),
    ([[1.5, "x"]], TypeError, "must be real number, not str"),
])
def test_refusals_send_nothing(cur, server, columns, error, text):
    sent = len(command_texts(server))
    with pytest.raises(error) as e:
        cur.executebatch("insert into b(i, s) values (?, ?)", columns)
    assert str(e.value) == text
    assert len(command_texts(server)) == sent


def test_refusals_of_the_text_and_the_arguments(cur, server):
    sent = len(command_texts(server))
    with pytest.raises(z.ProgrammingError) as e:
        cur.executebatch("EXEC p", [[1]])
    assert str(e.value) == MULTI_TEXT
    for args, kwargs in (((), {}), (("x",), {}), (("x", [[1]]), {"rows": 1}),
                         (("x", [[1]], 3), {})):
        with pytest.raises(z.ProgrammingError) as e:
            cur.executebatch(*args, **kwargs)
        assert str(e.value) == "executebatch Parameter mismatch"
    assert len(command_texts(server)) == sent
    with pytest.raises(TypeError):
        cur.executebatch("insert into b(i) values (?)", [5])     # a column without a length


def test_failures_the_client_reports(cur):
    with pytest.raises(z.OperationalError) as e:
        cur.executebatch("insert into b(i) values (?)", [])
    assert str(e.value) == "[EC025]Error ExecuteBatch without  bindparams  \n"
    with pytest.raises(z.OperationalError) as e:
        cur.executebatch("select i from b where i = ?", [[1]])
    assert str(e.value) == "[EC026]Error ExecuteBatch can't surpport a select_sql  \n"
    assert cur.description is None


ROWS = 70000


def batches_sent(server, sql):
    return [c for c in command_texts(server) if c == sql]


@pytest.mark.time_limit(240)
def test_more_than_65535_rows_go_in_one_transaction(cur, server):
    sql = "insert into b(i, s) values (?, ?)"
    before = len(command_texts(server))
    cur.executebatch(sql, [list(range(ROWS)), ["v%d" % i for i in range(ROWS)]])
    assert cur.rowcount == ROWS
    texts = command_texts(server)[before:]
    assert texts == ["begin;", sql, sql, "commit;"]
    assert sent_params(server, sql, nth=0)[0] == (65535 << 16) | 2
    assert sent_params(server, sql, nth=1)[0] == ((ROWS - 65535) << 16) | 2
    cur.execute("select count(*), sum(i), min(s), max(i) from b")
    assert cur.fetchall() == [(ROWS, ROWS * (ROWS - 1) // 2, "v0", ROWS - 1)]


@pytest.mark.time_limit(240)
def test_a_failed_second_batch_rolls_the_first_back(conn, server):
    cur = conn.cursor()
    cur.execute("create table u(k INTEGER PRIMARY KEY)")
    keys = list(range(ROWS))
    keys[-1] = 0                     # a key that is there already, in the second batch
    with pytest.raises(z.OperationalError) as e:
        cur.executebatch("insert into u values (?)", [keys])
    assert str(e.value) == "UNIQUE constraint failed: u.k"
    assert command_texts(server)[-1] == "rollback;"
    cur.execute("select count(*) from u")
    assert cur.fetchall() == [(0,)]


@pytest.mark.time_limit(240)
def test_with_auto_commit_off_the_callers_transaction_holds_the_batches(server):
    conn = z._connect(server.conn_str("DB=test;USER=u;PWD=p;AUTO_COMMIT=off"))
    try:
        cur = conn.cursor()
        cur.execute("create table v(k INTEGER)")
        conn.commit()
        before = len(command_texts(server))
        cur.executebatch("insert into v values (?)", [list(range(ROWS))])
        assert cur.rowcount == ROWS
        assert command_texts(server)[before:] == ["insert into v values (?)"] * 2
        conn.rollback()
        cur.execute("select count(*) from v")
        assert cur.fetchall() == [(0,)]
        # Switched on for the session: one transaction of the module's own.
        conn.autocommit(True)
        before = len(command_texts(server))
        cur.executebatch("insert into v values (?)", [list(range(ROWS))])
        assert command_texts(server)[before] == "begin;"
        assert command_texts(server)[-1] == "commit;"
    finally:
        conn.close()
