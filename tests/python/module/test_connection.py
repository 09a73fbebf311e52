"""The connection type: opening, the fixed commands and their texts on the
wire, ping, select_db, the date mode, cursors, close, with, and
re-initialisation."""

import os
import socket

import pytest

import _pyzqdb as z
from sent_params import command_texts


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def open_fds():
    return len(os.listdir("/proc/self/fd"))


# ---- opening -----------------------------------------------------------------

def test_open_failures(server):
    with pytest.raises(z.OperationalError) as e:
        z._connect("SERVER=127.0.0.1;PORT=%d;DB=test;USER=u;PWD=p" % free_port())
    assert str(e.value) == "Network connect information is not correct"
    with pytest.raises(z.OperationalError) as e:
        z._connect(server.conn_str("DB=test;USER=u;PWD=wrong"))
    assert str(e.value) == "Database login information is not correct"


def test_initialiser_argument_mismatch(capfd, server):
    with pytest.raises(TypeError):
        z.connection()
    assert capfd.readouterr().out == "-- connection_setup error"
    with pytest.raises(TypeError):
        z.connection(5)
    assert capfd.readouterr().out == "-- connection_setup error"


def test_long_connection_string_is_refused_not_cut(capfd, server):
    text = server.conn_str() + ";CURRENT_SCHEMA=" + "s" * 600
    with pytest.raises(ValueError):
        z._connect(text)
    assert capfd.readouterr().out == "-- connection_setup error"
    assert server.sessions() == []


def test_failed_open_leaves_no_live_record(server):
    class Tolerant(z.connection):
        def __init__(self, text):
            try:
                super().__init__(text)
            except z.OperationalError as e:
                self.why = str(e)

    # An address-list open that reaches nothing, and a refused login.
    for text in ["IPS=127.0.0.1,127.0.0.2;PORT=%d;DB=test;USER=u;PWD=p" % free_port(),
                 server.conn_str("DB=test;USER=u;PWD=wrong")]:
        c = Tolerant(text)
        assert c.why in ("Network connect information is not correct",
                         "Database login information is not correct")
        for call in (c.commit, c.rollback, c.begin, c.ping, c.cursor):
            with pytest.raises(z.OperationalError, match="^Connection does not exist$"):
                call()
        with pytest.raises(z.ProgrammingError, match="^Pointer in error$"):
            c.close()


def test_ips_inside_a_value_still_connects(server_factory):
    # "IPS" in the password sends the text to the address-list open, which
    # then connects to SERVER alone.
    srv = server_factory(users=["u:TIPS1"])
    c = z._connect(srv.conn_str("DB=test;USER=u;PWD=TIPS1"))
    assert c.ping() is True
    c.close()


def test_address_list_open(server):
    c = z._connect("IPS=127.0.0.1;PORT=%d;DB=test;USER=u;PWD=p" % server.port)
    c.commit()
    c.close()
    assert command_texts(server) == ["commit;"]


def test_reinitialising_closes_the_old_session_first(server):
    c = z._connect(server.conn_str())
    old_cur = c.cursor()
    before = open_fds()
    for _ in range(5):
        c.__init__(server.conn_str())
    assert open_fds() == before
    assert len(server.sessions(wait_count=6)) == 6
    assert [server.transcript(i)["end"] for i in range(5)] == ["reset"] * 5
    assert server.transcript(5, wait_end=0)["end"] is None
    # A cursor of an earlier open never reaches the new record.
    with pytest.raises(z.OperationalError, match="^The cursor object does not exist$"):
        old_cur.execute("select 1")
    c.cursor().execute("select 1")
    c.close()


# ---- fixed commands ------------------------------------------------------------

def test_fixed_commands_on_the_wire(conn, server):
    conn.commit()
    conn.rollback()
    conn.begin()
    conn.autocommit(None)          # sends nothing
    conn.autocommit(0)
    conn.autocommit([1])
    conn.autocommit(True)
    conn.close()
    assert command_texts(server) == ["commit;", "rollback;", "begin;", "set auto commit off",
                                "set auto commit on", "set auto commit on"]


def test_autocommit_arguments(plain_conn, server):
    with pytest.raises(z.ProgrammingError, match="^parameters is not object$"):
        plain_conn.autocommit(flag=True)
    with pytest.raises(z.ProgrammingError, match="^parameters is not object$"):
        plain_conn.autocommit()

    class Bad:
        def __bool__(self):
            raise RuntimeError("no truth")

    with pytest.raises(RuntimeError, match="no truth"):
        plain_conn.autocommit(Bad())
    plain_conn.close()
    assert command_texts(server) == []


@pytest.mark.parametrize("method,text", [
    ("commit", "Commit failed"), ("rollback", "rollback() failed"),
    ("begin", "Begin failed"), ("autocommit", "set auto commit failed")])
def test_failed_commands_raise_fixed_texts(conn, server, method, text):
    server.control("script", refuse="refused by the test")
    args = (1,) if method == "autocommit" else ()
    with pytest.raises(z.DatabaseError) as e:
        getattr(conn, method)(*args)
    assert type(e.value) is z.DatabaseError
    assert str(e.value) == text
    conn.commit()       # the connection stays usable


def test_a_server_warning_is_printed_at_once(plain_conn, server, capfd):
    server.control("sql_knobs", knobs="warn=careful")
    plain_conn.commit()
    assert capfd.readouterr().out == "Server Warning careful \n"


@pytest.mark.parametrize("method", ["commit", "rollback", "begin", "autocommit", "ping",
                                    "select_db", "cursor"])
def test_closed_connection(plain_conn, method):
    plain_conn.close()
    args = {"autocommit": (1,), "select_db": ("db",)}.get(method, ())
    with pytest.raises(z.OperationalError, match="^Connection does not exist$"):
        getattr(plain_conn, method)(*args)


def test_close_twice_and_the_date_mode_after_close(plain_conn):
    plain_conn.close()
    with pytest.raises(z.ProgrammingError, match="^Pointer in error$"):
        plain_conn.close()
    assert plain_conn.set_datetype("DATE") is None


# ---- ping --------------------------------------------------------------------

def test_ping(conn, server):
    assert conn.ping() is True
    # A probe the server answers with an error still shows a live peer.
    server.control("script", refuse="no dual here")
    assert conn.ping() is True
    with pytest.raises(z.ProgrammingError, match="^ping Parameter mismatch$"):
        conn.ping("x")
    with pytest.raises(z.ProgrammingError, match="^ping Parameter mismatch$"):
        conn.ping(1, 2)


def test_ping_after_the_socket_drops_then_reconnect(conn, server):
    cur = conn.cursor()
    server.control("script", close=True)
    assert conn.ping() is False
    assert conn.ping(reconnect=1) is True
    # The same record was renewed: the old cursor works on the new session.
    cur.execute("select * from synth(3, 1)")
    assert cur.fetchall() == [(100,), (100,), (100,)]
    assert len(server.sessions(wait_count=2)) == 2


# ---- select_db -----------------------------------------------------------------

def test_select_db(conn, server):
    open(os.path.join(server.data_dir, "other.db"), "wb").close()
    conn.select_db("other")
    with pytest.raises(z.OperationalError, match="^unknown database missing$"):
        conn.select_db("missing")
    assert command_texts(server) == ["USE other;", "USE missing;"]


@pytest.mark.parametrize("args,kwargs", [
    (("db; drop table t",), {}), (("a" * 251,), {}), (("",), {}), (("a b",), {}),
    (("x'y",), {}), (("db\n",), {}), ((5,), {}), ((), {"name": "db"}), (("a\0b",), {})])
def test_select_db_refuses_anything_but_a_plain_name(plain_conn, server, args, kwargs):
    with pytest.raises(z.ProgrammingError) as e:
        plain_conn.select_db(*args, **kwargs)
    assert str(e.value) == "select_db Parameter mismatch"
    plain_conn.close()
    assert command_texts(server) == []


def test_select_db_longest_name_is_sent(plain_conn, server):
    name = "d" * 250
    with pytest.raises(z.OperationalError):
        plain_conn.select_db(name)
    assert command_texts(server) == ["USE %s;" % name]


# ---- date mode, cursors, with ----------------------------------------------------

@pytest.mark.parametrize("value", ["datetime", "", "chars", 5, None])
def test_set_datetype_refusals(plain_conn, value):
    with pytest.raises(z.ProgrammingError, match="^set_datetype Parameter mismatch$"):
        plain_conn.set_datetype(value)


def test_set_datetype_any_case(plain_conn):
    for v in ["Date", "CHAR", "char", "DATE"]:
        assert plain_conn.set_datetype(v) is None
    assert plain_conn.set_datetype(datetype="date") is None


def test_cursor_arguments(plain_conn):
    c = plain_conn.cursor(cursor_factory=dict)
    assert type(c) is z.cursor
    assert type(plain_conn.cursor("n", None, True, False)) is z.cursor
    with pytest.raises(z.ProgrammingError, match="^Parameter mismatch$"):
        plain_conn.cursor(1, 2, 3, 4, 5)
    with pytest.raises(z.ProgrammingError, match="^Parameter mismatch$"):
        plain_conn.cursor(other=1)


def test_with_statement(server):
    with z._connect(server.conn_str()) as c:
        assert type(c) is z.connection
        c.commit()
    with pytest.raises(z.OperationalError, match="^Connection does not exist$"):
        c.commit()
    with pytest.raises(z.ProgrammingError, match="^Pointer in error$"):
        with z._connect(server.conn_str()) as c:
            c.close()
    # An exception of the block passes through after the close.
    with pytest.raises(KeyError):
        with z._connect(server.conn_str()) as c:
            raise KeyError("x")
    with pytest.raises(z.OperationalError):
        c.commit()
