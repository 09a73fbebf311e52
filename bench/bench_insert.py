"""Inserting 100 000 rows x 5 columns (INTEGER, BIGINT, DOUBLE, a short
VARCHAR, DATETIME) from Python, in one run, side by side:

  _pyzqdb executebatch   the columns in one call, into the test server;
  _pyzqdb executemany    the rows one execution each, into the test server;
  psycopg2               executemany, extras.execute_batch and
                         extras.execute_values into a throw-away local
                         PostgreSQL 15 cluster, committed;
  sqlite3                executemany in process, committed.

For each: seconds and cost per row, the CPU time of the inserting process
(for _pyzqdb: the module and the client library, sending included) and, for
_pyzqdb, the CPU time the test server spent meanwhile (its Python decoding
and SQLite). The module's own binding cost per value for executebatch is
measured apart: the same call with the last value of the last column of a
kind its column does not take, so that every value is converted and the
call stops before anything is sent.

Each case runs in a process of its own (executebatch and the peers best of
three rounds, executemany one).

    /usr/bin/python3 bench/bench_insert.py [--rows N] [--many-rows M] [--skip-pg]

Needs `make build` (the module in build/, or ZQ_BUILD_DIR); psycopg2 and
PostgreSQL from `bash scripts/setup.sh bench`.
"""

import argparse
import datetime
import json
import sys
import time

from bench_peers import BUILD, Postgres, TestServer, have_postgres, peak_rss_kib
from bench_peers import pg_connect, process_cpu_seconds, run_child as run_peer_child

COLS = 5
ROUNDS = 3
TABLE = "create table b (c0 INTEGER, c1 BIGINT, c2 DOUBLE PRECISION, c3 VARCHAR(20), c4 TIMESTAMP)"
INSERT_QMARK = "insert into b values (?, ?, ?, ?, ?)"
INSERT_PG = "insert into b values (%s, %s, %s, %s, %s)"


def make_rows(n):
    start = datetime.datetime(2024, 1, 1)
    return [(i, i + 2 ** 40, i * 0.5 + 0.125, "name%06d" % i,
             start + datetime.timedelta(seconds=i, microseconds=i % 1000000))
            for i in range(n)]


def measure(run, reset, rounds, server_pid=None):
    """Best of rounds: wall seconds, this process's CPU seconds and the
    server's CPU seconds of one run()."""
    best = None
    for _ in range(rounds):
        reset()
        srv0 = process_cpu_seconds(server_pid) if server_pid else 0.0
        cpu0, t0 = time.process_time(), time.perf_counter()
        run()
        wall, cpu = time.perf_counter() - t0, time.process_time() - cpu0
        srv = (process_cpu_seconds(server_pid) - srv0) if server_pid else None
        if best is None or wall < best[0]:
            best = (wall, cpu, srv)
    return best


# ---- the cases, each run in a child ------------------------------------------

def case_pyzqdb(args, how):
    sys.path.insert(0, BUILD)
    import _pyzqdb
    conn = _pyzqdb._connect(args.conn)
    cur = conn.cursor()
    cur.execute("drop table if exists b")
    cur.execute(TABLE)
    rows = make_rows(args.rows)
    columns = [list(c) for c in zip(*rows)]

    def reset():
        cur.execute("delete from b")

    if how == "executebatch":
        def run():
            cur.executebatch(INSERT_QMARK, columns)
            assert cur.rowcount == args.rows, cur.rowcount
        out = measure(run, reset, ROUNDS, args.server_pid)
    elif how == "convert":
        # Every value converted, nothing sent: the last one is no datetime.
        spoilt = columns[:-1] + [columns[-1][:-1] + ["not a datetime"]]

        def run():
            try:
                cur.executebatch(INSERT_QMARK, spoilt)
            except TypeError:
                return
            raise SystemExit("the spoilt batch ran")
        out = measure(run, lambda: None, ROUNDS)
    else:
        def run():
            cur.executemany(INSERT_QMARK, rows)
            assert cur.rowcount == args.rows, cur.rowcount
        out = measure(run, reset, 1, args.server_pid)
    cur.execute("select count(*) from b")
    stored = cur.fetchall()[0][0]
    if how != "convert" and stored != args.rows:
        raise SystemExit("stored %d rows, wanted %d" % (stored, args.rows))
    conn.close()
    return out


def case_psycopg2(args, how):
    import psycopg2.extras
    conn = pg_connect(args.pg_port)
    cur = conn.cursor()
    rows = make_rows(args.rows)

    def reset():
        cur.execute("truncate b")
        conn.commit()

    def run():
        if how == "executemany":
            cur.executemany(INSERT_PG, rows)
        elif how == "execute_batch":
            psycopg2.extras.execute_batch(cur, INSERT_PG, rows)
        else:
            psycopg2.extras.execute_values(cur, "insert into b values %s", rows)
        conn.commit()
    out = measure(run, reset, ROUNDS)
    cur.execute("select count(*) from b")
    assert cur.fetchone()[0] == args.rows
    conn.close()
    return out


def case_sqlite3(args, how):
    import sqlite3
    conn = sqlite3.connect(":memory:")
    conn.execute(TABLE)
    rows = make_rows(args.rows)

    def reset():
        conn.execute("delete from b")
        conn.commit()

    def run():
        conn.executemany(INSERT_QMARK, rows)
        conn.commit()
    return measure(run, reset, ROUNDS)


CASES = {"pyzqdb": case_pyzqdb, "psycopg2": case_psycopg2, "sqlite3": case_sqlite3}


def child_main(args):
    wall, cpu, srv = CASES[args.child](args, args.how)
    print(json.dumps({"seconds": wall, "cpu": cpu, "server_cpu": srv,
                      "peak_rss_kib": peak_rss_kib()}))


def run_child(case, how, rows, **extra):
    return run_peer_child(__file__, case, how, rows, **extra)


# ---- the report -------------------------------------------------------------------

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rows", type=int, default=100000)
    p.add_argument("--many-rows", type=int, default=None,
                   help="rows for _pyzqdb's executemany (default: --rows)")
    p.add_argument("--skip-pg", action="store_true")
    p.add_argument("--child")
    p.add_argument("--how", default="executebatch")
    p.add_argument("--conn")
    p.add_argument("--pg-port", type=int)
    p.add_argument("--server-pid", type=int)
    args = p.parse_args()
    if args.child:
        return child_main(args)

    many_rows = args.many_rows or args.rows
    srv = TestServer()
    pg = None
    results = []
    try:
        if have_postgres(args.skip_pg):
            pg = Postgres([TABLE.replace("DOUBLE PRECISION", "double precision")])
        ours = dict(conn=srv.conn, server_pid=srv.proc.pid)
        results.append(("_pyzqdb", "executebatch", args.rows,
                        run_child("pyzqdb", "executebatch", args.rows, **ours)))
        results.append(("_pyzqdb", "executemany", many_rows,
                        run_child("pyzqdb", "executemany", many_rows, **ours)))
        if pg:
            for how in ("executemany", "execute_batch", "execute_values"):
                results.append(("psycopg2", how, args.rows,
                                run_child("psycopg2", how, args.rows, pg_port=pg.port)))
        results.append(("sqlite3", "executemany", args.rows,
                        run_child("sqlite3", "executemany", args.rows)))
        convert = run_child("pyzqdb", "convert", args.rows, conn=srv.conn)
    finally:
        srv.stop()
        if pg:
            pg.stop()

    batch = results[0][3]["seconds"] / results[0][2]
    print("%d rows x %d columns (INTEGER, BIGINT, DOUBLE, VARCHAR, DATETIME) inserted"
          % (args.rows, COLS))
    print("%-9s %-15s %8s %9s %10s %10s %11s %11s" % (
        "", "", "rows", "seconds", "us/row", "x batch", "client us", "server us"))
    for who, how, rows, r in results:
        per_row = r["seconds"] / rows
        server = "%11.2f" % (r["server_cpu"] * 1e6 / rows) if r["server_cpu"] is not None else \
            "%11s" % "-"
        print("%-9s %-15s %8d %9.3f %10.2f %10.2f %11.2f %s" % (
            who, how, rows, r["seconds"], per_row * 1e6, per_row / batch,
            r["cpu"] * 1e6 / rows, server))
    if not pg:
        print("psycopg2: not run (install it and PostgreSQL 15: bash scripts/setup.sh bench)")
    print("client us: CPU of the inserting process per row (module, client library and "
          "the interpreter; psycopg2: libpq); server us: the test server's CPU per row")
    values = args.rows * COLS
    print("executebatch, the module's conversion alone: %.1f ns per value (%d values, %.3f s)"
          % (convert["seconds"] * 1e9 / values, values, convert["seconds"]))


if __name__ == "__main__":
    main()
