"""One statement at a time out of a command text, with its result columns'
origin (table, column), declared type and NOT NULL mark.

The Python binding does not hand out a column's origin, so the statement is
prepared a second time through the shared SQLite library on the same
connection handle, read for its metadata and finalized at once."""

import ctypes
import ctypes.util

_lib = ctypes.CDLL(ctypes.util.find_library("sqlite3") or "libsqlite3.so.0")
_vp = ctypes.c_void_p
_cp = ctypes.c_char_p
_ci = ctypes.c_int

_lib.sqlite3_prepare_v2.argtypes = [_vp, _vp, _ci, ctypes.POINTER(_vp), ctypes.POINTER(_vp)]
_lib.sqlite3_prepare_v2.restype = _ci
_lib.sqlite3_finalize.argtypes = [_vp]
_lib.sqlite3_errmsg.argtypes = [_vp]
_lib.sqlite3_errmsg.restype = _cp
_lib.sqlite3_column_count.argtypes = [_vp]
_lib.sqlite3_column_count.restype = _ci
_lib.sqlite3_stmt_readonly.argtypes = [_vp]
_lib.sqlite3_stmt_readonly.restype = _ci
_lib.sqlite3_bind_parameter_count.argtypes = [_vp]
_lib.sqlite3_bind_parameter_count.restype = _ci
_lib.sqlite3_bind_parameter_name.argtypes = [_vp, _ci]
_lib.sqlite3_bind_parameter_name.restype = _cp
for _f in ("sqlite3_column_name", "sqlite3_column_decltype", "sqlite3_column_table_name",
           "sqlite3_column_origin_name", "sqlite3_column_database_name"):
    getattr(_lib, _f).argtypes = [_vp, _ci]
    getattr(_lib, _f).restype = _cp
_lib.sqlite3_table_column_metadata.argtypes = [
    _vp, _cp, _cp, _cp, ctypes.POINTER(_cp), ctypes.POINTER(_cp),
    ctypes.POINTER(_ci), ctypes.POINTER(_ci), ctypes.POINTER(_ci)]
_lib.sqlite3_table_column_metadata.restype = _ci


class PrepareError(Exception):
    pass


class ColumnInfo:
    __slots__ = ("name", "decltype", "table", "origin", "notnull")

    def __init__(self, name, decltype, table, origin, notnull):
        self.name = name
        self.decltype = decltype
        self.table = table
        self.origin = origin
        self.notnull = notnull

    def wire_name(self):
        """'table.column', with '%alias' when the result name differs."""
        if not self.table or not self.origin:
            return self.name
        out = "%s.%s" % (self.table, self.origin)
        if self.name.lower() != self.origin.lower():
            out += "%" + self.name
        return out


class Statement:
    def __init__(self, sql, columns, readonly, nparams):
        self.sql = sql
        self.columns = columns
        self.readonly = readonly
        self.nparams = nparams


def _s(p):
    return None if p is None else p.decode("utf-8", "surrogateescape")


def _notnull(db, dbname, table, column):
    nn = _ci(0)
    dummy = _ci(0)
    decl = _cp()
    coll = _cp()
    rc = _lib.sqlite3_table_column_metadata(
        db, dbname, table, column, ctypes.byref(decl), ctypes.byref(coll),
        ctypes.byref(nn), ctypes.byref(dummy), ctypes.byref(dummy))
    return rc == 0 and nn.value != 0


def _prepare(db, raw):
    """SQLite's handle of the first statement in raw (its value None when
    only blanks or comments are there) and the bytes it took. PrepareError
    with SQLite's message when it does not compile."""
    buf = ctypes.create_string_buffer(raw, len(raw) + 1)
    base = ctypes.addressof(buf)
    stmt = _vp()
    tail = _vp()
    rc = _lib.sqlite3_prepare_v2(db, base, len(raw) + 1, ctypes.byref(stmt), ctypes.byref(tail))
    if rc != 0:
        if stmt.value:
            _lib.sqlite3_finalize(stmt)
        raise PrepareError(_s(_lib.sqlite3_errmsg(db)))
    used = (tail.value - base) if tail.value else len(raw)
    return stmt, min(used, len(raw))


def next_statement(conn, text):
    """(Statement or None, rest of text). None when only blanks or comments
    are left. PrepareError with SQLite's message when it does not compile."""
    db = conn.sqlite3pointer()
    raw = text.encode("utf-8", "surrogateescape")
    stmt, used = _prepare(db, raw)
    rest = raw[used:].decode("utf-8", "surrogateescape")
    if not stmt.value:
        return None, ""
    try:
        cols = []
        for i in range(_lib.sqlite3_column_count(stmt)):
            dbn = _lib.sqlite3_column_database_name(stmt, i)
            table = _lib.sqlite3_column_table_name(stmt, i)
            origin = _lib.sqlite3_column_origin_name(stmt, i)
            nn = bool(table and origin and _notnull(db, dbn, table, origin))
            cols.append(ColumnInfo(_s(_lib.sqlite3_column_name(stmt, i)),
                                   _s(_lib.sqlite3_column_decltype(stmt, i)),
                                   _s(table), _s(origin), nn))
        st = Statement(raw[:used].decode("utf-8", "surrogateescape"), cols,
                       bool(_lib.sqlite3_stmt_readonly(stmt)),
                       _lib.sqlite3_bind_parameter_count(stmt))
    finally:
        _lib.sqlite3_finalize(stmt)
    return st, rest


def param_names(conn, sql):
    """Names of the first statement's parameter markers in order: the name
    without its ':', '@' or '$', or "" for a '?' marker ([] when it does not
    compile)."""
    try:
        stmt, _ = _prepare(conn.sqlite3pointer(), sql.encode("utf-8", "surrogateescape"))
    except PrepareError:
        return []
    if not stmt.value:
        return []
    try:
        out = []
        for i in range(1, _lib.sqlite3_bind_parameter_count(stmt) + 1):
            n = _s(_lib.sqlite3_bind_parameter_name(stmt, i)) or ""
            out.append("" if n.startswith("?") else n[1:])
        return out
    finally:
        _lib.sqlite3_finalize(stmt)
