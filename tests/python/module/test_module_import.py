"""The module's face after import: its names, the exception classes, the
types, and the argument checks of _connect and _conpool."""

import pytest

import _pyzqdb as z

CLASSES = ["Error", "Warning", "InterfaceError", "DatabaseError", "DataError",
           "OperationalError", "IntegrityError", "InternalError", "ProgrammingError",
           "NotSupportedError"]


def test_module_attributes():
    names = sorted(n for n in dir(z) if not n.startswith("__"))
    assert names == sorted(CLASSES + ["_connect", "_conpool", "connection", "conpool", "cursor"])


@pytest.mark.parametrize("name,base", [
    ("Error", UnicodeError), ("Warning", UnicodeError),
    ("InterfaceError", "Error"), ("DatabaseError", "Error"),
    ("DataError", "DatabaseError"), ("OperationalError", "DatabaseError"),
    ("IntegrityError", "DatabaseError"), ("InternalError", "DatabaseError"),
    ("ProgrammingError", "DatabaseError"), ("NotSupportedError", "DatabaseError"),
])
def test_exception_classes(name, base):
    cls = getattr(z, name)
    want = base if isinstance(base, type) else getattr(z, base)
    assert cls.__bases__ == (want,)
    assert cls.__module__ == "zqcondb"
    assert cls.__qualname__ == name
    assert repr(cls) == "<class 'zqcondb.%s>" % (name + "'")


def test_hierarchy_facts():
    # Kept as the interface defines it: every database error is a ValueError.
    assert issubclass(z.OperationalError, ValueError)
    assert issubclass(z.OperationalError, z.Error)
    assert not issubclass(z.Warning, z.Error)
    assert issubclass(z.Warning, Exception)


@pytest.mark.parametrize("attr,name", [
    ("connection", "connection"), ("conpool", "connectionpool"), ("cursor", "cursor")])
def test_type_names(attr, name):
    t = getattr(z, attr)
    assert t.__name__ == name
    assert t.__module__ == "zqcondb"


@pytest.mark.parametrize("args,kwargs", [
    ((), {}), ((5,), {}), (("a\0b",), {}), (("a", "b"), {}), ((), {"text": "x"})])
def test_connect_argument_errors(args, kwargs):
    with pytest.raises(z.ProgrammingError) as e:
        z._connect(*args, **kwargs)
    assert str(e.value) == "Connection parameter error"
    assert type(e.value) is z.ProgrammingError


def test_connect_by_keyword(server):
    c = z._connect(connectstring=server.conn_str())
    assert type(c) is z.connection
    c.close()


def test_conpool_argument_errors():
    for args in [("x", 1, 1), (), (1, 2)]:
        with pytest.raises(z.ProgrammingError) as e:
            z._conpool(*args)
        assert str(e.value) == "Connection parameter error"


def test_conpool_with_texts_left_out(capfd):
    # The pool refuses the None that a missing text becomes.
    with pytest.raises(TypeError):
        z._conpool(1, 2, 3)
    assert capfd.readouterr().out == "-- connectpool setup error"


def test_conpool_passes_the_two_counts_last(server):
    pool = z._conpool(port=server.port, maxconnections=2, mincached=1, host="127.0.0.1",
                      database="test", user="u", password="p", charset="UTF8", usessl="off")
    assert type(pool) is z.conpool
    assert len(server.sessions(wait_count=1)) == 1      # mincached 1
    a, b = pool.getconn(), pool.getconn()                 # maxconnections 2
    assert a is not b
    with pytest.raises(z.ProgrammingError, match="^create conn fail$"):
        pool.getconn()
    del a, b, pool
