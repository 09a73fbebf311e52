"""execute of a text (parameters: test_parameters.py): counts and descriptions by
statement kind, the argument checks, failures and their texts, and the
lines the client library prints."""

import pytest

import _pyzqdb as z
from sent_params import command_texts


@pytest.fixture
def t5(plain_conn, make_table):
    make_table(plain_conn, "t5", "a INTEGER, b VARCHAR(8)", [(i, "r%d" % i) for i in range(5)])
    return plain_conn.cursor()


def test_counts_and_descriptions_by_statement_kind(t5):
    t5.execute("insert into t5 values (10, 'x'), (11, 'y'), (12, 'z')")
    assert (t5.rowcount, t5.description) == (3, None)         # the rows the reply reports
    t5.execute("update t5 set b = 'u' where a < 10")
    assert (t5.rowcount, t5.description) == (5, None)
    t5.execute("delete from t5 where a >= 11")
    assert (t5.rowcount, t5.description) == (2, None)
    t5.execute("select a, b from t5 order by a")
    assert t5.rowcount == 6
    assert t5.description == [("a", "INTEGER", None, None, 4, 0, None),
                              ("b", "VARCHAR", None, None, 8, 0, None)]
    t5.execute("create table other (x INTEGER)")
    assert (t5.rowcount, t5.description) == (0, None)


@pytest.mark.parametrize("args,kwargs", [
    ((), {}), (("select 1",), {"parameters": (1,)}), ((), {"sql": "select 1"}),
    (("a", "b", "c"), {})])
def test_argument_mismatch_drops_the_previous_result(t5, server, args, kwargs):
    t5.execute("select a from t5")
    sent = len(command_texts(server))
    with pytest.raises(z.ProgrammingError) as e:
        t5.execute(*args, **kwargs)
    assert str(e.value) == "execute Parameter mismatch"
    assert (t5.rowcount, t5.description) == (0, None)
    with pytest.raises(z.ProgrammingError, match="^The result set does not exist$"):
        t5.fetchone()
    # Nothing more went out: the short reader closed with its first batch.
    assert len(command_texts(server)) == sent


@pytest.mark.parametrize("sql,err", [(5, TypeError), (b"select 1", TypeError),
                                     ("select 1\0; drop table t5", ValueError)])
def test_statement_text_must_be_a_plain_str(t5, server, sql, err):
    sent = len(command_texts(server))
    with pytest.raises(err):
        t5.execute(sql)
    assert len(command_texts(server)) == sent


def test_a_failed_statement(t5, capfd):
    t5.execute("select a from t5")
    with pytest.raises(z.OperationalError) as e:
        t5.execute("select nope from t5")
    assert str(e.value) == "no such column: nope"
    assert type(e.value) is z.OperationalError
    assert capfd.readouterr().out == "[EC031]Error in recv result :no such column: nope \n"
    assert (t5.rowcount, t5.description) == (0, None)
    with pytest.raises(z.ProgrammingError):
        t5.fetchall()
    t5.execute("select a from t5 where a = 1")
    assert t5.fetchall() == [(1,)]


def test_a_failure_without_a_text_gets_one_with_its_status(t5, server):
    server.control("script", refuse="")
    with pytest.raises(z.OperationalError) as e:
        t5.execute("update t5 set a = 1")
    assert str(e.value) == "client call failed, status -1"


def test_a_server_text_that_is_not_utf8(t5, server):
    server.control("script", hex=("45" + "00000003" + "41ff42" + "4b"))
    with pytest.raises(z.OperationalError) as e:
        t5.execute("update t5 set a = 1")
    assert str(e.value) == "A\\xffB"


def test_printed_warnings_and_messages(t5, capfd):
    t5.execute("update t5 set a = a /*TS:warn=careful*/")
    assert capfd.readouterr().out == "[WC032]Server Warning in recv result :careful \n"
    t5.execute("update t5 set a = a /*TS:msg=hello*/")
    assert capfd.readouterr().out == "[MC033]Server send message :hello \n"
