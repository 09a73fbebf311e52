"""Each main method run 10 000 times on live objects: the number of live
Python objects and the memory the interpreter traces stay flat. (The
shorter runs of test_leaks.py also watch the C heap.)"""

import gc
import tracemalloc

import pytest

import _pyzqdb as z

RUNS = 10000
WARM_UP = 300


def footprint():
    gc.collect()
    return len(gc.get_objects()), tracemalloc.get_traced_memory()[0]


def growth(step, runs=RUNS):
    for _ in range(WARM_UP):
        step()
    before = footprint()
    for _ in range(runs):
        step()
    after = footprint()
    return after[0] - before[0], after[1] - before[1]


def steps(server, conn, cur):
    def select_and_fetch():
        cur.execute("select * from lr where a < 12")
        cur.fetchone()
        cur.fetchmany(3)
        cur.fetchall()
        cur.description

    def failed():
        try:
            cur.execute("select nope from lr")
        except z.OperationalError:
            pass

    def reconnect():
        z._connect(server.conn_str()).close()

    def executemany():
        cur.executemany("insert into lr2 values(?, ?)", [(1, "a"), (2, "b"), (3, "c")])

    def callproc():
        cur.callproc("twice", (21, 0))

    return [
        ("execute and the fetches", select_and_fetch),
        ("insert, commit, rollback",
         lambda: (cur.execute("insert into lr2 values(1, 'x')"), conn.commit(), conn.rollback())),
        ("a failed statement", failed),
        ("ping", conn.ping),
        ("cursor", lambda: conn.cursor().close()),
        ("connect and close", reconnect),
        ("executemany", executemany),
        ("callproc", callproc),
    ]


@pytest.mark.time_limit(600)
def test_main_methods_ten_thousand_times(server, make_table):
    conn = z._connect(server.conn_str())
    make_table(conn, "lr", "a INTEGER, b VARCHAR(30), c DATETIME, d NUMERIC(10,2)",
               [(i, "text %d" % i, "2024-01-02 03:04:05", "1.25") for i in range(20)])
    make_table(conn, "lr2", "a INTEGER, b VARCHAR(30)")
    cur = conn.cursor()
    cur.execute("CREATE OR REPLACE PROCEDURE twice(a IN INTEGER, b OUT INTEGER) AS select :a * 2")
    tracemalloc.start()
    try:
        for name, step in steps(server, conn, cur):
            objects, traced = growth(step)
            assert objects <= 5, (name, objects)
            assert traced <= 64 * 1024, (name, traced)
    finally:
        tracemalloc.stop()
    conn.close()
