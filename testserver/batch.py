"""A batch: one statement run for every row of a decoded batch block (a
text of more than one statement is refused).

A statement that changes data runs with executemany and is answered with one
'U' message carrying the rows changed; a query is answered with its result
block for the first row, which the client refuses as a batch of a SELECT."""

import apsw

from . import sqlengine
from . import statements
from . import typemap
from . import wire


def run_batch(session, text, knobs):
    """The whole reply to a batch frame. False when the session must end."""
    st = sqlengine.state(session)
    reply = sqlengine.Reply(session)
    block = session.params
    try:
        stmt, rest = statements.next_statement(session.db, text)
        more = statements.next_statement(session.db, rest)[0] if stmt is not None else None
    except statements.PrepareError as e:
        reply.add(wire.error(str(e)))
        reply.finish(st, knobs)
        return True
    if stmt is None or more is not None:
        reply.add(wire.error("a batch runs one statement"))
        reply.finish(st, knobs)
        return True
    rows = block.all_bind_args()
    if stmt.columns:
        args = rows[0] if rows else ()
        sqlengine._run_statement(session, st, stmt, args, reply, knobs)
    else:
        db = session.db
        try:
            sqlengine.materialize_cursors(st)
            sqlengine.begin_if_needed(session, st)
            before = db.totalchanges()
            if rows:
                # One transaction (or savepoint) for all rows, not one per row.
                with db:
                    db.cursor().executemany(stmt.sql, rows)
            reply.add(wire.count_message(b"U", db.totalchanges() - before))
        except (apsw.Error, typemap.ConvertError) as e:
            reply.add(wire.error(sqlengine.message_of(e)))
    if reply.closed:
        return False
    reply.finish(st, knobs)
    return True
