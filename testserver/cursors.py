"""Server cursors of a session: DECLARE, OPEN, FETCH n, CLOSE.

Column types are fixed at DECLARE. OPEN runs the query; its rows are read
lazily, batch by batch, so a million rows never sit in memory. A statement
of the session that could disturb a pending read (a write, commit, rollback,
switching database) first reads the rest of every open cursor into memory,
so each cursor keeps the rows it would have given at once.

A DECLARE of a name that is declared, an OPEN of a cursor that is open or
not declared, a FETCH of one that is not open, and a CLOSE of one that is
not declared (a second CLOSE) are violations. Only a name whose DECLARE the
server refused gets an error reply for its OPEN and CLOSE: one of the
client's calls sends its OPEN without looking at the DECLARE's answer. A
reader cursor (STC<n>_SMARTCUR) whose FETCH brought fewer rows than a full
batch must be closed before the session ends."""

import collections

import apsw

from . import command_forms
from . import knobs as knobs_mod
from . import prepared
from . import sqlengine
from . import statements
from . import synth
from . import typemap
from . import wire


class ServerCursor:
    def __init__(self, name, sql, params, columns, knobs, source=None):
        self.name = name
        self.sql = sql
        self.params = params
        self.columns = columns
        self.knobs = knobs
        self.source = source        # a synth.Synth instead of SQL
        self.opened = False
        self.it = None              # the pending SQLite rows
        self.buffer = collections.deque()
        self.error = None           # raised while reading ahead, told at the next FETCH
        self.fetches = 0
        self.sent = 0
        self.opens = 0              # attempts: '@k' of refuse=open|close counts them
        self.closes = 0
        self.reader = False         # a SELECT reader's cursor (DECLARE ... ;)
        self.last_batch = False     # a reader FETCH brought less than a full batch

    def open(self, db):
        if self.source is None:
            self.it = db.cursor().execute(self.sql, self.params)
        self.opened = True

    def rows(self):
        """The rows still to come, in order."""
        while self.buffer:
            yield self.buffer.popleft()
        if self.error is not None:
            err, self.error = self.error, None
            raise err
        if self.it is not None:
            for r in self.it:
                yield r
            self.it = None

    def materialize(self):
        if self.it is None:
            return
        try:
            for r in self.it:
                self.buffer.append(r)
        except apsw.Error as e:
            self.error = e
        self.it = None


def wts_declared(stmt):
    return [typemap.from_declared(ci.decltype) for ci in stmt.columns]


def one_query(db, sql):
    """The statement of sql when sql is one query and nothing else, else
    None. PrepareError when it does not compile."""
    stmt, rest = statements.next_statement(db, sql)
    more, _ = statements.next_statement(db, rest) if stmt else (None, "")
    if stmt is None or not stmt.columns or not stmt.readonly or more is not None:
        return None
    return stmt


def probed_types(db, stmt, params):
    """Wire types of the query's columns, those without a declared type
    told by their first values."""
    probe = db.cursor()
    wts, _ = sqlengine.wire_types(stmt.columns, probe.execute(stmt.sql, params))
    probe.close()
    return wts


def _state(session):
    return sqlengine.state(session)



def declare(session, form, knobs):
    st = _state(session)
    refused = st.refused_declares
    name, sql = form.group(1), form.group(2)
    if name in st.cursors:
        session.command_violation("DECLARE of cursor %s, which is declared already" % name)
    if form.kind == "declare_statement":
        sql = prepared.statement_text(session, sql, "a cursor over")
        knobs = knobs.merged(knobs_mod.from_text(sql))
    elif form.kind == "declare_reader":
        kept = prepared.kept(session).get(sql.strip())
        if kept is not None:
            sql = kept
            knobs = knobs.merged(knobs_mod.from_text(sql))
    result, cur = _declared(session, st, name, sql, knobs)
    if cur is None:
        refused.add(name)
        return result
    refused.discard(name)
    st.closed_cursors.discard(name)
    cur.reader = form.kind == "declare_reader"
    st.cursors[name] = cur
    reply = sqlengine.Reply(session)
    reply.add(wire.block_head(cur.columns))
    reply.finish(st, knobs)
    return True


def _declared(session, st, name, sql, knobs):
    """(None, cursor), or (the refusal's result, None)."""
    params = sqlengine.bind_values(session.params)
    source = synth.parse(sql)
    if source is not None:
        return None, ServerCursor(name, sql, params, source.columns, knobs, source)
    try:
        stmt = one_query(session.db, sql)
    except statements.PrepareError as e:
        return sqlengine.refuse(session, st, str(e), knobs), None
    if stmt is None:
        return sqlengine.refuse(session, st, "a cursor is declared for one query", knobs), None
    refusal = sqlengine.marker_mismatch(stmt.nparams, params)
    if refusal is not None:
        return sqlengine.refuse(session, st, refusal, knobs), None
    wts, _ = sqlengine.wire_types(stmt.columns, ())
    if any(w is None for w in wts_declared(stmt)):
        # Expression columns: their first values tell the types.
        try:
            wts = probed_types(session.db, stmt, params)
        except apsw.Error as e:
            return sqlengine.refuse(session, st, sqlengine.message_of(e), knobs), None
    return None, ServerCursor(name, stmt.sql, params,
                              sqlengine.columns_of(stmt.columns, wts), knobs)


def _cursor(session, st, name, what):
    """The declared cursor for an OPEN or CLOSE; None when its DECLARE was
    refused (the caller answers with an error)."""
    cur = st.cursors.get(name)
    if cur is not None:
        return cur
    if name in st.refused_declares:
        return None
    if name in st.closed_cursors:
        session.command_violation("%s of cursor %s, which is closed" % (what, name))
    session.command_violation("%s of cursor %s, which is not declared" % (what, name))


def _counted_attempt(session, st, cur, knobs, action):
    """Counts one more OPEN or CLOSE of cur: the refusal's result when the
    knobs refuse this attempt, else None."""
    k = cur.knobs.merged(knobs)
    if action == "open":
        cur.opens += 1
        attempt = cur.opens
    else:
        cur.closes += 1
        attempt = cur.closes
    if k.asks("refuse", action, attempt):
        return sqlengine.refuse(session, st, k.refusal_text(action), knobs)
    return None


def open_cursor(session, form, knobs):
    st = _state(session)
    name = form.group(1)
    cur = _cursor(session, st, name, "OPEN")
    if cur is None:
        return sqlengine.refuse(session, st, "no cursor %s" % name, knobs)
    if cur.opened:
        session.command_violation("OPEN of cursor %s, which is open already" % name)
    refused = _counted_attempt(session, st, cur, knobs, "open")
    if refused is not None:
        return refused
    try:
        cur.open(session.db)
    except apsw.Error as e:
        return sqlengine.refuse(session, st, sqlengine.message_of(e), knobs)
    sqlengine.Reply(session).finish(st, knobs)
    return True


def fetch(session, form, knobs):
    st = _state(session)
    n, name = int(form.group(1)), form.group(2)
    cur = st.cursors.get(name)
    if cur is None:
        state = "closed" if name in st.closed_cursors else "not declared"
        session.command_violation("FETCH from cursor %s, which is %s" % (name, state))
    if not cur.opened:
        session.command_violation("FETCH from cursor %s, which is not open" % name)
    cur.fetches += 1
    k = cur.knobs.merged(knobs)
    no = cur.fetches
    if k.asks("refuse", "fetch", no):
        # A refused FETCH brings no batch: the reader keeps its cursor open
        # and closes it when it is released.
        return sqlengine.refuse(session, st, k.refusal_text("fetch"), knobs)
    if cur.reader and form.kind == "fetch_reader":
        # Unless a full batch comes, the client closes the cursor next.
        cur.last_batch = True
    reply = sqlengine.Reply(session, flush_at=0)      # one send per batch
    if cur.source is not None:
        data, sent = cur.source.take(n)
        reply.add(cur.source.block_head())
        reply.add(data)
        failed = False
    else:
        sent, failed = sqlengine.send_block(reply, cur.columns, cur.rows(), k, no, limit=n,
                                            start=cur.sent)
        cur.sent += sent
        if failed:
            # The rows after a failure are not sent: the cursor is used up.
            cur.it = None
            cur.buffer.clear()
        if reply.closed:
            return False
    if sent == command_forms.BATCH_ROWS and not failed:
        cur.last_batch = False
    reply.finish(st, cur.knobs.at_fetch(no).merged(knobs), no)
    return True


def close_cursor(session, form, knobs):
    st = _state(session)
    name = form.group(1)
    cur = _cursor(session, st, name, "CLOSE")
    if cur is None:
        return sqlengine.refuse(session, st, "no cursor %s" % name, knobs)
    refused = _counted_attempt(session, st, cur, knobs, "close")
    if refused is not None:
        return refused
    del st.cursors[cur.name]
    st.closed_cursors.add(cur.name)
    cur.it = None
    sqlengine.Reply(session).finish(st, knobs)
    return True


def end_session(session):
    """The session is over: its cursors go. A reader cursor that had its
    last batch but was never closed is a violation, unless the session did
    not end by the client's close (a fault, a violation, the server's stop)."""
    st = session.state.get("sql")
    if st is None:
        return
    names = sorted(st.cursors)
    with session.lock:
        session.left_at_end = names
    if session.end in ("eof", "reset") and not session.violated:
        for name in names:
            if st.cursors[name].reader and st.cursors[name].last_batch:
                session.violation("reader cursor %s had its last batch but was never closed"
                                  % name)
    st.cursors.clear()


# The cursor command forms and their handlers.
HANDLERS = {"declare_reader": declare, "declare_named": declare, "declare_statement": declare,
            "open": open_cursor, "fetch_reader": fetch, "fetch_named": fetch,
            "fetch_head": fetch, "close": close_cursor}


def dispatch(session, form, knobs):
    return HANDLERS[form.kind](session, form, knobs)
