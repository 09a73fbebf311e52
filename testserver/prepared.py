"""Prepared statements of a session.

PREPARE name AS sql   compiles the first statement of sql in SQLite and keeps
                      the text under name; answers K, or E and K. With the
                      server setting prepare_describe_params it sends '$' with
                      the statement's parameter markers first, with
                      prepare_describe_columns an 'A' description (no rows)
                      for a statement with result columns.
? name                runs the kept text with the frame's parameters and
                      answers as for a direct statement.
DEALLOCATE name       forgets it.
DECLARE c CURSOR FOR name   is served by cursors.py from the kept text.

A PREPARE of a name that is kept, and an execution or DEALLOCATE of a name
that is not, are violations: the client names every statement afresh from
its counter and knows which of them it has.

session.state["prepared"] maps names to texts; session.state["prepared_log"]
lists ("prepare" | "execute" | "deallocate", name)."""

import struct

from . import control
from . import knobs as knobs_mod
from . import sqlengine
from . import statements
from . import wire

_I32 = struct.Struct(">i")

# Settings (control: set_setting) that shape the PREPARE reply.
DESCRIBE_PARAMS = "prepare_describe_params"
DESCRIBE_COLUMNS = "prepare_describe_columns"


def kept(session):
    return session.state.setdefault("prepared", {})


def log(session, what, name):
    with session.lock:
        session.state.setdefault("prepared_log", []).append((what, name))


def _setting(session, name):
    return bool(session.server.settings.get(name))


def describe_params(names):
    """The '$' message: count, then per entry name, position, type 2, size 0."""
    out = [b"$", _I32.pack(len(names))]
    for i, n in enumerate(names):
        out.append(wire.string(n) + _I32.pack(i + 1) + _I32.pack(2) + _I32.pack(0))
    return b"".join(out)



def prepare(session, name, sql, knobs):
    st = sqlengine.state(session)
    names = kept(session)
    knobs = knobs.merged(knobs_mod.from_text(sql))
    try:
        stmt, _ = statements.next_statement(session.db, sql)
    except statements.PrepareError as e:
        return sqlengine.refuse(session, st, str(e), knobs)
    if stmt is None:
        return sqlengine.refuse(session, st, "nothing to prepare", knobs)
    reply = sqlengine.Reply(session)
    if _setting(session, DESCRIBE_PARAMS):
        reply.add(describe_params(statements.param_names(session.db, stmt.sql)))
    if _setting(session, DESCRIBE_COLUMNS) and stmt.columns:
        wts, _ = sqlengine.wire_types(stmt.columns, ())
        reply.add(wire.block_head(sqlengine.columns_of(stmt.columns, wts)))
    names[name] = sql
    log(session, "prepare", name)
    reply.finish(st, knobs)
    return True


def statement_text(session, name, what):
    """The kept text of name; what names the command for a violation."""
    sql = kept(session).get(name)
    if sql is None:
        session.command_violation("%s %s, which is not prepared" % (what, name or "an empty name"))
    return sql


def execute(session, name, knobs):
    sql = statement_text(session, name, "execution of")
    log(session, "execute", name)
    knobs = knobs.merged(knobs_mod.from_text(sql))
    return sqlengine.run_sql(session, sql, knobs)


def deallocate(session, name):
    """DEALLOCATE name: needs no database."""
    log(session, "deallocate", name)
    statement_text(session, name, "DEALLOCATE of")
    kept(session).pop(name)
    session.send(wire.K)
    return True


# ---- test controls ---------------------------------------------------------

def cmd_prepared_state(server, req):
    """A session's kept statements and its prepared-statement log."""
    s = control._session(server, req)
    with s.lock:
        entries = list(s.state.get("prepared_log", []))
    return {"statements": dict(s.state.get("prepared", {})),
            "log": [list(e) for e in entries]}


control.register("prepared_state", cmd_prepared_state)
