"""execute and executemany with parameters: the shapes of the parameter
object (sequence, dict by name, one object, None), the refusals of nested
values, rowcount as the server reports it, and executemany's single values
and rows."""

import pytest

import _pyzqdb as z
from sent_params import command_texts, declared, sent_params

BATCH_TEXT = ("This function does not support batch operations, use the 'executemany' "
              "function to perform batch operations")
DEEPER_TEXT = ("The function 'test_executemany' only supports parameters with 1D or 2D "
               "dimensions, but 3D or higher dimensions were found.")
MULTI_TEXT = ("This function does not support multi-result set operations, use the "
              "'execute()' function")
NO_DEFAULT_TEXT = ("[EC023]Error Execute without a default prepare ,or you can ZQC_Execute2 "
                   "with a prepare_name value\n")


@pytest.fixture
def t(plain_conn, make_table):
    make_table(plain_conn, "t", "a INTEGER, b VARCHAR(10)", [(i, "r%d" % i) for i in range(5)])
    return plain_conn.cursor()


@pytest.mark.parametrize("params,row", [
    ((), ()), ([], ()), (None, ()), ((7,), (7,)), ([7, "x"], (7, "x")), (5, (5,)),
    ("abc", ("abc",))])     # a str is one parameter
def test_parameter_objects(t, server, params, row):
    sql = "select count(*)%s from t" % "".join(", ?" for _ in row)
    if params == ():
        t.execute(sql)
    else:
        t.execute(sql, params)
    assert t.fetchall() == [(5,) + row]
    count, entries = sent_params(server, declared(server, sql))
    assert count == len(row) == len(entries)


def test_a_dict_binds_by_name(t, server):
    t.execute("select a, b from t where a = :k or b = :name order by a", {"k": 1, "name": "r3"})
    assert t.fetchall() == [(1, "r1"), (3, "r3")]
    _, entries = sent_params(server, declared(server, "select a, b from t where a = :k or b = :name order by a"))
    assert [(e[0], e[2]) for e in entries] == [("k", 6), ("name", 30)]


@pytest.mark.parametrize("params,error,text", [
    ({"a": [1]}, z.OperationalError, BATCH_TEXT),
    ({"a": (1,)}, z.OperationalError, BATCH_TEXT),
    ({"a": {}}, z.DataError, "BANDING PARAM ERROR\r\n"),     # a dict inside a dict is a value
    ([1, (2,)], z.OperationalError, BATCH_TEXT),
    ([1, {"x": 1}], z.OperationalError, BATCH_TEXT),
    ((1, [2]), z.OperationalError, BATCH_TEXT),
])
def test_nested_values_are_refused_and_nothing_runs(t, server, params, error, text):
    sent = len(command_texts(server))
    with pytest.raises(error) as e:
        t.execute("select :a, :b", params)
    assert str(e.value) == text
    assert len(command_texts(server)) == sent


def test_a_dict_key_that_is_no_str(t):
    with pytest.raises(TypeError):
        t.execute("select :a", {1: 2})


def test_rowcount_is_what_the_server_reports(t):
    t.execute("insert into t values (?, ?)", (10, "x"))
    assert (t.rowcount, t.description) == (1, None)
    t.execute("insert into t select a + 100, b from t where a < ?", (3,))
    assert (t.rowcount, t.description) == (3, None)
    t.execute("update t set b = ? where a >= ?", ("u", 100))
    assert (t.rowcount, t.description) == (3, None)
    t.execute("select a from t where b = ?", ("u",))
    assert t.rowcount == 3
    assert t.description == [("a", "INTEGER", None, None, 4, 0, None)]
    t.execute("delete from t where b = ?", ("u",))
    assert t.rowcount == 3


# ---- executemany ------------------------------------------------------------------------

def test_executemany_of_rows_runs_each_and_sums_the_counts(t, server):
    t.executemany("insert into t values (?, ?)", [(10, "x"), (11, "y"), [12, "z"]])
    assert (t.rowcount, t.description) == (3, None)
    t.executemany("update t set b = :b where a >= :a", [{"a": 11, "b": "p"}, {"a": 12, "b": "q"}])
    assert t.rowcount == 3          # 2 rows, then 1
    t.execute("select a, b from t where a >= 10 order by a")
    assert t.fetchall() == [(10, "x"), (11, "p"), (12, "q")]


def test_executemany_row_commands(t, server):
    before = len(command_texts(server))
    t.executemany("delete from t where a = ?", [(1,), (2,)])
    assert t.rowcount == 2
    names = [c for c in command_texts(server)[before:]]
    kinds = [c.split()[0] for c in names]
    # The prepare of the text, then per row a prepare, an execution and a deallocation.
    assert kinds == ["PREPARE", "DEALLOCATE", "PREPARE", "?", "DEALLOCATE", "PREPARE", "?",
                     "DEALLOCATE"]
    assert all(c.endswith(" AS delete from t where a = ?") for c in names if c.startswith("PREPARE"))


def test_executemany_of_single_values_runs_once(t, server):
    t.executemany("insert into t values (?, ?)", [20, "s"])
    assert t.rowcount == 1
    t.executemany("select ?, ?, ?", "abc")      # a str is a sequence of characters here
    assert t.fetchall() == [("a", "b", "c")]
    t.execute("select b from t where a = 20")
    assert t.fetchall() == [("s",)]


def test_executemany_of_a_dict_binds_by_name_and_runs_its_rows(t):
    t.executemany("insert into t values (:a, :b)", {"a": 50, "b": "d"})
    assert t.rowcount == 1
    # Rows inside a dict run one by one; the names then are the rows'.
    t.executemany("insert into t values (:a, :b)", {"r1": {"a": 51, "b": "e"}, "r2": (52, "f")})
    assert t.rowcount == 2
    t.execute("select a, b from t where a >= 50 order by a")
    assert t.fetchall() == [(50, "d"), (51, "e"), (52, "f")]


def test_executemany_without_parameters_runs_once_and_empty_runs_nothing(t, server):
    t.executemany("update t set b = 'all'")
    assert t.rowcount == 5
    t.executemany("update t set b = 'none'", None)
    assert t.rowcount == 5
    before = len(command_texts(server))
    assert t.executemany("update t set b = 'never'", []) is None
    after = command_texts(server)[before:]
    assert [c.split()[0] for c in after] == ["DEALLOCATE", "PREPARE"]
    t.execute("select count(*) from t where b = 'none'")
    assert t.fetchall() == [(5,)]


@pytest.mark.parametrize("params,error,text", [
    ([(1, (2,))], z.OperationalError, DEEPER_TEXT),
    ([{"a": [1]}], z.OperationalError, DEEPER_TEXT),
    ([(1, 2, 3)], z.OperationalError, "3 values for 2 parameter markers"),
])
def test_executemany_row_refusals(t, params, error, text):
    with pytest.raises(error) as e:
        t.executemany("insert into t values (?, ?)", params)
    assert str(e.value) == text


def test_executemany_refuses_a_procedure_call_and_keywords(t, server):
    sent = len(command_texts(server))
    with pytest.raises(z.OperationalError) as e:
        t.executemany("EXEC p", [(1,)])
    assert str(e.value) == MULTI_TEXT
    for args, kwargs in (((), {}), (("select 1",), {"params": [1]}), (("a", [1], 2), {})):
        with pytest.raises(z.ProgrammingError) as e:
            t.executemany(*args, **kwargs)
        assert str(e.value) == "executemany Parameter mismatch"
    assert len(command_texts(server)) == sent
    with pytest.raises(TypeError):
        t.executemany("select ?", 5)


def test_executemany_of_rows_and_single_values_fails_after_the_rows(t):
    # The rows run; the closing execution finds no default statement.
    with pytest.raises(z.OperationalError) as e:
        t.executemany("insert into t values (?, ?)", [30, (31, "r"), "x"])
    assert str(e.value) == NO_DEFAULT_TEXT
    t.execute("select a, b from t where a >= 30")
    assert t.fetchall() == [(31, "r")]


def test_executemany_bind_failure_is_a_data_error(t):
    with pytest.raises(z.DataError) as e:
        t.executemany("insert into t values (?, ?)", [(40, "x"), (41, object())])
    assert type(e.value.__cause__) is z.ProgrammingError
    t.execute("select a from t where a >= 40")
    assert t.fetchall() == [(40,)]
