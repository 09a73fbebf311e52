"""Reply messages: counts, texts, 'A' blocks with their column descriptions,
and 'R' / '*' rows. Every number big-endian; a string is int32 length + bytes."""

import struct

from . import typemap

_I32 = struct.Struct(">i")
_DESC_TAIL = struct.Struct(">iii")
K = b"K"
NULL = typemap.NULL
GENERATED_MAX_COLS = 200       # wider layouts: a plain loop (the compiler nests too deep)


def string(data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    return _I32.pack(len(data)) + data


def text_message(kind, text):
    """'E', 'F', 'W' or 'M' with its string."""
    return kind + string(text)


def error(text):
    return b"E" + string(text)


def count_message(kind, n):
    """'D' or 'U' with its int32 count."""
    return kind + _I32.pack(n)


def insert_id(idtext):
    return b"I" + string(idtext)


class Column:
    def __init__(self, name, wtype, flags=0):
        self.name = name            # "table.column%alias" as the client cuts it
        self.wtype = wtype          # typemap.WireType
        self.flags = flags

    @property
    def wire(self):
        return self.wtype.wire


def column_description(col):
    return string(col.name) + _DESC_TAIL.pack(col.wtype.wire, col.wtype.modifier, col.flags)


def block_head(columns):
    """'A', the column count and the descriptions; rows follow."""
    return b"A" + _I32.pack(len(columns)) + b"".join(column_description(c) for c in columns)


def row_id(rid):
    return string(rid)


class RowEncoder:
    """Encodes rows of one layout. Built once per result: the per-row code is
    generated for the layout so that a row costs one call and one join."""

    def __init__(self, columns, fixed_len=None, rowids=False):
        self.columns = columns
        self.fixed_len = fixed_len
        self.rowids = rowids
        self._encoders = [c.wtype.encode for c in columns]
        self.encode_rows = self._compile()

    def slow_row(self, row, rid=None):
        """One row through the tolerant encoders; ConvertError when a value
        cannot travel in its column's type."""
        parts = [b"R" if rid is None else b"*" + row_id(rid)]
        for enc, v, c in zip(self._encoders, row, self.columns):
            if v is None:
                parts.append(NULL)
            else:
                piece = enc(v)
                if self.fixed_len is not None and c.wtype.fixed:
                    piece = _I32.pack(self.fixed_len) + piece[4:]
                parts.append(piece)
        return b"".join(parts)

    def _compile(self):
        n = len(self.columns)
        if n > GENERATED_MAX_COLS:
            return self._generic_rows
        env = {"NULL": NULL, "slow": self.slow_row, "rid": row_id}
        terms = []
        for i, c in enumerate(self.columns):
            wt = c.wtype
            v = "v%d" % i
            if wt.fixed:
                # Raw numbers pack as they are; a wrong type falls back to slow().
                env["P%d" % i] = struct.Struct(">i" + wt.fmt).pack
                width = typemap.FIXED_WIDTH[wt.wire]
                ln = width if self.fixed_len is None else self.fixed_len
                if wt.convert in (typemap.to_int, typemap.to_float):
                    terms.append("(NULL if %s is None else P%d(%d, %s))" % (v, i, ln, v))
                else:
                    env["C%d" % i] = wt.convert
                    terms.append("(NULL if %s is None else P%d(%d, C%d(%s)))" % (v, i, ln, i, v))
            else:
                env["E%d" % i] = wt.encode
                terms.append("(NULL if %s is None else E%d(%s))" % (v, i, v))
        unpack = ", ".join("v%d" % i for i in range(n)) + ("," if n == 1 else "")
        head = "b'*' + rid(str(pos))" if self.rowids else "b'R'"
        body = " + ".join([head] + terms)
        src = ["def encode_rows(rows, ap, pos=0, ids=None):"]
        src.append("    for r in rows:")
        src.append("        pos += 1")
        if self.rowids:
            src.append("        p = pos if ids is None else ids(pos)")
            body = body.replace("str(pos)", "str(p)")
        if n:
            src.append("        try:")
            src.append("            %s = r" % unpack)
            src.append("            ap(%s)" % body)
            src.append("        except Exception:")
            if self.rowids:
                src.append("            ap(slow(r, str(p)))")
            else:
                src.append("            ap(slow(r))")
        else:
            src.append("        ap(%s)" % head.replace("str(pos)", "str(p)"))
        src.append("    return pos")
        exec("\n".join(src), env)
        return env["encode_rows"]

    def _generic_rows(self, rows, ap, pos=0, ids=None):
        for r in rows:
            pos += 1
            if self.rowids:
                ap(self.slow_row(r, str(pos if ids is None else ids(pos))))
            else:
                ap(self.slow_row(r))
        return pos

    def encode(self, rows, pos=0, ids=None):
        """(pieces, None), or the pieces before a value that cannot travel
        and its ConvertError."""
        out = []
        try:
            self.encode_rows(rows, out.append, pos, ids)
        except typemap.ConvertError as e:
            return out, e
        return out, None
