"""Prepared statements of a session, and batch execution.

PREPARE name AS sql   compiles the first statement of sql in SQLite and keeps
                      the text under name; answers K, or E and K. With the
                      server setting prepare_describe_params it sends '$' with
                      the statement's parameter markers first, with
                      prepare_describe_columns an 'A' description (no rows)
                      for a statement with result columns.
? name                runs the kept text with the frame's parameters and
                      answers as for a direct statement.
DEALLOCATE name       forgets it (also an empty or unknown name: K).
                      prepare_strict refuses an unknown name and a PREPARE of
                      a name that is kept already.
DECLARE c CURSOR FOR name   is served by cursors.py from the kept text.

session.state["prepared"] maps names to texts; session.state["prepared_log"]
lists ("prepare" | "execute" | "deallocate", name)."""

import re
import struct

from . import control
from . import knobs as knobs_mod
from . import sqlengine
from . import statements
from . import wire

PREPARE = re.compile(r"PREPARE (\S+) AS (.*)\Z", re.S)
EXECUTE = re.compile(r"\? (\S+) \Z")
DEALLOCATE = re.compile(r"DEALLOCATE (\S*) \Z")

_I32 = struct.Struct(">i")

# Settings (control: set_setting) that shape the PREPARE reply.
DESCRIBE_PARAMS = "prepare_describe_params"
DESCRIBE_COLUMNS = "prepare_describe_columns"
STRICT = "prepare_strict"

NO_SUCH = "no such statement"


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
    if _setting(session, STRICT) and name in names:
        return sqlengine.refuse(session, st, "statement %s is already prepared" % name, knobs)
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


def execute(session, name, knobs):
    st = sqlengine.state(session)
    sql = kept(session).get(name)
    if sql is None:
        return sqlengine.refuse(session, st, NO_SUCH, knobs)
    log(session, "execute", name)
    knobs = knobs.merged(knobs_mod.from_text(sql))
    return sqlengine.run_sql(session, sql, knobs)


def deallocate(session, text):
    """DEALLOCATE name: needs no database."""
    name = DEALLOCATE.match(text).group(1)
    names = kept(session)
    log(session, "deallocate", name)
    if name not in names and _setting(session, STRICT):
        session.send(wire.error(NO_SUCH) + wire.K)
        return True
    names.pop(name, None)
    session.send(wire.K)
    return True


def dispatch(session, text, knobs):
    """None when text is no prepared-statement command, else what the
    handler returned."""
    m = PREPARE.match(text)
    if m:
        return prepare(session, m.group(1), m.group(2), knobs)
    m = EXECUTE.match(text)
    if m:
        return execute(session, m.group(1), knobs)
    return None


# ---- test controls ---------------------------------------------------------

def cmd_prepared_state(server, req):
    """A session's kept statements and its prepared-statement log."""
    s = control._session(server, req)
    with s.lock:
        entries = list(s.state.get("prepared_log", []))
    return {"statements": dict(s.state.get("prepared", {})),
            "log": [list(e) for e in entries]}


control.register("prepared_state", cmd_prepared_state)
