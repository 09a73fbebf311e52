"""Connects with the connection string given as the first argument, creates
a table, inserts rows with parameters (one at a time and as a batch of
columns), reads them back as tuples and as dicts, shows the column
descriptions, calls a procedure with an OUT parameter, and closes.

    python3 examples/demo.py "SERVER=127.0.0.1;PORT=...;DB=...;USER=...;PWD=..."
"""

import datetime
import sys

import _pyzqdb


def main(conn_str):
    conn = _pyzqdb._connect(conn_str)
    conn.set_datetype("date")          # DATETIME columns as datetime.datetime
    cur = conn.cursor()
    cur.execute("create table demo (id INTEGER, name VARCHAR(20), price NUMERIC(8,2), "
                "added DATETIME)")
    cur.execute("insert into demo values (?, ?, ?, ?)",
                (1, "one", 1.5, datetime.datetime(2024, 1, 2, 3, 4, 5, 250000)))
    print("inserted, rowcount %d" % cur.rowcount)
    # A batch takes its values column by column.
    cur.executebatch("insert into demo values (?, ?, ?, ?)",
                     [[2, 3], ["two", "three"], [20.0, None],
                      [datetime.datetime(2024, 2, 29, 12), None]])
    print("inserted as a batch, rowcount %d" % cur.rowcount)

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

    cur.execute("CREATE PROCEDURE name_of(k IN INTEGER, n OUT VARCHAR(20))"
                " AS SELECT name FROM demo WHERE id = :k")
    cur.setinputtype([5, 2])          # OUT parameters need their types
    print("callproc: %r" % (cur.callproc("name_of", [2, None], [1, 2]),))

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
