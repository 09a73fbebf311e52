"""A connection the server cuts in the middle of a call: the call raises
OperationalError and hands out nothing of what it read; the connection
fails cleanly from then on (OperationalError, nothing sent) until ping
brings it back. And several threads, each with its own connection, at
once, with every row accounted for."""

import threading

import pytest

import _pyzqdb as z

ROWS = 45000    # three batches of the server cursor: 20000, 20000, 5000
BIG = "select * from synth(%d, 3)" % ROWS

# Each row: the call, made on a cursor whose connection the server cuts at
# sampled sizes of the call's replies, set up by `prepare(cur)` first.
CUTS = [
    ("fetchall", lambda cur: cur.execute(BIG), lambda cur: cur.fetchall()),
    ("fetchmany", lambda cur: cur.execute(BIG), lambda cur: cur.fetchmany(30000)),
    ("execute", lambda cur: None, lambda cur: cur.execute(BIG)),
    ("executemany", lambda cur: None,
     lambda cur: cur.executemany("insert into small values(?, ?)", [(i, "v%d" % i) for i in range(500)])),
    ("callproc", lambda cur: cur.execute(
        "CREATE OR REPLACE PROCEDURE twice(a IN INTEGER, b OUT INTEGER) AS select :a * 2"),
     lambda cur: (cur.setinputtype([5, 5]), cur.callproc("twice", [21, 0], [1, 2]))[1]),
]


@pytest.fixture
def big(server):
    conn = z._connect(server.conn_str())
    c = conn.cursor()
    c.execute("create table small(a INTEGER, b VARCHAR(20))")
    c.close()
    yield conn
    try:
        conn.close()
    except z.ProgrammingError:
        pass


def reply_bytes_of(server, session):
    return len(server.transcript(session, wait_end=0)["sent"])


@pytest.mark.time_limit(240)
@pytest.mark.parametrize("name,prepare,call", CUTS, ids=[c[0] for c in CUTS])
def test_a_cut_call_raises_and_hands_out_nothing(server, big, name, prepare, call):
    cur = big.cursor()
    session = len(server.sessions()) - 1
    # The whole call once, for the size of its replies.
    prepare(cur)
    before = reply_bytes_of(server, session)
    whole = call(cur)
    size = reply_bytes_of(server, session) - before
    assert size > 0
    if name in ("fetchall", "fetchmany"):
        assert len(whole) == (ROWS if name == "fetchall" else 30000)
    cur.close()
    for at in sorted(a for a in {0, 1, 7, size // 3, size // 2, size - 10, size - 1} if 0 <= a < size):
        cur = big.cursor()
        prepare(cur)
        server.control("cut_after", bytes=at)
        with pytest.raises(z.OperationalError):
            got = call(cur)
            pytest.fail("the cut at %d of %d gave %r" % (at, size, type(got)))
        # Nothing half-reported: no rows of the cut call come out later.
        for fetch in (cur.fetchone, cur.fetchall):
            try:
                rest = fetch()
            except z.Error:
                continue
            assert rest in (None, []), (at, rest if rest is None else len(rest))
        # The connection fails cleanly, then ping(reconnect) brings it back.
        with pytest.raises(z.OperationalError):
            cur.execute("select 1")
        assert big.ping(1) is True
        cur = big.cursor()
        cur.execute(BIG)
        assert len(cur.fetchall()) == ROWS
        cur.close()


@pytest.mark.time_limit(240)
def test_threads_each_with_its_own_connection(server):
    threads, per_thread = 8, 1000
    setup = z._connect(server.conn_str())
    setup.cursor().execute("create table shared(t INTEGER, i INTEGER)")
    setup.close()
    errors = []
    counts = {}

    def work(t):
        try:
            conn = z._connect(server.conn_str() + (";USE_SSL=on" if t % 2 else ""))
            cur = conn.cursor()
            for i in range(per_thread):
                cur.execute("insert into shared values(%d, %d)" % (t, i))
            conn.commit()
            # A scan through the server cursor (several batches) at the same
            # time as the other threads' inserts and scans.
            cur.execute("select * from synth(50000, 2)")
            rows = cur.fetchall()
            cur.execute("select i from shared where t = %d order by i" % t)
            mine = [r[0] for r in cur.fetchall()]
            counts[t] = (len(rows), mine)
            conn.close()
        except Exception as e:  # the thread's failure fails the test
            errors.append((t, repr(e)))

    ts = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
    for th in ts:
        th.start()
    for th in ts:
        th.join()
    assert errors == []
    for t in range(threads):
        scanned, mine = counts[t]
        assert scanned == 50000
        assert mine == list(range(per_thread))
    check = z._connect(server.conn_str())
    cur = check.cursor()
    cur.execute("select count(*), count(distinct t * 100000 + i) from shared")
    assert cur.fetchall() == [(threads * per_thread, threads * per_thread)]
    check.close()
