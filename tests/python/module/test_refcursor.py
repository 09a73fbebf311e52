"""REFCURSOR values of procedure calls: the server cursor they name
becomes the cursor's result, read batch by batch; a short batch ends it
without another FETCH; a refused FETCH is raised by the next fetch; a
second REFCURSOR of one call closes the first; every cursor is closed
once."""

import pytest

import _pyzqdb as z
from sent_params import command_texts

BATCH = 20000


def fill(cur, rows):
    cur.execute("create table n as with recursive c(x) as (select 1 union all select x + 1 "
                "from c where x < %d) select cast(x as integer) as v from c" % rows)


@pytest.fixture
def cur(conn):
    c = conn.cursor()
    fill(c, 10)
    c.execute("CREATE PROCEDURE rc(lo IN INTEGER, c OUT REFCURSOR)"
              " AS OPEN c FOR SELECT v FROM n WHERE v >= :lo ORDER BY v")
    c.setinputtype([5, 58])
    return c


def cursor_commands(server, name):
    return [t for t in command_texts(server) if t.endswith(" %s " % name)]


def test_the_refcursor_is_read_through_the_cursor(cur, server):
    assert cur.callproc("rc", [3, None], [1, 2]) == [3, "TSRV_REFCUR_1"]
    assert cur.description == [("v", "INTEGER", None, None, 4, 0, None)]
    assert cur.rowcount == 8
    assert cur.fetchone() == (3,)
    assert cur.fetchmany(2) == [(4,), (5,)]
    assert cur.fetchonedict() == {"v": 6}
    assert cur.fetchall() == [(7,), (8,), (9,), (10,)]
    # The short batch was the last: no further FETCH, one CLOSE.
    assert cursor_commands(server, "TSRV_REFCUR_1") == ["FETCH  20000  FROM  TSRV_REFCUR_1 ",
                                                        "CLOSE TSRV_REFCUR_1 "]
    # Ended: no more rows until the next statement.
    assert (cur.fetchone(), cur.fetchall(), cur.fetchmany(), cur.nextset()) == (None, [], [], None)
    cur.execute("select 1")
    assert cur.fetchall() == [(1,)]
    with pytest.raises(z.ProgrammingError, match="^The result set does not exist$"):
        cur.execute("create table x(a)") or cur.fetchone()


def test_fetchone_to_the_end_closes_once(cur, server):
    cur.callproc("rc", [9, None], [1, 2])
    assert [cur.fetchone(), cur.fetchone(), cur.fetchone(), cur.fetchone()] == [(9,), (10,), None, None]
    assert cursor_commands(server, "TSRV_REFCUR_1")[1:] == ["CLOSE TSRV_REFCUR_1 "]


def test_each_call_reads_its_own_cursor(cur, conn):
    other = conn.cursor()
    other.setinputtype([5, 58])
    assert cur.callproc("rc", [9, None], [1, 2])[1] == "TSRV_REFCUR_1"
    assert other.callproc("rc", [8, None], [1, 2])[1] == "TSRV_REFCUR_2"
    assert cur.fetchall() == [(9,), (10,)]
    assert other.fetchall() == [(8,), (9,), (10,)]
    # A cursor of the same connection whose rows ran out does not end the next one's.
    assert cur.callproc("rc", [10, None], [1, 2])[1] == "TSRV_REFCUR_3"
    assert cur.fetchall() == [(10,)]


def test_a_second_refcursor_of_one_call_closes_the_first(cur, server):
    cur.execute("CREATE PROCEDURE two(a OUT REFCURSOR, b OUT REFCURSOR)"
                " AS OPEN a FOR SELECT v FROM n WHERE v < 3 OPEN b FOR SELECT v * 10 FROM n WHERE v < 3")
    cur.setinputtype([58, 58])
    assert cur.callproc("two", [None, None], [2, 2]) == ["TSRV_REFCUR_1", "TSRV_REFCUR_2"]
    texts = [t for t in command_texts(server) if "TSRV_REFCUR" in t]
    assert texts == ["FETCH  20000  FROM  TSRV_REFCUR_1 ", "CLOSE TSRV_REFCUR_1 ",
                     "FETCH  20000  FROM  TSRV_REFCUR_2 "]
    assert cur.fetchall() == [(10,), (20,)]
    assert command_texts(server)[-1] == "CLOSE TSRV_REFCUR_2 "


def test_a_refused_first_fetch_is_raised_by_the_next_fetch(cur, server):
    server.control("sql_knobs", knobs="refuse=fetch@1")
    assert cur.callproc("rc", [1, None], [1, 2]) == [1, "TSRV_REFCUR_1"]
    assert cur.description is None
    with pytest.raises(z.OperationalError) as e:
        cur.fetchone()
    assert str(e.value) == "fetch refused by test"
    assert (cur.fetchone(), cur.fetchall(), cur.fetchmany()) == (None, [], [])
    assert cursor_commands(server, "TSRV_REFCUR_1") == ["FETCH  20000  FROM  TSRV_REFCUR_1 ",
                                                        "CLOSE TSRV_REFCUR_1 "]


@pytest.mark.time_limit(240)
@pytest.mark.parametrize("how", ["fetchone", "fetchall", "fetchmany"])
def test_rows_across_batches_and_a_refused_later_fetch(conn, server, how):
    cur = conn.cursor()
    fill(cur, BATCH + 5)
    cur.execute("CREATE PROCEDURE big(c OUT REFCURSOR) AS OPEN c FOR SELECT v FROM n ORDER BY v")
    cur.setinputtype([58])
    cur.callproc("big", [None], [2])
    rows = cur.fetchmany(BATCH + 100)
    assert rows == [(v,) for v in range(1, BATCH + 6)]
    assert len(cursor_commands(server, "TSRV_REFCUR_1")) == 3    # two FETCHes, one CLOSE
    # Its second FETCH refused: the rows of the first batch come (fetchall
    # hands them out as they are), then the next fetch raises the refusal,
    # then no more rows.
    server.control("sql_knobs", knobs="refuse=fetch@2")
    cur.callproc("big", [None], [2])
    if how == "fetchone":
        got = [cur.fetchone() for _ in range(BATCH)]
        assert got == [(v,) for v in range(1, BATCH + 1)]
        with pytest.raises(z.OperationalError, match="^fetch refused by test$"):
            cur.fetchone()
    elif how == "fetchall":
        assert cur.fetchall() == [(v,) for v in range(1, BATCH + 1)]
        with pytest.raises(z.OperationalError, match="^fetch refused by test$"):
            cur.fetchall()
    else:
        assert len(cur.fetchmany(BATCH)) == BATCH
        with pytest.raises(z.OperationalError, match="^fetch refused by test$"):
            cur.fetchmany(1)
    assert (cur.fetchone(), cur.fetchall()) == (None, [])
    assert cursor_commands(server, "TSRV_REFCUR_2")[-1] == "CLOSE TSRV_REFCUR_2 "


def test_nextset_on_a_refcursor_keeps_its_rows(cur, server):
    # A FETCH reply holds one result: there is no next one to move to.
    cur.callproc("rc", [8, None], [1, 2])
    assert cur.nextset() is None
    assert cur.fetchall() == [(8,), (9,), (10,)]


def test_closing_the_cursor_closes_its_refcursor(cur, server, conn):
    cur.callproc("rc", [1, None], [1, 2])
    assert cur.fetchone() == (1,)
    cur.close()
    assert command_texts(server)[-1] == "CLOSE TSRV_REFCUR_1 "
    # With the connection gone, a cursor's REFCURSOR goes without a word.
    other = conn.cursor()
    other.setinputtype([5, 58])
    other.callproc("rc", [1, None], [1, 2])
    sent = len(command_texts(server))
    conn.close()
    other.close()
    assert len(command_texts(server)) == sent
