"""callproc and callfunc: the command text, IN values as sent and stored,
OUT and INOUT values of every type read back, callfunc's return value,
the refusals (names, types, sizes, directions), and a bound set that never
outlives the call. REFCURSOR results: test_refcursor.py."""

import datetime
import struct

import pytest

import _pyzqdb as z
from sent_params import command_texts, sent_params

NUL = b"\x00"


@pytest.fixture
def cur(conn):
    c = conn.cursor()
    c.execute("create table acct(id INTEGER, name VARCHAR(20), bal BIGINT)")
    c.execute("insert into acct values (1, 'alice', 100), (2, 'bob', 250)")
    c.execute("create table log(a, b)")
    c.execute("CREATE PROCEDURE logit(a IN BIGINT, b IN VARCHAR(20)) AS INSERT INTO log VALUES(:a, :b)")
    c.execute("CREATE PROCEDURE getacct(p_id IN INTEGER, p_name OUT VARCHAR(20), p_bal IN OUT BIGINT)"
              " AS SELECT name, bal + :p_bal FROM acct WHERE id = :p_id")
    c.execute("CREATE FUNCTION twice(a BIGINT) RETURN INTEGER AS SELECT :a * 2")
    c.execute("CREATE PROCEDURE p() AS SELECT 1")
    return c


def logged(cur):
    cur.execute("select a, b from log order by rowid")
    return cur.fetchall()


def test_command_texts(cur, server):
    assert cur.callproc("p") == []
    assert cur.callproc("p", []) == []
    assert cur.callproc("p", None) == []
    assert cur.callproc("logit", [1, "a"]) == [1, "a"]
    assert command_texts(server)[-4:] == ["execute p", "execute p()", "execute p",
                                          "execute logit(?,?);"]
    assert (cur.rowcount, cur.description) == (0, None)
    with pytest.raises(z.ProgrammingError, match="^The result set does not exist$"):
        cur.fetchone()


def test_in_values_are_sent_by_their_kind_and_stored(cur, server):
    assert cur.callproc("logit", [7, "héllo"]) == [7, "héllo"]
    count, entries = sent_params(server, "execute logit(?,?);")
    assert count == 2
    assert entries == [("", 1, 6, struct.pack(">q", 7)), ("", 1, 30, "héllo".encode())]
    # None is NULL; so is an empty text, which has no bytes here.
    assert cur.callproc("logit", [None, ""]) == [None, None]
    assert sent_params(server, "execute logit(?,?);")[1] == [("", 1, 30, b""), ("", 1, 30, b"")]
    assert logged(cur) == [(7, "héllo"), (None, None)]


def test_without_input_types_each_value_has_its_kinds_type(cur, server):
    cur.execute("CREATE PROCEDURE four(a IN BIGINT, b IN DOUBLE, c IN BLOB, d IN VARCHAR(9),"
                " e IN DATETIME) AS INSERT INTO log VALUES(:a || ' ' || :b, :c)")
    when = datetime.datetime(2024, 1, 2, 3, 4, 5, 6)
    assert cur.callproc("four", [True, 1.5, b"\x01", None, when]) == [1, 1.5, b"\x01", None, when]
    assert sent_params(server, "execute four(?,?,?,?,?);")[1] == [
        ("", 1, 6, struct.pack(">q", 1)), ("", 1, 9, struct.pack(">d", 1.5)), ("", 1, 33, b"\x01"),
        ("", 1, 30, b""), ("", 1, 30, b"2024-01-02 03:04:05.000006")]
    assert logged(cur) == [("1 1.5", b"\x01")]


def test_out_and_in_out_values(cur):
    cur.setinputtype([5, 2, 6])
    assert cur.callproc("getacct", [1, None, 10], [1, 2, 3]) == [1, "alice", 110]
    assert cur.callproc("getacct", (2, "", 0), (1, 2, 3)) == [2, "bob", 250]
    # No row: NULL OUT values.
    assert cur.callproc("getacct", [9, None, 1], [1, 2, 3]) == [9, None, None]
    assert (cur.rowcount, cur.description) == (0, None)


ALL_OUT = ("(b OUT BOOLEAN, ti OUT TINYINT, sm OUT SMALLINT, it OUT INTEGER, bi OUT BIGINT,"
           " fl OUT FLOAT, db OUT DOUBLE, nu OUT NUMERIC(10,2), d OUT DATE, t OUT TIME,"
           " dt OUT DATETIME, v OUT VARCHAR(20), y OUT BLOB, z OUT INTEGER)")
ALL_VALUES = ("SELECT 1, -1, -300, 70000, 1099511627776, 1.5, 0.1, 12.5, '2024-02-29',"
              " '23:59:58.5', '2024-01-02 03:04:05.123456', 'txt', x'00ff', NULL")
ALL_TYPES = [1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 2, 15, 5]
ALL_BACK = [True, -1, -300, 70000, 2 ** 40, 1.5, 0.1, 12.5, datetime.date(2024, 2, 29),
            datetime.time(23, 59, 58, 500000), datetime.datetime(2024, 1, 2, 3, 4, 5, 123456),
            "txt", b"\x00\xff", None]


@pytest.mark.parametrize("declared", ["", " SEND DECLARED"])
def test_out_values_of_every_type(cur, declared):
    # As the server sends them: in the wire types the call bound, or in
    # the parameters' declared types.
    cur.execute("CREATE PROCEDURE allout%s%s AS %s" % (ALL_OUT, declared, ALL_VALUES))
    cur.setinputtype(ALL_TYPES)
    got = cur.callproc("allout", [None] * 14, [2] * 14)
    assert got == ALL_BACK
    assert [type(v) for v in got] == [type(v) for v in ALL_BACK]


def test_in_out_values_of_every_type_keep_their_input_when_nothing_comes_back(cur):
    cur.execute("CREATE PROCEDURE none%s AS SELECT 1 WHERE 0" % ALL_OUT)
    cur.setinputtype(ALL_TYPES)
    # INOUT with values, but no row: every value comes back NULL.
    values = [True, -1, -300, 70000, 2 ** 40, 1.5, 0.1, 12.5, datetime.date(2024, 2, 29),
              datetime.time(23, 59, 58, 500000), datetime.datetime(2024, 1, 2, 3, 4, 5, 123456),
              "txt", b"\x00\xff", 5]
    assert cur.callproc("none", values, [3] * 14) == [None] * 14
    # IN: each value comes back as it went.
    assert cur.callproc("none", values) == values


def test_boolean_and_tinyint_go_as_one_byte(cur, server):
    cur.execute("CREATE PROCEDURE flags(b IN BOOLEAN, t IN TINYINT) AS INSERT INTO log VALUES(:b, :t)")
    cur.setinputtype([1, 3])
    assert cur.callproc("flags", [True, -5]) == [True, -5]
    assert sent_params(server, "execute flags(?,?);")[1] == [("", 1, 2, b"\x01"), ("", 1, 3, b"\xfb")]
    assert logged(cur) == [(1, -5)]
    sent = len(command_texts(server))
    with pytest.raises(z.DataError, match="^numeric value out of range$"):
        cur.callproc("flags", [True, 128])
    assert len(command_texts(server)) == sent


def test_dates_and_times_as_callproc_and_callfunc_send_them(cur, server, capfd):
    cur.execute("CREATE FUNCTION dayof(d DATE) RETURN VARCHAR(20) AS SELECT :d")
    cur.execute("CREATE PROCEDURE logday(d IN DATE, t IN TIME) AS INSERT INTO log VALUES(:d, :t)")
    cur.setinputtype([10, 11])
    day, at = datetime.date(2024, 1, 1), datetime.time(1, 2, 3, 4)
    assert cur.callproc("logday", [day, at]) == [day, at]
    assert sent_params(server, "execute logday(?,?);")[1] == [
        ("", 1, 30, b"2024-01-01"), ("", 1, 30, b"01:02:03.000004")]
    # callfunc sends a date and a time as 63 bytes: the text and zero bytes.
    cur.setinputtype([10, 11, 2])
    assert cur.callfunc("logday", [day, at]) == [day, at, None]
    assert sent_params(server, "execute logday(?,?);")[1] == [
        ("", 1, 30, b"2024-01-01" + NUL * 53), ("", 1, 30, b"01:02:03.000004" + NUL * 48)]
    cur.setinputtype([10, 2])
    assert cur.callfunc("dayof", [day]) == [day, "2024-01-01"]
    assert capfd.readouterr().out == "execute logday\nexecute dayof\n"
    assert logged(cur) == [("2024-01-01", "01:02:03.000004")] * 2


def test_callfunc_return_values(cur, server, capfd):
    assert cur.callfunc("twice", [21]) == [21, "42"]
    count, entries = sent_params(server, "execute twice(?);")
    assert (count, len(entries)) == (1, 1)          # the return slot is not sent
    cur.setinputtype([6, 5])
    assert cur.callfunc("twice", [21]) == [21, 42]
    assert cur.callfunc("twice", [None]) == [None, None]
    # A procedure has no return value.
    cur.setinputtype([6, 2, 5])
    assert cur.callfunc("logit", [1, "x"]) == [1, "x", None]
    assert capfd.readouterr().out == "execute twice\n" * 3 + "execute logit\n"


@pytest.mark.parametrize("ret_type,value,back", [
    (1, "'T'", True), (1, "'F'", False), (3, "-7", -7), (4, "300", 300), (6, "1099511627776", 2 ** 40),
    (7, "1.5", 1.5), (8, "0.1", 0.1), (9, "'150.25'", 150.25), (2, "'txt'", "txt"),
    (13, "'2024-01-02 03:04:05'", "2024-01-02 03:04:05"),
])
def test_callfunc_return_types(cur, ret_type, value, back):
    cur.execute("CREATE FUNCTION f() RETURN VARCHAR(40) AS SELECT %s" % value)
    cur.setinputtype([ret_type])
    assert cur.callfunc("f") == [back]


def test_callfunc_return_texts_are_checked(cur):
    cur.execute("CREATE FUNCTION f() RETURN VARCHAR(40) AS SELECT 'abc'")
    for t, error in ((5, ValueError), (8, ValueError), (1, z.DataError)):
        cur.setinputtype([t])
        with pytest.raises(error):
            cur.callfunc("f")


def test_the_return_type_is_checked_before_anything_is_sent(cur, server, capfd):
    cur.setinputtype([6])
    sent = len(command_texts(server))
    with pytest.raises(z.ProgrammingError, match="^The parameter is out of range$"):
        cur.callfunc("twice", [21])
    assert len(command_texts(server)) == sent
    assert capfd.readouterr().out == "execute twice\n"


@pytest.mark.parametrize("name", ["p; drop table acct --", "", "1p", "a..b", "a.", "p()", "p q",
                                  "é"])
def test_names_that_are_no_identifier_are_refused(cur, server, name):
    sent = len(command_texts(server))
    for method in (cur.callproc, cur.callfunc):
        with pytest.raises(z.ProgrammingError, match="^The procedure name is not an identifier$"):
            method(name, [1])
    assert len(command_texts(server)) == sent
    cur.execute("select count(*) from acct")
    assert cur.fetchall() == [(2,)]


def test_a_qualified_name_is_sent_as_it_is(cur, server):
    with pytest.raises(z.OperationalError):
        cur.callproc("main.p_1$", [])      # the test server knows no schemas
    assert command_texts(server)[-1] == "execute main.p_1$()"
    with pytest.raises(TypeError):
        cur.callproc(5)


def test_seventy_parameters(cur):
    names = ", ".join("p%d IN INTEGER" % i for i in range(69))
    total = " + ".join(":p%d" % i for i in range(69))
    cur.execute("CREATE PROCEDURE many(%s, total OUT BIGINT) AS SELECT %s" % (names, total))
    cur.setinputtype([5] * 69 + [6])
    got = cur.callproc("many", list(range(69)) + [None], [1] * 69 + [2])
    assert got == list(range(69)) + [sum(range(69))]


def test_a_value_longer_than_its_area_is_refused(cur, server):
    sent = len(command_texts(server))
    cur.setinputsizes([-1, 2])
    with pytest.raises(z.DataError) as e:
        cur.callproc("logit", [1, "abcdef"])
    assert str(e.value) == "The value of parameter 2 does not fit its area of 2 bytes"
    cur.clearsize()
    cur.setinputtype([9])
    cur.execute("CREATE PROCEDURE num(x IN NUMERIC(10,2)) AS INSERT INTO log VALUES(:x, NULL)")
    with pytest.raises(z.DataError) as e:
        cur.callproc("num", [1e300])
    assert str(e.value) == "The value of parameter 1 does not fit its area of 64 bytes"
    assert len(command_texts(server)[sent:]) == 1        # the CREATE


def test_numeric_values_keep_every_digit(cur, server):
    cur.execute("CREATE PROCEDURE num(x IN NUMERIC(10,2)) AS INSERT INTO log VALUES(:x, NULL)")
    cur.setinputtype([9])
    sent = []
    for value in (150.0, 0.1 + 0.2, 1e-20, 12345.5, 2 ** 70, "3.25"):
        assert cur.callproc("num", [value])[0] == float(value)
        sent.append(sent_params(server, "execute num(?);")[1][0][3])
    assert sent == [b"150", b"0.30000000000000004", b"0.00000000000000000001", b"12345.5",
                    b"1180591620717411303424", b"3.25"]


def test_binary_values_travel_whole(cur, server):
    cur.execute("CREATE PROCEDURE logbin(y IN BLOB) AS INSERT INTO log VALUES(:y, NULL)")
    cur.setinputtype([15])
    assert cur.callproc("logbin", [b"\x00\xff\x00"]) == [b"\x00\xff\x00"]
    assert sent_params(server, "execute logbin(?);")[1] == [("", 1, 33, b"\x00\xff\x00")]
    assert logged(cur) == [(b"\x00\xff\x00", None)]


def test_out_without_input_types_is_refused_before_anything_is_sent(cur, server):
    sent = len(command_texts(server))
    with pytest.raises(z.ProgrammingError, match="^Please set the parameter data type first$"):
        cur.callproc("getacct", [1, None, 10], [1, 2, 3])
    assert len(command_texts(server)) == sent


def test_a_failed_call_leaves_nothing_bound(cur, server, conn):
    # The first parameter is bound OUT, the second has no input type.
    cur.setinputtype([5])
    with pytest.raises(z.ProgrammingError, match="^The parameter is out of range$"):
        cur.callproc("getacct", [0, 1], [2, 1])
    conn.commit()
    assert server.control("sql_state", session=0)["leftover_params"] == []
    # And a lookup that fails is an empty parameter.
    cur.cleartype()
    with pytest.raises(z.ProgrammingError, match="^The parameter variable is empty$"):
        cur.callproc("logit", {0: 1, 2: "x"})
    conn.commit()
    assert server.control("sql_state", session=0)["leftover_params"] == []


def test_unsupported_types_are_refused(cur, server, capfd):
    sent = len(command_texts(server))
    cur.setinputtype([6, 12])
    with pytest.raises(z.ProgrammingError, match="^Unsupported parameter data type$"):
        cur.callproc("logit", [1, "x"])
    with pytest.raises(z.ProgrammingError, match="^Unsupported parameter data type$"):
        cur.callfunc("logit", [1, "x"])
    assert capfd.readouterr().out == "the type not supported\nexecute logit\n不支持的类型\n"
    assert len(command_texts(server)) == sent
    # None of any type is NULL.
    assert cur.callproc("logit", [1, None]) == [1, None]


def test_a_bind_the_client_refuses_is_raised(cur):
    with pytest.raises(z.OperationalError) as e:
        cur.callproc("logit", [1, "x"], [1, 4])
    assert str(e.value) == "[EC052]Error invalid param type 4"


def test_argument_refusals(cur, server):
    sent = len(command_texts(server))
    for method, text in ((cur.callproc, "callproc Parameter mismatch"),
                         (cur.callfunc, "callfunc Parameter mismatch")):
        for args, kwargs in (((), {}), (("p",), {"params": [1]}), (("p", [], [], 1), {})):
            with pytest.raises(z.ProgrammingError) as e:
                method(*args, **kwargs)
            assert str(e.value) == text
    assert len(command_texts(server)) == sent
    with pytest.raises(TypeError):
        cur.callproc("logit", [1, "x"], [1, "in"])       # a direction that is no int


def test_a_call_the_server_refuses(cur):
    cur.execute("select id from acct")
    with pytest.raises(z.OperationalError) as e:
        cur.callproc("nope", [1])
    assert str(e.value) == "no procedure or function nope"
    assert (cur.rowcount, cur.description) == (0, None)
    cur.close()
    with pytest.raises(z.OperationalError, match="^Cursor Object has been closed$"):
        cur.callproc("p")
