"""The cursor's life: creation, its three attributes, close, the prologue's
two refusals, what reaches the server when results are released, a
foreign description, re-initialisation and cycles through the collector."""

import gc
import sys
import weakref

import pytest

import _pyzqdb as z
from sent_params import command_texts

PROLOGUE_CALLS = [
    ("execute", ("select 1",)), ("fetchone", ()), ("fetchonedict", ()), ("fetchmany", ()),
    ("fetchmanydict", ()), ("fetchall", ()), ("fetchalldict", ()), ("nextset", ()),
    ("getResultcolname", (1,)), ("getResultcolseq", ("a",)), ("getResultcolsize", (1,)),
    ("getResultcolscale", (1,)), ("getResultRowid", ()),
]
STUBS = [("getResultcolisnull", (1, 2, 3)), ("getResultcoldefault", ()), ("getResulttable", ())]


def open_cursors(server, session=0):
    return server.control("sql_state", session=session)["open_cursors"]


def test_new_cursor(plain_conn):
    c = plain_conn.cursor()
    assert (c.description, c.rowcount, c.arraysize) == (None, 0, 1)
    c2 = z.cursor(plain_conn)
    assert type(c2) is z.cursor and c2.description is None
    with pytest.raises(TypeError):
        z.cursor(42)
    with pytest.raises(TypeError):
        plain_conn.cursor().__init__()


def test_closed_cursor(plain_conn):
    c = plain_conn.cursor()
    c.execute("select * from synth(2, 1)")
    desc = c.description
    assert c.close() is None
    assert c.close() is None
    assert c.description == desc        # close leaves it
    for name, args in PROLOGUE_CALLS + STUBS:
        with pytest.raises(z.OperationalError) as e:
            getattr(c, name)(*args)
        assert str(e.value) == "Cursor Object has been closed", name


def test_cursor_of_a_closed_connection(plain_conn):
    plain_conn.close()
    c = z.cursor(plain_conn)
    for name, args in PROLOGUE_CALLS:
        with pytest.raises(z.OperationalError) as e:
            getattr(c, name)(*args)
        assert str(e.value) == "The cursor object does not exist", name
    for name, args in STUBS:
        assert getattr(c, name)(*args) is None
    assert c.close() is None


def test_closing_a_cursor_closes_its_server_cursor(conn, server):
    c = conn.cursor()
    c.execute("select * from synth(30000, 1)")
    assert c.fetchone() == (100,)
    assert open_cursors(server) == ["STC0_SMARTCUR"]
    c.close()
    assert command_texts(server)[-1] == "CLOSE STC0_SMARTCUR "
    assert open_cursors(server) == []


def test_result_released_after_the_connection_closed_sends_nothing(conn, server):
    c = conn.cursor()
    c.execute("select * from synth(30000, 1)")
    c.fetchone()
    conn.close()
    sent = command_texts(server)
    c.close()
    c2 = z.cursor(conn)
    del c2
    assert command_texts(server) == sent
    assert not any(t.startswith("CLOSE") for t in sent)


def test_rowcount_and_arraysize_are_writable(plain_conn):
    c = plain_conn.cursor()
    c.rowcount = 7
    c.arraysize = 3
    assert (c.rowcount, c.arraysize) == (7, 3)
    c.execute("select * from synth(10, 1)")
    assert c.rowcount == 10
    assert len(c.fetchmany()) == 3
    with pytest.raises(TypeError):
        c.arraysize = "x"


def test_deleted_and_foreign_descriptions(plain_conn):
    c = plain_conn.cursor()
    c.execute("select * from synth(1, 2)")
    del c.description
    with pytest.raises(AttributeError):
        c.description
    with pytest.raises(z.OperationalError) as e:
        c.getResultcolsize(1)
    assert str(e.value) == "The result set does not exist and the column width cannot be obtained"
    c.description = [("a", "X", None, None, 7, 2, None)]
    assert (c.getResultcolsize(1), c.getResultcolscale(1)) == (7, 2)
    for foreign, err in [([1, 2], TypeError), (5, TypeError), ([(1, 2, 3)], IndexError),
                         ([("a", "b", None, None, "7", "2", None)], TypeError)]:
        c.description = foreign
        with pytest.raises(err):
            c.getResultcolsize(1)
    c.description = []
    with pytest.raises(z.OperationalError, match="^The serial number abnormality$"):
        c.getResultcolscale(1)


def test_reinitialising_a_cursor_releases_what_it_held(conn, server):
    c = conn.cursor()
    refs = sys.getrefcount(conn)
    for _ in range(3):
        c.execute("select * from synth(30000, 1)")
        c.fetchone()
        c.__init__(conn)
        assert c.description is None and c.rowcount == 0
    assert sys.getrefcount(conn) == refs
    assert open_cursors(server) == []
    with pytest.raises(z.ProgrammingError, match="^The result set does not exist$"):
        c.fetchone()
    # Closed stays closed.
    c.close()
    c.__init__(conn)
    with pytest.raises(z.OperationalError, match="^Cursor Object has been closed$"):
        c.fetchone()


def test_a_cycle_through_a_cursor_is_collected(server):
    class Conn(z.connection):
        pass

    conn = Conn(server.conn_str())
    conn.cur = conn.cursor()
    conn.cur.execute("select * from synth(30000, 1)")
    conn.cur.fetchone()
    gone = weakref.ref(conn)
    del conn
    gc.collect()
    assert gone() is None
    assert server.transcript(0)["end"] == "reset"


def test_a_cycle_through_description_is_collected(plain_conn):
    class Cur(z.cursor):
        __slots__ = ("__weakref__",)     # no __dict__: only the cursor's own references

    c = Cur(plain_conn)
    c.description = [c]
    probe = weakref.ref(c)
    del c
    gc.collect()
    assert probe() is None


def test_a_cursor_cleared_by_the_collector_finds_no_connection(server):
    class Cur(z.cursor):
        pass

    conn = z._connect(server.conn_str())
    c = Cur(conn)
    c.me = c                      # a cycle through the cursor alone
    c.execute("select * from synth(30000, 1)")
    probe = weakref.ref(c)
    del c
    gc.collect()
    assert probe() is None
    # Its server cursor was closed on the way.
    assert open_cursors(server) == []
    assert command_texts(server)[-1] == "CLOSE STC0_SMARTCUR "
    conn.cursor().execute("select 1")
    conn.close()
