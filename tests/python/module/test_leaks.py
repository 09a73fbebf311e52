"""Each main method run a few thousand times: no growth of live Python
objects, of memory the interpreter traces, or of the C heap, where the
client library keeps its records."""

import ctypes
import gc
import tracemalloc

import _pyzqdb as z

RUNS = 2000


class Mallinfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = Mallinfo2


def c_heap_in_use():
    m = _libc.mallinfo2()
    return m.uordblks + m.hblkhd


def footprint():
    gc.collect()
    return len(gc.get_objects()), tracemalloc.get_traced_memory()[0], c_heap_in_use()


def steady(step, runs=RUNS):
    """Growth of (objects, traced bytes, C heap bytes) over runs calls of
    step, after a warm-up."""
    for _ in range(200):
        step()
    before = footprint()
    for _ in range(runs):
        step()
    after = footprint()
    return tuple(a - b for a, b in zip(after, before))


def expect_flat(name, growth):
    objects, traced, heap = growth
    assert objects <= 5, (name, growth)
    assert traced <= 32 * 1024, (name, growth)
    assert heap <= 256 * 1024, (name, growth)


def fail(call, exc):
    """A step whose call raises exc, as it should."""
    def step():
        try:
            call()
        except exc:
            pass
    return step


def test_main_methods_leak_nothing(server, make_table):
    conn = z._connect(server.conn_str())
    make_table(conn, "lk", "a INTEGER, b VARCHAR(30), c DATETIME, d BLOB, e NUMERIC(10,2)",
               [(i, "text %d" % i, "2024-01-02 03:04:05.678", b"\x00\x01" * 20, "1.25")
                for i in range(30)])
    cur = conn.cursor()
    pool = z.conpool("127.0.0.1", server.port, "test", "u", "p", "UTF8", "off", 2, 1)

    def select(n=30):
        cur.execute("select * from lk where a < %d" % n)

    def reopen():
        c = z._connect(server.conn_str())
        c.cursor().execute("select 1")
        c.close()

    def pooled():
        c = pool.getconn()
        c.close()

    def nextset():
        cur.execute("select 1 as a /*TS:two_blocks*/")
        cur.nextset()
        cur.fetchall()

    def date_rows():
        conn.set_datetype("date")
        select(5)
        cur.fetchall()
        conn.set_datetype("char")

    def every_fetch():
        select(12)
        cur.fetchone()
        cur.fetchonedict()
        cur.fetchmany(2)
        cur.fetchmanydict(2)
        cur.fetchall()

    def metadata():
        select(1)
        cur.getResultcolname(2)
        cur.getResultcolseq("b")
        cur.getResultcolsize(2)
        cur.getResultcolscale(5)
        cur.getResultRowid()
        cur.description

    tracemalloc.start()
    try:
        steps = {
            "execute and every fetch": every_fetch,
            "fetchalldict": lambda: (select(), cur.fetchalldict()),
            "date rows": date_rows,
            "nextset": nextset,
            "metadata": metadata,
            "failed statement": fail(lambda: cur.execute("select nope from lk"), z.OperationalError),
            "argument error": fail(lambda: cur.fetchmany("x"), z.ProgrammingError),
            "cursor": lambda: conn.cursor().close(),
            "commands": lambda: (conn.commit(), conn.rollback(), conn.ping()),
            "connect+close": reopen,
            "pool": pooled,
        }
        for name, step in steps.items():
            runs = RUNS // 4 if name in ("connect+close",) else RUNS
            expect_flat(name, steady(step, runs))
    finally:
        tracemalloc.stop()
    conn.close()


def test_parameter_methods_leak_nothing(server):
    import datetime
    import decimal

    import numpy as np

    conn = z._connect(server.conn_str())
    cur = conn.cursor()
    cur.execute("create table pk(a INTEGER, b VARCHAR(30), c DATETIME, d BLOB, e DOUBLE)")
    cur.execute("CREATE PROCEDURE outs(a IN INTEGER, b OUT VARCHAR(30), c OUT DATETIME,"
                " d IN OUT BLOB, e OUT DOUBLE) AS SELECT 'x' || :a, '2024-01-02 03:04:05.5', :d, 1.5")
    cur.execute("CREATE FUNCTION twice(a BIGINT) RETURN INTEGER AS SELECT :a * 2")
    cur.execute("CREATE PROCEDURE rc(c OUT REFCURSOR) AS OPEN c FOR SELECT a, b FROM pk")
    when = datetime.datetime(2024, 1, 2, 3, 4, 5, 6)
    row = (1, "text", when, b"\x00\x01", 2.5)
    cols = [list(range(10)), ["t%d" % i for i in range(10)], [when] * 10, [b"\x01"] * 10,
            [0.5 * i for i in range(10)]]

    def procedure():
        cur.setinputtype([5, 2, 13, 15, 8])
        cur.callproc("outs", [1, None, None, b"\x02", None], [1, 2, 2, 3, 2])

    def function():
        cur.setinputtype([6, 5])
        cur.callfunc("twice", [21])

    def refcursor():
        cur.setinputtype([58])
        cur.callproc("rc", [None], [2])
        cur.fetchall()

    def refused_procedure():
        cur.setinputtype([5, 2])
        try:
            cur.callproc("outs", [1, None, None, None, None], [1, 2, 2, 3, 2])
        except z.ProgrammingError:
            pass

    tracemalloc.start()
    try:
        steps = {
            "execute with values": lambda: (cur.execute("select ?, ?, ?, ?, ?", row), cur.fetchall()),
            "execute by name": lambda: (cur.execute("select :x, :y", {"x": 1.5, "y": None}),
                                        cur.fetchall()),
            "numpy values": lambda: cur.execute("select ?, ?, ?", (np.int32(1), np.float32(2),
                                                                   np.datetime64("2024-01-02"))),
            "executemany": lambda: cur.executemany("insert into pk values (?, ?, ?, ?, ?)", [row, row]),
            "executebatch": lambda: cur.executebatch("insert into pk values (?, ?, ?, ?, ?)", cols),
            "delete": lambda: cur.execute("delete from pk"),
            "callproc": procedure,
            "callfunc": function,
            "refcursor": refcursor,
            "failed bind": fail(lambda: cur.execute("select ?, ?", (1, decimal.Decimal(1))), z.DataError),
            "refused batch": fail(lambda: cur.executebatch("insert into pk(a) values (?)", [[1, "x"]]),
                                  TypeError),
            "refused call": refused_procedure,
        }
        for name, step in steps.items():
            expect_flat(name, steady(step, RUNS // 2))
    finally:
        tracemalloc.stop()
    conn.close()
