"""Stored procedures and functions on SQLite, which has neither.

Routines are defined in SQL and kept in the catalogue table tsrv_routines of
the session's database:

    CREATE [OR REPLACE] PROCEDURE name(p1 IN type, p2 OUT type, p3 IN OUT type)
        [SEND DECLARED] AS [<sql>] [RESULT <select>]... [OPEN <param> FOR <select>]...
    CREATE [OR REPLACE] FUNCTION name(a type, ...) RETURN type AS <sql> ...
    DROP PROCEDURE name / DROP FUNCTION name

The mode may also come first (IN a BIGINT); INOUT is IN OUT. The body runs
with every parameter bound by name (:p1; OUT parameters bound NULL). The
first row its statements give feeds the OUT and IN OUT parameters in
declaration order; a function's return value is that row's first column and
its OUT parameters take the columns after it. RESULT sends a result set,
OPEN a REFCURSOR parameter: its query becomes a server cursor whose
generated name is the parameter's value, fetched with FETCH n FROM name.
RESULT and OPEN ... FOR are clause words wherever they stand outside quotes
and parentheses, so a body cannot use them as names.

A call is "execute name", "execute name(?,...);", "EXEC name(...)": '?' i is
block entry i, missing entries are NULL, and the directions come from the
block. Each OUT or IN OUT entry is answered with 'P' index, wire type, size
and value: by default in the entry's own wire type from the block (so that
it fits the client's buffer; 1008 answers the cursor name as text 30), with
SEND DECLARED in the parameter's declared type. A DATETIME value in 'P'
carries microseconds; a function's return value comes as 'O' in the declared
type, a DATETIME in milliseconds, a NULL as 'O' 30 with size 0. Order: the
'P' messages, the 'O', the result sets, then 'K'."""

import itertools
import re
import struct

import apsw

from . import cursors
from . import sqlengine
from . import statements
from . import typemap
from . import wire

_I32 = struct.Struct(">i")
CATALOGUE = "tsrv_routines"
REFCURSOR = "REFCURSOR"
WIRE_TEXT = 30
WIRE_REFCURSOR = 1008
MAX_CURSOR_NAME = 63

CREATE = re.compile(r"\s*CREATE\s+(OR\s+REPLACE\s+)?(PROCEDURE|FUNCTION)\s+(\w+)\s*\(", re.I)
DROP = re.compile(r"\s*DROP\s+(PROCEDURE|FUNCTION)\s+(\w+)\s*;?\s*\Z", re.I)
CALL = re.compile(r"\s*EXEC(?:UTE)?\s+(\w+)\s*(?:\(([^()]*)\)?)?\s*;?\s*\Z", re.I | re.S)
_RETURN = re.compile(r"\s*RETURNS?\s+", re.I)
_SEND_DECLARED = re.compile(r"\s*SEND\s+DECLARED\b", re.I)
_AS = re.compile(r"\s*AS\b", re.I)
_OPEN_HEAD = re.compile(r"OPEN\s+(\w+)\s+FOR\b", re.I)
_MODES = {"IN": (True, False), "OUT": (False, True), "INOUT": (True, True)}


class RoutineError(Exception):
    pass


class Param:
    def __init__(self, name, mode_in, mode_out, decl):
        self.name = name
        self.mode_in = mode_in
        self.mode_out = mode_out
        self.decl = decl                 # declared type text, or REFCURSOR
        self.refcursor = decl.upper() == REFCURSOR
        self.wtype = None if self.refcursor else typemap.from_declared(decl)
        if not self.refcursor and self.wtype is None:
            raise RoutineError("unknown parameter type %s" % decl)


class Routine:
    def __init__(self, kind, name, params, returns, declared, body, results, opens):
        self.kind = kind                 # "PROCEDURE" | "FUNCTION"
        self.name = name
        self.params = params
        self.returns = returns           # WireType of a function's value
        self.declared = declared         # 'P' in the declared types
        self.body = body                 # SQL run first, or ""
        self.results = results           # [select], sent as 'A' blocks
        self.opens = opens               # [(param name, select)]


# ---- parsing ------------------------------------------------------------

def _closing_paren(text, start):
    """Index of the ')' that closes the '(' before start."""
    depth = 1
    i = start
    while i < len(text):
        c = text[i]
        if c in "'\"":
            j = text.find(c, i + 1)
            if j < 0:
                break
            i = j
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    raise RoutineError("parameter list is not closed")


def _top_level_splits(text, sep=","):
    parts, depth, cur, i = [], 0, [], 0
    while i < len(text):
        c = text[i]
        if c in "'\"":
            j = text.find(c, i + 1)
            j = len(text) - 1 if j < 0 else j
            cur.append(text[i:j + 1])
            i = j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == sep and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    parts.append("".join(cur))
    return parts


def _param(text):
    words = text.split()
    if len(words) < 2:
        raise RoutineError("parameter %r wants a name and a type" % text.strip())
    up = [w.upper() for w in words]
    if up[0] in ("IN", "OUT", "INOUT"):
        # IN a BIGINT, IN OUT a BIGINT
        if up[0] == "IN" and up[1] == "OUT":
            mode, rest = "INOUT", words[2:]
        else:
            mode, rest = up[0], words[1:]
        name, decl = rest[0], rest[1:]
    else:
        name, rest, urest = words[0], words[1:], up[1:]
        if urest[:2] == ["IN", "OUT"]:
            mode, decl = "INOUT", rest[2:]
        elif urest and urest[0] in _MODES:
            mode, decl = urest[0], rest[1:]
        else:
            mode, decl = "IN", rest
    if not decl or not re.match(r"\w+\Z", name):
        raise RoutineError("parameter %r wants a name and a type" % text.strip())
    mode_in, mode_out = _MODES[mode]
    return Param(name, mode_in, mode_out, " ".join(decl))


def _clause_starts(body):
    """(position, kind, match) of the RESULT and OPEN ... FOR words outside
    quotes and parentheses."""
    out, depth, i = [], 0, 0
    while i < len(body):
        c = body[i]
        if c in "'\"":
            j = body.find(c, i + 1)
            i = len(body) if j < 0 else j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and (c.isalpha()) and (i == 0 or not (body[i - 1].isalnum() or body[i - 1] == "_")):
            m = re.match(r"RESULT\b", body[i:], re.I)
            if m:
                out.append((i, "RESULT", m))
            m = _OPEN_HEAD.match(body, i)
            if m:
                out.append((i, "OPEN", m))
        i += 1
    return out


def parse_create(text):
    m = CREATE.match(text)
    kind, name = m.group(2).upper(), m.group(3)
    close = _closing_paren(text, m.end())
    plist = text[m.end():close]
    params = [_param(p) for p in _top_level_splits(plist) if p.strip()] if plist.strip() else []
    names = [p.name.lower() for p in params]
    if len(set(names)) != len(names):
        raise RoutineError("a parameter name repeats")
    rest = text[close + 1:]
    returns = None
    if kind == "FUNCTION":
        r = _RETURN.match(rest)
        if not r:
            raise RoutineError("a function wants RETURN type")
        a = re.search(r"\s(SEND\s+DECLARED|AS)\b", rest[r.end():], re.I)
        if not a:
            raise RoutineError("a routine wants AS")
        decl = rest[r.end():r.end() + a.start()].strip()
        returns = typemap.from_declared(decl)
        if returns is None:
            raise RoutineError("unknown return type %s" % decl)
        rest = rest[r.end() + a.start():]
    declared = False
    d = _SEND_DECLARED.match(rest)
    if d:
        declared = True
        rest = rest[d.end():]
    a = _AS.match(rest)
    if not a:
        raise RoutineError("a routine wants AS")
    body = rest[a.end():]
    starts = _clause_starts(body)
    first = starts[0][0] if starts else len(body)
    head_sql = body[:first].strip().rstrip(";").strip()
    results, opens = [], []
    by_name = {p.name.lower(): p for p in params}
    for n, (pos, ckind, cm) in enumerate(starts):
        end = starts[n + 1][0] if n + 1 < len(starts) else len(body)
        sql = body[pos + cm.end() - cm.start():end].strip().rstrip(";").strip()
        if not sql:
            raise RoutineError("%s wants a query" % ckind)
        if ckind == "RESULT":
            results.append(sql)
        else:
            p = by_name.get(cm.group(1).lower())
            if p is None or not p.refcursor or not p.mode_out:
                raise RoutineError("OPEN %s: not an OUT REFCURSOR parameter" % cm.group(1))
            opens.append((p.name, sql))
    return Routine(kind, name, params, returns, declared, head_sql, results, opens)


# ---- the catalogue --------------------------------------------------------

def _has_catalogue(db):
    return any(db.cursor().execute(
        "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", (CATALOGUE,)))


def lookup(db, name):
    if not _has_catalogue(db):
        return None
    for (source,) in db.cursor().execute(
            "SELECT source FROM %s WHERE name = ? COLLATE NOCASE" % CATALOGUE, (name,)):
        return parse_create(source)
    return None


def _create(session, st, text, knobs):
    reply = sqlengine.Reply(session)
    db = session.db
    try:
        routine = parse_create(text)
        sqlengine.materialize_cursors(st)
        sqlengine.begin_if_needed(session, st)
        db.cursor().execute("CREATE TABLE IF NOT EXISTS %s(name TEXT PRIMARY KEY COLLATE NOCASE,"
                            " kind TEXT, source TEXT)" % CATALOGUE)
        exists = lookup(db, routine.name) is not None
        if exists and not CREATE.match(text).group(1):
            raise RoutineError("routine %s already exists" % routine.name)
        db.cursor().execute("INSERT OR REPLACE INTO %s VALUES(?, ?, ?)" % CATALOGUE,
                            (routine.name, routine.kind, text.strip().rstrip(";")))
    except (RoutineError, apsw.Error) as e:
        reply.add(wire.error(sqlengine.message_of(e)))
    reply.finish(st, knobs)
    return True


def _drop(session, st, m, knobs):
    reply = sqlengine.Reply(session)
    db = session.db
    try:
        routine = lookup(db, m.group(2))
        if routine is None or routine.kind != m.group(1).upper():
            raise RoutineError("no %s %s" % (m.group(1).lower(), m.group(2)))
        sqlengine.materialize_cursors(st)
        sqlengine.begin_if_needed(session, st)
        db.cursor().execute("DELETE FROM %s WHERE name = ? COLLATE NOCASE" % CATALOGUE,
                            (m.group(2),))
    except (RoutineError, apsw.Error) as e:
        reply.add(wire.error(sqlengine.message_of(e)))
    reply.finish(st, knobs)
    return True


# ---- values ---------------------------------------------------------------

def _datetime_us(v):
    if isinstance(v, bool):
        raise typemap.ConvertError("%r is not a date-time" % v)
    if isinstance(v, int):
        return v * 1000                  # stored in wire units: milliseconds
    if isinstance(v, float) and v.is_integer():
        return int(v) * 1000
    return typemap._datetime_us(typemap._text(v))[0]


def value_bytes(wire_type, v, out_param):
    """int32 size + value bytes of a non-NULL value in a wire type."""
    if wire_type == 13 and out_param:
        return _I32.pack(8) + struct.pack(">q", _datetime_us(v))
    if wire_type == WIRE_REFCURSOR:
        wire_type = WIRE_TEXT
    data = typemap.for_wire(wire_type, -1).encode(v)
    if data == typemap.EMPTY_TEXT:
        return _I32.pack(0)              # no empty text apart from NULL here
    return data


def out_message(index, wire_type, v):
    if wire_type == WIRE_REFCURSOR:
        wire_type = WIRE_TEXT
    if v is None:
        return b"P" + struct.pack(">iii", index, wire_type, 0)
    return b"P" + struct.pack(">ii", index, wire_type) + value_bytes(wire_type, v, True)


def return_message(wtype, v):
    if v is None:
        return b"O" + struct.pack(">ii", WIRE_TEXT, 0)
    return b"O" + _I32.pack(wtype.wire) + value_bytes(wtype.wire, v, False)


# ---- calls ----------------------------------------------------------------

def _sqlite_value(v):
    return int(v) if isinstance(v, bool) else v


def _cursor_name(st):
    st.refcursor_count = getattr(st, "refcursor_count", 0) + 1
    name = "TSRV_REFCUR_%d" % st.refcursor_count
    return name[:MAX_CURSOR_NAME]


def _open_cursor(session, st, sql, bind, knobs):
    """A server cursor over sql, opened; its name."""
    stmt = cursors.one_query(session.db, sql)
    if stmt is None:
        raise RoutineError("OPEN wants one query")
    wts = cursors.probed_types(session.db, stmt, bind)
    name = _cursor_name(st)
    cur = cursors.ServerCursor(name, stmt.sql, bind, sqlengine.columns_of(stmt.columns, wts), knobs)
    cur.open(session.db)
    st.cursors[name] = cur
    return name


def _send_result(session, st, reply, sql, bind, knobs):
    stmt, _ = statements.next_statement(session.db, sql)
    if stmt is None or not stmt.columns:
        raise RoutineError("RESULT wants a query")
    it = session.db.cursor().execute(stmt.sql, bind)
    wts, seen = sqlengine.wire_types(stmt.columns, it)
    _, failed = sqlengine.send_block(reply, sqlengine.columns_of(stmt.columns, wts),
                                     itertools.chain(seen, it), knobs)
    return not failed and not reply.closed


def _first_row(db, sql, bind):
    """The first row the body's statements give (all of them run)."""
    first = None
    for row in db.cursor().execute(sql, bind):
        if first is None:
            first = row
    return first


def _call(session, st, m, knobs):
    reply = sqlengine.Reply(session)
    db = session.db
    try:
        routine = lookup(db, m.group(1))
        if routine is None:
            raise RoutineError("no procedure or function %s" % m.group(1))
        marks = [a.strip() for a in m.group(2).split(",")] if m.group(2) and m.group(2).strip() else []
        if any(a != "?" for a in marks):
            raise RoutineError("call arguments are '?' marks")
        block = list(session.params.entries) if session.params is not None else []
        if len(block) > len(routine.params) or len(marks) > len(routine.params):
            raise RoutineError("%s takes %d parameters" % (routine.name, len(routine.params)))
        inputs = ([_sqlite_value(e.value) for e in block]
                  + [None] * (len(routine.params) - len(block)))
        bind = {p.name: (inputs[i] if p.mode_in and not p.refcursor else None)
                for i, p in enumerate(routine.params)}
        sqlengine.materialize_cursors(st)
        sqlengine.begin_if_needed(session, st)
        row = _first_row(db, routine.body, bind) if routine.body else None
        cols = list(row) if row is not None else []
        ret = None
        if routine.kind == "FUNCTION":
            ret = cols.pop(0) if cols else None
        values = list(inputs)
        for i, p in enumerate(routine.params):
            if p.mode_out and not p.refcursor:
                values[i] = cols.pop(0) if cols else None
        by_name = {p.name: i for i, p in enumerate(routine.params)}
        for pname, sql in routine.opens:
            values[by_name[pname]] = _open_cursor(session, st, sql, bind, knobs)
        messages = []
        for i, e in enumerate(block):
            if e.direction not in (2, 3):
                continue
            p = routine.params[i]
            if p.refcursor:
                wire_type = WIRE_TEXT
            elif routine.declared:
                wire_type = p.wtype.wire
            else:
                wire_type = e.wire
            messages.append(out_message(i, wire_type, values[i]))
        if routine.kind == "FUNCTION":
            messages.append(return_message(routine.returns, ret))
        # Nothing goes out before every value could be encoded.
        for msg in messages:
            reply.add(msg)
        for sql in routine.results:
            if not _send_result(session, st, reply, sql, bind, knobs):
                break
    except (RoutineError, apsw.Error, typemap.ConvertError, statements.PrepareError) as e:
        reply.add(wire.error(sqlengine.message_of(e)))
    if reply.closed:
        return False
    reply.finish(st, knobs)
    return True


def dispatch(session, text, knobs):
    """None when text is no routine command, else what the handler returned."""
    st = sqlengine.state(session)
    if CREATE.match(text):
        return _create(session, st, text, knobs)
    m = DROP.match(text)
    if m:
        return _drop(session, st, m, knobs)
    m = CALL.match(text)
    if m:
        return _call(session, st, m, knobs)
    return None
