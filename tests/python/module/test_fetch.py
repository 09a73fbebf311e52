"""The fetch methods, nextset and the column metadata: how rows are handed
out across calls and batches, what a failure in the middle of a result
does, and the exact texts of every refusal."""

import pytest

import _pyzqdb as z

SERIES = ("select i from (with recursive r(i) as (select 1 union all select i + 1 from r "
          "where i < %d) select i from r)")


def series(n, knobs=""):
    return SERIES % n + (" /*TS:%s*/" % knobs if knobs else "")


def open_cursors(server, session=0):
    return server.control("sql_state", session=session)["open_cursors"]


@pytest.fixture
def six(plain_conn, make_table):
    make_table(plain_conn, "six", "id INTEGER, name VARCHAR(5)",
               [(i, "n%d" % i) for i in range(1, 7)])
    c = plain_conn.cursor()
    c.execute("select id, name from six order by id")
    return c


ROWS6 = [(i, "n%d" % i) for i in range(1, 7)]


def test_an_exhausted_result_keeps_answering_no_rows(six):
    assert six.fetchall() == ROWS6
    assert six.fetchone() is None
    assert six.fetchone() is None
    assert six.fetchall() == []
    assert six.fetchmany(3) == []
    assert six.fetchonedict() is None


def test_mixed_fetches_lose_no_row(six):
    got = [six.fetchone()] + six.fetchmany(2) + [six.fetchone()] + six.fetchall()
    assert got == ROWS6


@pytest.mark.parametrize("arraysize,args,kwargs,count", [
    (1, (), {}, 1), (4, (0,), {}, 4), (2, (-1,), {}, 6), (1, (), {"size": 5}, 5), (1, (9,), {}, 6)])
def test_fetchmany_sizes(six, arraysize, args, kwargs, count):
    six.arraysize = arraysize
    assert six.fetchmany(*args, **kwargs) == ROWS6[:count]


def test_dict_fetches(six):
    assert six.fetchonedict() == {"id": 1, "name": "n1"}
    assert six.fetchmanydict(2) == [{"id": 2, "name": "n2"}, {"id": 3, "name": "n3"}]
    assert six.fetchalldict() == [{"id": i, "name": "n%d" % i} for i in range(4, 7)]


@pytest.mark.parametrize("args", [("x",), (1, 2), (None,)])
def test_fetchmany_argument_mismatch(six, args):
    for name in ("fetchmany", "fetchmanydict"):
        with pytest.raises(z.ProgrammingError) as e:
            getattr(six, name)(*args)
        assert str(e.value) == "fetchmany Parameter mismatch"


def test_fetching_without_a_result(plain_conn, make_table):
    make_table(plain_conn, "t", "a INTEGER")
    c = plain_conn.cursor()
    for sql in [None, "insert into t values (1)", "create table t2 (a INTEGER)"]:
        if sql:
            c.execute(sql)
        for name in ("fetchone", "fetchonedict", "fetchall", "fetchalldict"):
            with pytest.raises(z.ProgrammingError) as e:
                getattr(c, name)()
            assert str(e.value) == "The result set does not exist", (sql, name)
        # Kept from the interface: fetchmany answers None here.
        assert c.fetchmany() is None
        assert c.fetchmanydict(3) is None
    with pytest.raises(z.ProgrammingError, match="^The result set does not exist$"):
        plain_conn.cursor().nextset()
    # An insert's result is attached, without a further one.
    c.execute("insert into t values (2)")
    assert c.nextset() is None


def test_a_select_across_three_batches(conn, server):
    c = conn.cursor()
    c.execute(series(45000))
    assert c.rowcount == 20000
    assert c.fetchall() == [(i,) for i in range(1, 45001)]
    assert open_cursors(server) == []
    c.execute(series(45000))
    got = c.fetchmany(25000) + c.fetchmany(25000)
    assert got == [(i,) for i in range(1, 45001)]
    assert c.fetchmany(25000) == []


def test_exactly_one_full_batch(plain_conn):
    c = plain_conn.cursor()
    c.execute(series(20000))
    rows = [c.fetchone() for _ in range(20000)]
    assert rows[-1] == (20000,)
    assert c.fetchone() is None


@pytest.mark.parametrize("how", ["fetchall", "fetchmany", "fetchone", "fetchalldict"])
def test_a_connection_lost_between_batches_is_raised(plain_conn, how):
    c = plain_conn.cursor()
    c.execute(series(45000, "close=row@2"))
    read = []
    with pytest.raises(z.OperationalError) as e:
        if how == "fetchone":
            while True:
                read.append(c.fetchone())
        elif how == "fetchmany":
            read += c.fetchmany(30000)
        else:
            getattr(c, how)()
    assert str(e.value) == "client call failed, status -1"
    assert len(read) in (0, 20000)


def test_a_refused_fetch_raises_the_servers_text(plain_conn, capfd):
    c = plain_conn.cursor()
    c.execute(series(30000, "refuse=fetch@2"))
    with pytest.raises(z.OperationalError) as e:
        c.fetchall()
    assert str(e.value) == "fetch refused by test"
    assert capfd.readouterr().out == "[EC031]Error in recv result :fetch refused by test \n"


def test_nextset(plain_conn):
    c = plain_conn.cursor()
    c.execute("select 1 as a /*TS:two_blocks*/")
    assert c.fetchall() == [(1,)]
    assert c.nextset() == "TRUE"
    assert c.description == [("extra", "VARCHAR", None, None, 65535, 0, None)]
    assert c.fetchall() == [("x",)]
    assert c.nextset() is None
    assert c.fetchall() == []


def test_column_metadata(six):
    assert six.getResultcolname(1) == "id"
    assert six.getResultcolseq("ID") == 1
    assert six.getResultcolseq("Name") == 2
    assert (six.getResultcolsize(2), six.getResultcolscale(2)) == (5, 0)
    assert six.getResultcolisnull(1, 2, 3) is None
    assert six.getResultcoldefault() is None
    assert six.getResulttable() is None


@pytest.mark.parametrize("method,args,cls,text", [
    ("getResultcolname", (0,), z.OperationalError, "The serial number abnormality"),
    ("getResultcolname", (3,), z.OperationalError, "The serial number abnormality"),
    ("getResultcolname", ("1",), z.ProgrammingError, "getResultcolname  Parameter mismatch"),
    ("getResultcolname", (), z.ProgrammingError, "getResultcolname  Parameter mismatch"),
    ("getResultcolseq", ("nope",), z.OperationalError, "The specified column was not found"),
    ("getResultcolseq", (1,), z.ProgrammingError, "getResultcolseq Parameter mismatch"),
    ("getResultcolsize", (0,), z.OperationalError, "The serial number abnormality"),
    ("getResultcolsize", (3,), z.OperationalError, "The serial number abnormality"),
    ("getResultcolsize", ("1",), z.ProgrammingError, "getResultcolsize Parameter mismatch"),
    ("getResultcolscale", (None,), z.ProgrammingError, "getResultcolscale Parameter mismatch"),
])
def test_column_metadata_refusals(six, method, args, cls, text):
    with pytest.raises(cls) as e:
        getattr(six, method)(*args)
    assert type(e.value) is cls and str(e.value) == text


def test_an_alias_hides_the_column_name(plain_conn, make_table):
    make_table(plain_conn, "al", "id INTEGER", [(1,)])
    c = plain_conn.cursor()
    c.execute("select id as ident from al")
    assert c.getResultcolseq("IDENT") == 1
    with pytest.raises(z.OperationalError, match="^The specified column was not found$"):
        c.getResultcolseq("id")


def test_metadata_without_a_result(plain_conn, make_table):
    make_table(plain_conn, "m", "a INTEGER")
    c = plain_conn.cursor()
    for method, args in [("getResultcolname", (1,)), ("getResultcolseq", ("a",)),
                         ("getResultRowid", ())]:
        with pytest.raises(z.OperationalError, match="^Result is NONE$"):
            getattr(c, method)(*args)
    c.execute("insert into m values (1)")
    with pytest.raises(z.OperationalError, match="^The serial number abnormality$"):
        c.getResultcolname(1)
    with pytest.raises(z.OperationalError) as e:
        c.getResultcolsize(1)
    assert str(e.value) == "The result set does not exist and the column width cannot be obtained"
    c.execute("select a from m where a = 0")
    assert c.getResultcolsize(1) == 4
    c.close()
    with pytest.raises(z.OperationalError, match="^Cursor Object has been closed$"):
        c.getResultcolsize(1)


def test_row_id_is_the_connections(plain_conn, make_table):
    make_table(plain_conn, "r", "a INTEGER")
    reader = plain_conn.cursor()
    reader.execute("select a from r")
    assert reader.getResultRowid() == ""
    writer = plain_conn.cursor()
    writer.execute("insert into r values (7)")
    writer.execute("insert into r values (8)")
    # Read through the other cursor: the last insert of the connection.
    assert reader.getResultRowid() == "2"
