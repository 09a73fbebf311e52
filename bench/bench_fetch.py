"""Fetching 1 000 000 rows x 10 columns (INTEGER, BIGINT, DOUBLE, VARCHAR(20),
DATETIME, twice) into Python, in one run, side by side:

  _pyzqdb    from the test server's synthetic source, date mode "date";
  floor      the same Python objects built from already-decoded C values
             (bench/python_floor.c): what no driver can go below;
  psycopg2   the same shape from a throw-away local PostgreSQL 15 cluster;
  sqlite3    the same shape in process (DATETIME comes back as text there).

Each case runs in a process of its own (best of three rounds), so its peak
RSS is its own. Then a server-cursor scan of 10 000 000 rows, read and
dropped 10 000 at a time, against one of 1 000 000: the peak RSS of the two
must be alike.

    /usr/bin/python3 bench/bench_fetch.py [--rows N] [--scan-rows M] [--skip-pg]

Needs `make build` (the module and the floor in build/, or ZQ_BUILD_DIR);
psycopg2 and PostgreSQL from `bash scripts/setup.sh bench`.
"""

import argparse
import json
import sys
import time

from bench_peers import BUILD, Postgres, TestServer, have_postgres, peak_rss_kib, pg_connect
from bench_peers import run_child as run_peer_child

COLS = 10
ROUNDS = 3


# ---- the cases, each run in a child ------------------------------------------

def fetch_runs(cur, sql):
    """The two ways of reading sql through a DB-API cursor: all rows at
    once, or one row a call."""
    def fetchall():
        cur.execute(sql)
        return cur.fetchall()

    def fetchone():
        cur.execute(sql)
        n = 0
        one = cur.fetchone
        while one() is not None:
            n += 1
        return n

    return {"fetchall": fetchall, "fetchone": fetchone}


def timed(run, rows):
    """Best of ROUNDS: seconds of run(), which hands back a list of rows or
    a count; a list is released after the clock stops."""
    best = None
    for _ in range(ROUNDS):
        t0 = time.perf_counter()
        out = run()
        dt = time.perf_counter() - t0
        got = out if isinstance(out, int) else len(out)
        del out
        if got != rows:
            raise SystemExit("got %d rows, wanted %d" % (got, rows))
        best = dt if best is None else min(best, dt)
    return best


def case_pyzqdb(args, how):
    sys.path.insert(0, BUILD)
    import _pyzqdb
    conn = _pyzqdb._connect(args.conn)
    conn.set_datetype("date")
    cur = conn.cursor()
    sql = "select * from synth(%d, %d)" % (args.rows, COLS)
    runs = fetch_runs(cur, sql)

    def scan():
        cur.execute(sql)
        n = 0
        while True:
            part = cur.fetchmany(10000)
            if not part:
                return n
            n += len(part)

    runs["scan"] = scan
    run = runs[how]
    if how == "scan":
        t0 = time.perf_counter()
        got = run()
        return time.perf_counter() - t0, got
    return timed(run, args.rows), args.rows


def case_floor(args, how):
    sys.path.insert(0, BUILD)
    import _zqfloor

    def fetchall():
        return _zqfloor.fetchall(args.rows)

    def fetchone():
        row = _zqfloor.row
        n = 0
        for _ in range(args.rows):
            if row() is not None:
                n += 1
        return n

    return timed(fetchall if how == "fetchall" else fetchone, args.rows), args.rows


def case_psycopg2(args, how):
    conn = pg_connect(args.pg_port)
    return timed(fetch_runs(conn.cursor(), "select * from b")[how], args.rows), args.rows


def case_sqlite3(args, how):
    import sqlite3
    conn = sqlite3.connect(":memory:")
    cols = ", ".join("c%d %s" % (i, ["INTEGER", "BIGINT", "DOUBLE", "VARCHAR(20)", "DATETIME"][i % 5])
                     for i in range(COLS))
    conn.execute("create table b (%s)" % cols)
    conn.execute("with recursive r(i) as (select 1 union all select i + 1 from r where i < %d) "
                 "insert into b select 100, 101, 1236.5, 'abcdefghijklmnopqrst', "
                 "'2009-02-13 23:31:30.127', 105, 106, 1241.5, 'abcdefghijklmnopqrst', "
                 "'2009-02-13 23:31:30.132' from r" % args.rows)
    return timed(fetch_runs(conn.cursor(), "select * from b")[how], args.rows), args.rows


PG_SETUP = ["create table b (c0 integer, c1 bigint, c2 double precision, c3 varchar(20), "
            "c4 timestamp, c5 integer, c6 bigint, c7 double precision, c8 varchar(20), "
            "c9 timestamp)"]
PG_FILL = ("insert into b select 100, 101, 1236.5, 'abcdefghijklmnopqrst', "
           "timestamp '2009-02-13 23:31:30.127', 105, 106, 1241.5, "
           "'abcdefghijklmnopqrst', timestamp '2009-02-13 23:31:30.132' "
           "from generate_series(1, %d)")

CASES = {"pyzqdb": case_pyzqdb, "floor": case_floor, "psycopg2": case_psycopg2,
         "sqlite3": case_sqlite3}


def child_main(args):
    secs, rows = CASES[args.child](args, args.how)
    print(json.dumps({"seconds": secs, "rows": rows, "peak_rss_kib": peak_rss_kib()}))


def run_child(case, how, rows, **extra):
    return run_peer_child(__file__, case, how, rows, **extra)


# ---- the report -------------------------------------------------------------------

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rows", type=int, default=1000000)
    p.add_argument("--scan-rows", type=int, default=10000000)
    p.add_argument("--skip-pg", action="store_true")
    p.add_argument("--child")
    p.add_argument("--how", default="fetchall")
    p.add_argument("--conn")
    p.add_argument("--pg-port", type=int)
    args = p.parse_args()
    if args.child:
        return child_main(args)

    values = args.rows * COLS
    srv = TestServer()
    pg = None
    try:
        if have_postgres(args.skip_pg):
            pg = Postgres(PG_SETUP + [PG_FILL % args.rows, "vacuum analyze b"])
        results = {}
        for how in ("fetchall", "fetchone"):
            results[("floor", how)] = run_child("floor", how, args.rows)
            results[("_pyzqdb", how)] = run_child("pyzqdb", how, args.rows, conn=srv.conn)
            if pg:
                results[("psycopg2", how)] = run_child("psycopg2", how, args.rows, pg_port=pg.port)
            results[("sqlite3", how)] = run_child("sqlite3", how, args.rows)
        scans = [run_child("pyzqdb", "scan", n, conn=srv.conn) for n in (args.rows, args.scan_rows)]
    finally:
        srv.stop()
        if pg:
            pg.stop()

    print("%d rows x %d columns (INTEGER, BIGINT, DOUBLE, VARCHAR(20), DATETIME twice)"
          % (args.rows, COLS))
    print("%-9s %-9s %9s %11s %9s %11s %13s" % ("", "", "seconds", "ns/value", "x floor",
                                              "x _pyzqdb", "peak RSS MiB"))
    for how in ("fetchall", "fetchone"):
        floor = results[("floor", how)]["seconds"]
        ours = results[("_pyzqdb", how)]["seconds"]
        for who in ("floor", "_pyzqdb", "psycopg2", "sqlite3"):
            r = results.get((who, how))
            if r is None:
                continue
            print("%-9s %-9s %9.3f %11.1f %9.2f %11.2f %13.1f" % (
                how, who, r["seconds"], r["seconds"] * 1e9 / values, r["seconds"] / floor,
                r["seconds"] / ours, r["peak_rss_kib"] / 1024.0))
    if ("psycopg2", "fetchall") not in results:
        print("psycopg2: not run (install it and PostgreSQL 15: bash scripts/setup.sh bench)")
    print("sqlite3 returns DATETIME as text; the others as datetime.datetime")
    print("server-cursor scan, 10000 rows a call, rows dropped:")
    for n, r in zip((args.rows, args.scan_rows), scans):
        print("  %9d rows  %7.2f s  %6.1f ns/value  peak RSS %.1f MiB" % (
            n, r["seconds"], r["seconds"] * 1e9 / (n * COLS), r["peak_rss_kib"] / 1024.0))


if __name__ == "__main__":
    main()
