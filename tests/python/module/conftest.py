"""Fixtures for the tests of the extension module _pyzqdb, built on the
top-level server fixtures.

The module is imported from the build tree (ZQ_BUILD_DIR, default build/).

conn_str    the server's connection string, once plain and once enciphered
conn        an open connection on it (closed at teardown when still open)
plain_conn  the same, plain only, for tests of arguments and local state
cur         a cursor of conn
make_table  make_table(conn, "t", "a INTEGER, b VARCHAR(10)", rows) creates
            and fills a table through the module itself

Time limits come from the top-level conftest (its time_limit mark).
"""

import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.path.abspath(os.environ.get("ZQ_BUILD_DIR") or os.path.join(ROOT, "build"))
sys.path.insert(0, BUILD)

import _pyzqdb  # noqa: E402

assert os.path.dirname(os.path.abspath(_pyzqdb.__file__)) == BUILD, _pyzqdb.__file__

@pytest.fixture(params=["plain", "enciphered"])
def conn_str(request, server):
    s = server.conn_str()
    return s + ";USE_SSL=on" if request.param == "enciphered" else s


def opened(text):
    """A connection for a fixture: yielded, then closed when still open."""
    c = _pyzqdb._connect(text)
    yield c
    try:
        c.close()
    except _pyzqdb.ProgrammingError:
        pass


@pytest.fixture
def conn(conn_str):
    yield from opened(conn_str)


@pytest.fixture
def plain_conn(server):
    yield from opened(server.conn_str())


@pytest.fixture
def cur(conn):
    return conn.cursor()


def sql_literal(v):
    if v is None:
        return "NULL"
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, (int, float)):
        return repr(v)
    return "'" + str(v).replace("'", "''") + "'"


def fill_table(conn, name, columns, rows=()):
    c = conn.cursor()
    c.execute("create table %s (%s)" % (name, columns))
    for r in rows:
        c.execute("insert into %s values (%s)" % (name, ", ".join(sql_literal(v) for v in r)))
    c.close()


@pytest.fixture
def make_table():
    return fill_table
