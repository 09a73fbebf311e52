"""The connection pool: creation, getconn, the hand-back and what it resets,
the setters and their refusals, release, and getconn from two threads."""

import threading

import pytest

import _pyzqdb as z


def make_pool(server, maxconnections=2, mincached=1, **over):
    v = dict(host="127.0.0.1", port=server.port, database="test", user="u", password="p",
             charset="UTF8", usessl="off", maxconnections=maxconnections, mincached=mincached)
    v.update(over)
    return z.conpool(**v)


def sessions(server, n=0):
    return server.sessions(wait_count=n)


def test_mincached_is_clamped_to_the_maximum(server):
    pool = make_pool(server, 2, 5)
    assert len(sessions(server, 2)) == 2
    a, b = pool.getconn(), pool.getconn()
    with pytest.raises(z.ProgrammingError, match="^create conn fail$"):
        pool.getconn()
    assert len(sessions(server)) == 2
    del a, b


def test_one_connection_goes_out_comes_back_and_goes_out_again(server):
    pool = make_pool(server, 1, 1)
    a = pool.getconn()
    with pytest.raises(z.ProgrammingError, match="^create conn fail$"):
        pool.getconn()
    assert a.close() is None
    assert a.close() is None         # a second hand-back changes nothing
    b = pool.getconn()
    assert b is a and b.ping() is True
    assert len(sessions(server)) == 1
    # One rollback for the one hand-back, then the ping's probe.
    assert sessions(server)[0]["commands"] == ["rollback;", "select 1 from dual;"]


def test_connections_made_on_demand(server):
    pool = make_pool(server, 2, 0)
    assert sessions(server) == []
    a = pool.getconn()
    b = pool.getconn()
    assert a is not b and type(a) is z.connection
    assert len(sessions(server, 2)) == 2


def test_idle_connections_go_out_last_in_first_out(server):
    pool = make_pool(server, 3, 3)
    got = [pool.getconn() for _ in range(3)]
    for c in got:
        c.close()
    again = [pool.getconn() for _ in range(3)]
    assert again == got[::-1]


def test_raising_the_maximum_keeps_connections_and_order(server):
    pool = make_pool(server, 2, 2)
    a, b = pool.getconn(), pool.getconn()
    a.close()
    pool.set_maxnum(10)
    assert pool.getconn() is a
    c = pool.getconn()
    assert c is not a and c is not b
    assert len(sessions(server, 3)) == 3


def test_lowering_the_maximum_closes_nothing(server):
    pool = make_pool(server, 2, 2)
    pool.set_maxnum(1)
    a, b = pool.getconn(), pool.getconn()
    assert a.ping() and b.ping()
    with pytest.raises(z.ProgrammingError, match="^create conn fail$"):
        pool.getconn()


def test_hand_back_rolls_back_and_resets_the_date_mode(server, make_table):
    pool = make_pool(server, 1, 1)
    a = pool.getconn()
    make_table(a, "t", "d DATETIME")
    a.begin()
    a.cursor().execute("insert into t values ('2024-01-02 03:04:05')")
    a.set_datetype("date")
    a.close()
    b = pool.getconn()
    cur = b.cursor()
    cur.execute("select count(*) from t")
    assert cur.fetchall() == [(0,)]
    cur.execute("insert into t values ('2024-01-02 03:04:05')")
    cur.execute("select d from t")
    assert cur.fetchall() == [("2024-01-02 03:04:05",)]
    assert "rollback;" in sessions(server)[0]["commands"]


def test_a_connection_outlives_its_pool(server):
    pool = make_pool(server, 2, 1)
    a = pool.getconn()
    b = pool.getconn()
    del pool
    # Detached: close() now closes.
    a.close()
    with pytest.raises(z.ProgrammingError, match="^Pointer in error$"):
        a.close()
    assert b.ping() is True
    b.close()
    assert [server.transcript(i)["end"] for i in range(2)] == ["reset", "reset"]


def test_init_failures(server, capfd):
    with pytest.raises(z.OperationalError, match="^Connpool init conn failed$"):
        make_pool(server, 2, 1, password="wrong")
    pool = make_pool(server, 2, 0)
    pool.set_password("wrong")
    with pytest.raises(z.OperationalError, match="^Connpool create  conn failed$"):
        pool.getconn()
    pool.set_password("p")
    assert pool.getconn().ping()
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("over", [
    dict(maxconnections=0), dict(maxconnections=-1, mincached=0),
    dict(password="x" * 64), dict(password="p;DB=other"), dict(user="u,x"),
    dict(database="a=b"), dict(host="1" * 70), dict(charset="UTF8;IPS=127.0.0.1"),
    dict(usessl="on;x")])
def test_init_refuses_values_that_cannot_be_one_setting(server, capfd, over):
    with pytest.raises(ValueError):
        make_pool(server, **over)
    assert capfd.readouterr().out == "-- connectpool setup error"
    assert sessions(server) == []


def test_init_argument_mismatch(capfd):
    with pytest.raises(TypeError):
        z.conpool("127.0.0.1", 1)
    assert capfd.readouterr().out == "-- connectpool setup error"


@pytest.mark.parametrize("call,text", [
    (lambda p: p.set_maxnum(0), "setmaxnum Parameter mismatch"),
    (lambda p: p.set_maxnum(), "setmaxnum Parameter mismatch"),
    (lambda p: p.set_maxnum("3"), "setmaxnum Parameter mismatch"),
    (lambda p: p.set_port(-1), "setport Parameter mismatch"),
    (lambda p: p.set_port(), "setport Parameter mismatch"),
    (lambda p: p.set_user(5), "setpassword Parameter mismatch"),
    (lambda p: p.set_host(), "setpassword Parameter mismatch"),
    (lambda p: p.set_dbname("a;b"), "setpassword Parameter mismatch"),
    (lambda p: p.set_password("x" * 64), "setpassword Parameter mismatch"),
    (lambda p: p.set_charset("a=b"), "setpassword Parameter mismatch"),
    (lambda p: p.set_host("1,2"), "setpassword Parameter mismatch"),
])
def test_setter_refusals(server, call, text):
    pool = make_pool(server, 1, 0)
    with pytest.raises(z.ProgrammingError) as e:
        call(pool)
    assert str(e.value) == text


def test_setters_reach_the_next_connection(server_factory):
    srv = server_factory(users=["u:p", "v:" + "w" * 63])
    other = server_factory(users=["v:" + "w" * 63])
    pool = make_pool(srv, 3, 0)
    pool.set_user(user="v")
    pool.set_password("w" * 63)
    pool.set_dbname(db_name="other")
    pool.set_charset("GBK")
    a = pool.getconn()
    pool.set_port(other.port)
    pool.set_host("127.0.0.1")
    b = pool.getconn()
    assert a.ping() and b.ping()
    login = sessions(srv, 1)[0]["login"]
    assert (login["user"], login["password"], login["database"]) == ("v", "w" * 63, "other")
    assert login["char_set"] == "GBK"
    assert len(sessions(other, 1)) == 1


def test_reinitialising_a_pool_lets_its_connections_go(server):
    pool = make_pool(server, 2, 2)
    out = pool.getconn()
    pool.__init__("127.0.0.1", server.port, "test", "u", "p", "UTF8", "off", 1, 1)
    assert len(sessions(server, 3)) == 3
    out.close()                       # detached from the pool: a real close
    with pytest.raises(z.ProgrammingError, match="^Pointer in error$"):
        out.close()
    assert pool.getconn().ping()


def test_getconn_from_two_threads_never_passes_the_maximum(server):
    pool = make_pool(server, 1, 0)
    # The first login hangs for a while (then fails): the second getconn
    # meanwhile sees the slot taken.
    server.control("set_login_answer", mode="stall", seconds=1.0, times=1)
    results = {}

    def first():
        try:
            pool.getconn()
            results["first"] = "connected"
        except z.DatabaseError as e:
            results["first"] = str(e)

    t = threading.Thread(target=first)
    t.start()
    sessions(server, 1)
    with pytest.raises(z.ProgrammingError, match="^create conn fail$"):
        pool.getconn()
    t.join(30)
    assert results["first"] == "Connpool create  conn failed"
    a = pool.getconn()
    assert a.ping()
    with pytest.raises(z.ProgrammingError, match="^create conn fail$"):
        pool.getconn()
