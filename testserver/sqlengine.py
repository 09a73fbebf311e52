"""SQL on the session's SQLite connection, answered with the reply kinds:
'A' blocks for result sets, 'I' per inserted row, 'U' / 'D' counts, nothing
for DDL, 'E' for errors, and 'K' at the end. Transactions follow the login's
auto_commit and the fixed commands the client sends."""

import itertools
import os
import re
import struct

import apsw

from . import knobs as knobs_mod
from . import lobs
from . import statements
from . import synth
from . import typemap
from . import wire

_I32 = struct.Struct(">i")
FIRST_WORD = re.compile(r"(?:\s+|--[^\n]*(?:\n|\Z)|/\*.*?\*/)*(\w+)", re.S)
CHUNK_ROWS = 1000
INFER_ROWS = 1000
PORTION_ROWS = 200      # a 200-row reader asks for more with one '.' per block
VERSION_TEXT = "zqdb test server 1.0"


class SqlState:
    """What a session keeps between commands."""

    def __init__(self, session):
        self.session = session
        self.ready = False
        self.auto_commit = session.login.get("auto_commit", "on") != "off"
        self.queued = []            # messages the SQL functions asked for
        self.events = []            # (op, table, rowid) from the update hook
        self.cursors = {}           # name -> cursors.ServerCursor
        self.refused_declares = set()   # names whose DECLARE was answered with an error
        self.closed_cursors = set()     # names closed and not declared again
        self.leftover = []          # fixed commands that came with parameters


def state(session):
    st = session.state.get("sql")
    if st is None:
        st = session.state["sql"] = SqlState(session)
    if not st.ready and session.db is not None:
        _setup(session, st)
    return st


def _setup(session, st):
    db = session.db
    # Readers then never block writers of other sessions (open cursors read
    # lazily). The mode stays with the file: only its first session sets it.
    try:
        mode = db.cursor().execute("PRAGMA journal_mode").fetchall()[0][0]
        if mode.lower() != "wal":
            db.cursor().execute("PRAGMA journal_mode=WAL")
    except apsw.Error:
        pass        # another session holds the file now; a later one sets it
    db.cursor().execute(
        "CREATE TEMP TABLE IF NOT EXISTS dual(dummy VARCHAR(1));"
        "INSERT INTO temp.dual SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM temp.dual)")

    def queue(kind):
        def f(text):
            st.queued.append(wire.text_message(kind, "" if text is None else str(text)))
            return None
        return f
    db.createscalarfunction("tsrv_warn", queue(b"W"), 1)
    db.createscalarfunction("tsrv_msg", queue(b"M"), 1)
    db.createscalarfunction("tsrv_err", queue(b"E"), 1)

    def hook(op, dbname, table, rowid):
        st.events.append((op, table, rowid))
    db.setupdatehook(hook)
    st.ready = True


def message_of(exc):
    """SQLite's own message, without the binding's class prefix."""
    text = str(exc)
    m = re.match(r"\w+Error: (.*)\Z", text, re.S)
    return m.group(1) if m else text


def bind_values(params):
    """The frame's parameters (a params.ParamBlock, or None) for SQLite: a
    tuple in order, or a dict by name when the client sent names."""
    return () if params is None else params.bind_args(0)


def _slice(bind, used, n):
    if isinstance(bind, dict):
        return bind
    return bind[used:used + n]


def marker_mismatch(markers, bind):
    """Refusal text when positional values do not match the markers."""
    if isinstance(bind, dict) or len(bind) == markers or (not bind and markers):
        return None
    return "%d values for %d parameter markers" % (len(bind), markers)


class Reply:
    """One reply, sent in pieces of about flush_at bytes (0: all at once).
    Pieces are joined once, at the send: big batches are not copied twice."""

    def __init__(self, session, flush_at=1 << 20):
        self.session = session
        self.parts = []
        self.size = 0
        self.flush_at = flush_at
        self.closed = False

    def add(self, data):
        self.parts.append(data)
        self.size += len(data)
        if self.flush_at and self.size >= self.flush_at:
            self.flush()

    def flush(self):
        if self.parts:
            data = self.parts[0] if len(self.parts) == 1 else b"".join(self.parts)
            self.parts = []
            self.size = 0
            self.session.send(data)

    def cut(self, data):
        """A fault: these bytes, then the connection closes mid-reply."""
        self.parts.append(data)
        self.flush()
        self.session.close()
        self.closed = True

    def finish(self, st, knobs, fetch_no=None):
        if st is not None:
            self.parts.extend(st.queued)
            st.queued.clear()
        for name, kind in (("warn", b"W"), ("msg", b"M"), ("err", b"E")):
            text = knobs.get(name, fetch_no) if knobs else None
            if text is not None:
                self.parts.append(wire.text_message(kind, "" if text is True else text))
        self.parts.append(wire.K)
        self.flush()


def refuse(session, st, text, knobs):
    """A reply of one error text for a command that is refused; True (the
    session goes on)."""
    reply = Reply(session)
    reply.add(wire.error(text))
    reply.finish(st, knobs)
    return True


# ---- result blocks -------------------------------------------------------

def wire_types(infos, rows_iter):
    """Wire types of the columns, and the rows looked at to infer the types of
    columns without a declared one (they must still be sent)."""
    wts = [typemap.from_declared(ci.decltype) for ci in infos]
    seen = []
    missing = [i for i, w in enumerate(wts) if w is None]
    if missing:
        for r in rows_iter:
            seen.append(r)
            for i in list(missing):
                if r[i] is not None:
                    wts[i] = typemap.from_value(r[i])
                    missing.remove(i)
            if not missing or len(seen) >= INFER_ROWS:
                break
        for i in missing:
            wts[i] = typemap.for_wire(30, -1)
    return wts, seen


def columns_of(infos, wts):
    return lobs.descriptor_columns([wire.Column(ci.wire_name(), wt, 1 if ci.notnull else 0)
                                    for ci, wt in zip(infos, wts)])


def _split(value, n):
    parts = str(value).split(":", n - 1)
    if len(parts) != n:
        raise knobs_mod.KnobError("knob value %r wants %d parts" % (value, n))
    return parts


def _id_maker(rowids):
    if rowids is True or not str(rowids).isdigit():
        return None
    width = int(rowids)
    return lambda pos: str(pos).zfill(width)


def _first_row_fault(reply, columns, row, rowids, ids, pos, close, bad):
    """Cuts the first row: close=row|string, bad=vallen|rowidlen."""
    field, value = bad if bad else (None, None)
    if field == "rowidlen":
        reply.cut(b"*" + _I32.pack(value))
        return
    head = b"R" if not rowids else b"*" + wire.row_id(str(pos if ids is None else ids(pos)))
    pieces = [wire.NULL if v is None else c.wtype.encode(v) for c, v in zip(columns, row)]
    long_cols = [i for i, (c, v) in enumerate(zip(columns, row))
                 if v is not None and not c.wtype.fixed]
    if field == "vallen":
        i = long_cols[0] if long_cols else 0
        reply.cut(head + b"".join(pieces[:i]) + _I32.pack(value))
        return
    data = head + b"".join(pieces)
    if close == "string" and long_cols:
        i = long_cols[0]
        at = len(head) + sum(len(p) for p in pieces[:i]) + 4 + (len(pieces[i]) - 4) // 2
    else:
        at = max(1, len(data) // 2)
    reply.cut(data[:at])


def send_block(reply, columns, rows, knobs, fetch_no=None, limit=None, start=0):
    """An 'A' block with the rows (at most limit). Faults of the knobs apply.
    start: rows of the same result sent before (row ids go on from there).
    Returns (rows sent, failed); reply.closed tells of a cut."""
    k = knobs or knobs_mod.Knobs()
    wide = k.get("wide", fetch_no)
    if wide:
        columns = [wire.Column("c%d" % i, typemap.for_wire(5, 4)) for i in range(int(wide))]
        rows = [tuple(range(int(wide)))]
    if limit is not None:
        rows = itertools.islice(rows, limit)
    bad = k.get("bad", fetch_no)
    if bad:
        field, value = _split(bad, 2)
        bad = (field, int(value))
    head = wire.block_head(columns)
    if bad and bad[0] == "ncols":
        reply.cut(b"A" + _I32.pack(bad[1]))
        return 0, True
    if bad and bad[0] == "namelen":
        reply.cut(head[:5] + _I32.pack(bad[1]))
        return 0, True
    close = k.get("close", fetch_no)
    if close == "desc":
        reply.cut(head[:5 + (len(head) - 5) // 2])
        return 0, True
    reply.add(head)

    rowids = k.get("rowids", fetch_no)
    fixed_len = k.get("fixed_len", fetch_no)
    encoder = wire.RowEncoder(columns, None if fixed_len is None else int(fixed_len),
                              rowids is not None)
    ids = _id_maker(rowids) if rowids is not None else None
    it = iter(rows)
    if close in ("row", "string") or (bad and bad[0] in ("vallen", "rowidlen")):
        first = next(it, None)
        if first is None:
            reply.cut(b"")
            return 0, True
        try:
            _first_row_fault(reply, columns, first, rowids, ids, start + 1, close, bad)
        except typemap.ConvertError as e:
            reply.cut(wire.text_message(b"E", "value cannot be sent: %s" % e))
        return 0, True

    inrow = k.get("inrow", fetch_no)
    inrow_at = None
    if inrow:
        kind, after, text = _split(inrow, 3)
        inrow_at = int(after)
        inrow_msg = wire.text_message(kind.encode(), text)

    count = 0
    failure = None
    buf = []

    def emit(chunk):
        nonlocal count, failure, inrow_at
        pieces, err = encoder.encode(chunk, start + count, ids)
        n = len(pieces)
        if inrow_at is not None and count <= inrow_at <= count + n:
            pieces.insert(inrow_at - count, inrow_msg)
            inrow_at = None
        count += n
        reply.add(b"".join(pieces))
        if err is not None:
            failure = "value cannot be sent: %s" % err

    try:
        for r in it:
            buf.append(r)
            if len(buf) == CHUNK_ROWS:
                emit(buf)
                buf = []
                if failure:
                    break
    except apsw.Error as e:
        failure = message_of(e)
    if buf and not failure:
        emit(buf)
    if count >= PORTION_ROWS:
        reply.session.continuations += 1
    if inrow_at is not None:
        reply.add(inrow_msg)
    if failure:
        reply.add(wire.text_message(b"E", failure))
    if k.has("two_blocks", fetch_no):
        extra_col = wire.Column("extra", typemap.for_wire(30, -1))
        reply.add(wire.block_head([extra_col]) + b"R" + wire.string("x"))
    extra = k.get("extra", fetch_no)
    if extra:
        kind, n = _split(extra, 2)
        if kind == "I":
            reply.add(wire.insert_id(n))
        else:
            reply.add(wire.count_message(kind.encode(), int(n)))
    return count, failure is not None


# ---- statements ----------------------------------------------------------

def materialize_cursors(st):
    for c in list(st.cursors.values()):
        c.materialize()


def begin_if_needed(session, st):
    if not st.auto_commit and session.db.getautocommit():
        session.db.cursor().execute("BEGIN")


def _insert_ids(st, stmt_sql):
    m = re.match(r"(?:\s+|--[^\n]*(?:\n|\Z)|/\*.*?\*/)*(?:INSERT|REPLACE)\b.*?\bINTO\s+"
                 r"(?:\"([^\"]+)\"|(?:\w+\.)?(\w+))", stmt_sql, re.I | re.S)
    target = (m.group(1) or m.group(2)).lower() if m else None
    return [rowid for op, table, rowid in st.events
            if op == apsw.SQLITE_INSERT and (target is None or table.lower() == target)]


def _dml_reply(session, st, stmt, reply, knobs):
    word = (FIRST_WORD.match(stmt.sql) or [None, ""])[1].upper()
    ops = {op for op, _, _ in st.events}
    if word in ("INSERT", "REPLACE") or (word == "WITH" and apsw.SQLITE_INSERT in ops):
        ids = _insert_ids(st, stmt.sql)
        bad = knobs.get("bad")
        if bad and ids and _split(bad, 2)[0] == "idlen":
            reply.cut(b"I" + _I32.pack(int(_split(bad, 2)[1])))
            return
        mode = knobs.get("iid")
        if mode == "single":
            ids = ids[-1:]
        for rowid in ids:
            text = str(rowid)
            if mode not in (None, True, "single"):
                text = text.zfill(int(mode))
            reply.add(wire.insert_id(text))
        return
    n = knobs.get("count")
    if word == "UPDATE" or (word == "WITH" and apsw.SQLITE_UPDATE in ops):
        reply.add(wire.count_message(b"U", session.db.changes() if n is None else int(n)))
    elif word == "DELETE" or (word == "WITH" and apsw.SQLITE_DELETE in ops):
        reply.add(wire.count_message(b"D", session.db.changes() if n is None else int(n)))


def _run_statement(session, st, stmt, bind, reply, knobs):
    """False when the reply must stop here (an error or a cut)."""
    db = session.db
    try:
        if not stmt.readonly:
            materialize_cursors(st)
            begin_if_needed(session, st)
        st.events.clear()
        cur = db.cursor()
        if stmt.columns:
            it = cur.execute(stmt.sql, bind)
            wts, seen = wire_types(stmt.columns, it)
            cols = columns_of(stmt.columns, wts)
        else:
            cur.execute(stmt.sql, bind)
            _dml_reply(session, st, stmt, reply, knobs)
            return not reply.closed
    except (apsw.Error, typemap.ConvertError) as e:
        reply.add(wire.error(message_of(e)))
        return False
    _, failed = send_block(reply, cols, itertools.chain(seen, it), knobs)
    return not failed and not reply.closed


def _count_markers(session, text, bind):
    """Refusal text when the values do not match the markers of the whole
    text; None when they do (or the text does not compile: that error comes
    from running it)."""
    if not bind or isinstance(bind, dict):
        return None
    markers, rest = 0, text
    try:
        while True:
            stmt, rest = statements.next_statement(session.db, rest)
            if stmt is None:
                break
            markers += stmt.nparams
    except statements.PrepareError:
        return None
    return marker_mismatch(markers, bind)


def run_sql(session, text, knobs):
    """A statement text (one or more statements): the whole reply.
    False when the session must end (a fault closed it)."""
    st = state(session)
    reply = Reply(session)
    source = synth.parse(text)
    if source is not None:
        reply.add(source.block_head())
        for data in source.chunks(source.rows):
            reply.add(data)
        if source.rows >= PORTION_ROWS:
            session.continuations += 1
        reply.finish(st, knobs)
        return True
    bind = bind_values(session.params)
    refusal = _count_markers(session, text, bind)
    if refusal is not None:
        reply.add(wire.error(refusal))
        reply.finish(st, knobs)
        return True
    used = 0
    rest = text
    while True:
        try:
            stmt, rest = statements.next_statement(session.db, rest)
        except statements.PrepareError as e:
            reply.add(wire.error(str(e)))
            break
        if stmt is None:
            break
        args = _slice(bind, used, stmt.nparams)
        used += stmt.nparams
        if not _run_statement(session, st, stmt, args, reply, knobs):
            break
    if reply.closed:
        return False
    reply.finish(st, knobs)
    return True


# ---- fixed commands --------------------------------------------------------

def _simple(session, st, knobs, action):
    reply = Reply(session)
    try:
        action()
    except apsw.Error as e:
        reply.add(wire.error(message_of(e)))
    reply.finish(st, knobs)
    return True


def transaction(session, word, knobs):
    """'commit', 'rollback' or 'begin'. Without a transaction, commit and
    rollback have nothing to do; begin inside one keeps it."""
    st = state(session)
    db = session.db

    def act():
        in_txn = not db.getautocommit()
        if word == "begin":
            if not in_txn:
                db.cursor().execute("BEGIN")
        elif in_txn:
            materialize_cursors(st)
            db.cursor().execute("COMMIT" if word == "commit" else "ROLLBACK")
    return _simple(session, st, knobs, act)


def set_auto_commit(session, on, knobs):
    st = state(session)

    def act():
        if on and not session.db.getautocommit():
            materialize_cursors(st)
            session.db.cursor().execute("COMMIT")
        st.auto_commit = on
    return _simple(session, st, knobs, act)


def use_database(session, name, knobs):
    from . import login
    st = state(session)
    reply = Reply(session)
    path = os.path.join(session.server.data_dir, name + ".db")
    if not login.DB_NAME.match(name) or not os.path.exists(path):
        reply.add(wire.error("unknown database %s" % name))
        reply.finish(st, knobs)
        return True
    materialize_cursors(st)
    old = session.db
    try:
        login.open_db(session, name)
    except Exception as e:
        session.db = old
        reply.add(wire.error("cannot open database %s: %s" % (name, e)))
        reply.finish(st, knobs)
        return True
    try:
        old.close()             # an open transaction of the old database ends with it
    except apsw.Error:
        pass
    st.ready = False
    state(session)
    reply.finish(st, knobs)
    return True


def show_version(session, knobs):
    st = state(session)
    reply = Reply(session)
    col = wire.Column("version", typemap.for_wire(30, -1))
    send_block(reply, [col], [(VERSION_TEXT,)], knobs)
    reply.finish(st, knobs)
    return True
