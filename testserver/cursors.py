"""Server cursors of a session: DECLARE, OPEN, FETCH n, CLOSE.

Column types are fixed at DECLARE. OPEN runs the query; its rows are read
lazily, batch by batch, so a million rows never sit in memory. A statement
of the session that could disturb a pending read (a write, commit, rollback,
switching database) first reads the rest of every open cursor into memory,
so each cursor keeps the rows it would have given at once."""

import collections
import re

import apsw

from . import knobs as knobs_mod
from . import sqlengine
from . import statements
from . import synth
from . import typemap
from . import wire

DECLARE = re.compile(r"\s*DECLARE\s+(\S+)\s+CURSOR\s+FOR\s+(.*?)[\s;]*\Z", re.I | re.S)
OPEN = re.compile(r"\s*OPEN\s+(\S+?)\s*;?\s*\Z", re.I | re.S)
FETCH = re.compile(r"\s*FETCH\s+(\d+)\s+FROM\s+(\S+?)\s*;?\s*\Z", re.I | re.S)
CLOSE = re.compile(r"\s*CLOSE\s+(\S+?)\s*;?\s*\Z", re.I | re.S)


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


def declare(session, m, knobs):
    st = _state(session)
    name, sql = m.group(1), m.group(2)
    if name in st.cursors:
        return sqlengine.refuse(session, st, "cursor %s is already declared" % name, knobs)
    prepared = session.state.get("prepared", {}).get(sql.strip())
    if isinstance(prepared, str):
        sql = prepared
        knobs = knobs.merged(knobs_mod.from_text(sql))
    reply = sqlengine.Reply(session)
    params = sqlengine.bind_values(session.params)
    source = synth.parse(sql)
    if source is not None:
        cur = ServerCursor(name, sql, params, source.columns, knobs, source)
    else:
        try:
            stmt = one_query(session.db, sql)
        except statements.PrepareError as e:
            return sqlengine.refuse(session, st, str(e), knobs)
        if stmt is None:
            return sqlengine.refuse(session, st, "a cursor is declared for one query", knobs)
        wts, _ = sqlengine.wire_types(stmt.columns, ())
        if any(w is None for w in wts_declared(stmt)):
            # Expression columns: their first values tell the types.
            try:
                wts = probed_types(session.db, stmt, params)
            except apsw.Error as e:
                return sqlengine.refuse(session, st, sqlengine.message_of(e), knobs)
        cur = ServerCursor(name, stmt.sql, params, sqlengine.columns_of(stmt.columns, wts), knobs)
    st.cursors[name] = cur
    reply.add(wire.block_head(cur.columns))
    reply.finish(st, knobs)
    return True


def _counted_attempt(session, st, name, knobs, action):
    """The cursor for an OPEN or CLOSE, counted as one more attempt of that
    action: (cursor, None), or (None, the refusal's result) when there is no
    such cursor or the knobs refuse this attempt."""
    cur = st.cursors.get(name)
    if cur is None:
        return None, sqlengine.refuse(session, st, "no cursor %s" % name, knobs)
    k = cur.knobs.merged(knobs)
    if action == "open":
        cur.opens += 1
        attempt = cur.opens
    else:
        cur.closes += 1
        attempt = cur.closes
    if k.asks("refuse", action, attempt):
        return None, sqlengine.refuse(session, st, k.refusal_text(action), knobs)
    return cur, None


def open_cursor(session, m, knobs):
    st = _state(session)
    cur, refused = _counted_attempt(session, st, m.group(1), knobs, "open")
    if cur is None:
        return refused
    if cur.opened:
        return sqlengine.refuse(session, st, "cursor %s is already open" % cur.name, knobs)
    try:
        cur.open(session.db)
    except apsw.Error as e:
        return sqlengine.refuse(session, st, sqlengine.message_of(e), knobs)
    sqlengine.Reply(session).finish(st, knobs)
    return True


def fetch(session, m, knobs):
    st = _state(session)
    n, name = int(m.group(1)), m.group(2)
    cur = st.cursors.get(name)
    if cur is None:
        return sqlengine.refuse(session, st, "no cursor %s" % name, knobs)
    if not cur.opened:
        return sqlengine.refuse(session, st, "cursor %s is not open" % name, knobs)
    cur.fetches += 1
    k = cur.knobs.merged(knobs)
    no = cur.fetches
    if k.asks("refuse", "fetch", no):
        return sqlengine.refuse(session, st, k.refusal_text("fetch"), knobs)
    reply = sqlengine.Reply(session, flush_at=0)      # one send per batch
    if cur.source is not None:
        data, _ = cur.source.take(n)
        reply.add(cur.source.block_head())
        reply.add(data)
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
    reply.finish(st, cur.knobs.at_fetch(no).merged(knobs), no)
    return True


def close_cursor(session, m, knobs):
    st = _state(session)
    cur, refused = _counted_attempt(session, st, m.group(1), knobs, "close")
    if cur is None:
        return refused
    del st.cursors[cur.name]
    cur.it = None
    sqlengine.Reply(session).finish(st, knobs)
    return True


def free_all(session):
    st = session.state.get("sql")
    if st is not None:
        st.cursors.clear()


def dispatch(session, text, knobs):
    """None when text is no cursor command, else what the handler returned."""
    for rx, f in ((DECLARE, declare), (OPEN, open_cursor), (FETCH, fetch), (CLOSE, close_cursor)):
        m = rx.match(text)
        if m:
            return f(session, m, knobs)
    return None
