"""Connects with the connection string given as the first argument, creates
a table, inserts rows, reads them back as tuples and as dicts, shows the
column descriptions, and closes.

    python3 examples/demo.py "SERVER=127.0.0.1;PORT=...;DB=...;USER=...;PWD=..."
"""

import sys

import _pyzqdb


def main(conn_str):
    conn = _pyzqdb._connect(conn_str)
    conn.set_datetype("date")          # DATETIME columns as datetime.datetime
    cur = conn.cursor()
    cur.execute("create table demo (id INTEGER, name VARCHAR(20), price NUMERIC(8,2), "
                "added DATETIME)")
    for row in ["1, 'one', 1.50, '2024-01-02 03:04:05.250'",
                "2, 'two', 20.00, '2024-02-29 12:00:00'",
                "3, 'three', NULL, NULL"]:
        cur.execute("insert into demo values (%s)" % row)
        print("inserted, rowcount %d" % cur.rowcount)

    cur.execute("select id, name, price, added from demo order by id")
    print("description:")
    for column in cur.description:
        print("  %r" % (column,))
    print("as tuples:")
    for row in cur.fetchall():
        print("  %r" % (row,))

    cur.execute("select id, name, price, added from demo where id < 3 order by id")
    print("as dicts:")
    for row in cur.fetchalldict():
        print("  %r" % (row,))

    try:
        cur.execute("select missing from demo")
    except _pyzqdb.OperationalError as e:
        print("a failed statement raises %s: %s" % (type(e).__name__, e))

    cur.close()
    conn.close()
    print("closed")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
