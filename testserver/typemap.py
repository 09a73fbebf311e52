"""Declared column types to wire types, and SQLite values to wire values.

Values sit in SQLite in a natural form (DATE as 'YYYY-MM-DD', DATETIME as
'YYYY-MM-DD HH:MM:SS[.ffffff]', or plain integers in wire units) and are
encoded exactly as the client reads them: an int32 length L, then the value.
"""

import datetime
import decimal
import functools
import re
import struct

_I32 = struct.Struct(">i")
NULL = _I32.pack(-1)
EMPTY_TEXT = _I32.pack(1) + b"\x00"   # L = 0 would read as NULL

# Wire types whose value is exactly their width after any L > 0.
FIXED_WIDTH = {2: 1, 3: 1, 4: 2, 5: 4, 6: 8, 8: 4, 9: 8, 10: 4, 11: 4, 13: 8}
FIXED_WIDTH.update({w: 4 for w in range(15, 24)})
FIXED_WIDTH.update({w: 8 for w in range(24, 28)})

_PACK_CODE = {1: "b", 2: "h", 4: "i", 8: "q"}
_EPOCH_ORDINAL = datetime.date(1970, 1, 1).toordinal()


class ConvertError(ValueError):
    pass


class WireType:
    """How one column travels: wire type, modifier and value encoder.

    encode(v) takes a non-NULL SQLite value and gives L + value bytes.
    For fixed types, pack/convert give the fast path: pack(L, convert(v)).
    """

    def __init__(self, wire, modifier, encode, convert=None, fmt=None):
        self.wire = wire
        self.modifier = modifier
        self.encode = encode
        self.convert = convert          # value -> packable number (fixed types)
        self.fmt = fmt                  # struct code of the value (fixed types)

    @property
    def fixed(self):
        return self.wire in FIXED_WIDTH

    def __repr__(self):
        return "WireType(%d, %d)" % (self.wire, self.modifier)


# ---- value conversions -----------------------------------------------------

def to_int(v):
    if isinstance(v, int):
        return v
    if isinstance(v, float):
        if v.is_integer():
            return int(v)
        raise ConvertError("%r is not an integer" % v)
    if isinstance(v, str):
        try:
            return int(v.strip())
        except ValueError:
            raise ConvertError("%r is not an integer" % v)
    raise ConvertError("%r is not an integer" % (v,))


def to_float(v):
    if isinstance(v, (int, float)):
        return float(v)
    if isinstance(v, str):
        try:
            return float(v.strip())
        except ValueError:
            pass
    raise ConvertError("%r is not a number" % (v,))


def to_bool_byte(v):
    if isinstance(v, (int, float)):
        return b"T" if v else b"F"
    if isinstance(v, bytes):
        return b"T" if v[:1] in (b"T", b"t", b"\x01") else b"F"
    if isinstance(v, str):
        return b"T" if v.strip().upper() in ("T", "TRUE", "1", "Y", "YES", "ON") else b"F"
    raise ConvertError("%r is not a boolean" % (v,))


def _text(v):
    if isinstance(v, bytes):
        return v.decode("utf-8", "surrogateescape")
    if isinstance(v, str):
        return v
    raise ConvertError("%r is not a text" % (v,))


@functools.lru_cache(maxsize=65536)
def days_of(text):
    """'YYYY-MM-DD' (the year may be blank-padded) to days since 1970-01-01."""
    s = text.strip()
    m = re.match(r"(-?\d+)-(\d{1,2})-(\d{1,2})", s)
    if not m:
        raise ConvertError("%r is not a date" % text)
    y, mo, d = int(m.group(1)), int(m.group(2)), int(m.group(3))
    try:
        return datetime.date(y, mo, d).toordinal() - _EPOCH_ORDINAL
    except ValueError:
        raise ConvertError("%r is not a date" % text)


_TIME = re.compile(r"(-?\d+):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,9}))?)?")


def _time_us(text):
    m = _TIME.match(text.strip())
    if not m:
        raise ConvertError("%r is not a time" % text)
    h, mi = int(m.group(1)), int(m.group(2))
    s = int(m.group(3) or 0)
    frac = (m.group(4) or "").ljust(6, "0")[:6]
    return ((h * 60 + mi) * 60 + s) * 1000000 + int(frac), m.end()


@functools.lru_cache(maxsize=65536)
def ms_of_time(text):
    return _time_us(text)[0] // 1000


_DT = re.compile(r"\s*(-?\d+-\d{1,2}-\d{1,2})(?:[ T]+(.*))?\Z", re.S)


def _datetime_us(text):
    m = _DT.match(text)
    if not m:
        raise ConvertError("%r is not a date-time" % text)
    us = days_of(m.group(1)) * 86400000000
    rest = ""
    if m.group(2):
        t, end = _time_us(m.group(2))
        us += t
        rest = m.group(2)[end:]
    return us, rest


@functools.lru_cache(maxsize=65536)
def ms_of_datetime(text):
    if (len(text) >= 19 and text[4] == "-" and text[10] in " T" and text[13] == ":"
            and text[16] == ":" and (len(text) == 19 or text[19] == ".")):
        # The usual 'YYYY-MM-DD HH:MM:SS[.ffffff]' without the general parser.
        try:
            ms = int(text[11:13]) * 3600000 + int(text[14:16]) * 60000 + int(text[17:19]) * 1000
            if len(text) > 20:
                ms += int(text[20:23].ljust(3, "0"))
            return days_of(text[:10]) * 86400000 + ms
        except ValueError:
            pass
    us, _ = _datetime_us(text)
    return us // 1000            # floor: before 1970 too


_ZONE = re.compile(r"\s*([+-])(\d{1,2})(?::?(\d{2}))?\s*\Z")


def _zone_minutes(rest):
    if not rest.strip():
        return 0
    m = _ZONE.match(rest)
    if not m:
        raise ConvertError("%r is not a time zone" % rest)
    z = int(m.group(2)) * 60 + int(m.group(3) or 0)
    return -z if m.group(1) == "-" else z


def timetz_bytes(v):
    """Local time with zone: int32 ms (UTC) + int16 zone minutes."""
    if isinstance(v, bytes):
        return v
    if isinstance(v, int):
        return struct.pack(">ih", v, 0)
    t, end = _time_us(_text(v))
    zone = _zone_minutes(_text(v).strip()[end:])
    return struct.pack(">ih", t // 1000 - zone * 60000, zone)


def timestamptz_bytes(v):
    """Local date-time with zone: int64 us (UTC) + int16 zone minutes."""
    if isinstance(v, bytes):
        return v
    if isinstance(v, int):
        return struct.pack(">qh", v, 0)
    us, rest = _datetime_us(_text(v))
    zone = _zone_minutes(rest)
    return struct.pack(">qh", us - zone * 60000000, zone)


def date_value(v):
    return v if isinstance(v, int) else days_of(_text(v))


def time_value(v):
    return v if isinstance(v, int) else ms_of_time(_text(v))


def datetime_value(v):
    if isinstance(v, int):
        return v
    if isinstance(v, float) and v.is_integer():
        return int(v)
    return ms_of_datetime(_text(v))


def months_value(v):
    if isinstance(v, int):
        return v
    m = re.match(r"\s*(-?)(\d+)-(\d{1,2})\s*\Z", _text(v))
    if not m:
        raise ConvertError("%r is not a year-month interval" % (v,))
    months = int(m.group(2)) * 12 + int(m.group(3))
    return -months if m.group(1) else months


def day_second_value(v):
    if isinstance(v, int):
        return v
    m = re.match(r"\s*(-?)(\d+)\s+(.*)\Z", _text(v))
    if not m:
        raise ConvertError("%r is not a day-second interval" % (v,))
    us = int(m.group(2)) * 86400000000 + _time_us(m.group(3))[0]
    return -us if m.group(1) else us


def numeric_text(scale):
    q = None if scale is None else decimal.Decimal(1).scaleb(-scale)

    def conv(v):
        if isinstance(v, float):
            d = decimal.Decimal(repr(v))
        elif isinstance(v, (int, str)):
            try:
                d = decimal.Decimal(str(v).strip())
            except decimal.InvalidOperation:
                raise ConvertError("%r is not a number" % v)
        else:
            raise ConvertError("%r is not a number" % (v,))
        if q is not None:
            d = d.quantize(q, rounding=decimal.ROUND_HALF_UP)
        return format(d, "f").encode()
    return conv


# ---- encoders ----------------------------------------------------------

def _fixed(wire, modifier, convert):
    width = FIXED_WIDTH[wire]
    if wire == 2:
        fmt = "c"
    elif wire == 8:
        fmt = "f"
    elif wire == 9:
        fmt = "d"
    else:
        fmt = _PACK_CODE[width]
    st = struct.Struct(">i" + fmt)

    def encode(v):
        try:
            return st.pack(width, convert(v))
        except struct.error as e:
            raise ConvertError("%r does not fit wire type %d: %s" % (v, wire, e))
    return WireType(wire, modifier, encode, convert, fmt)


def _out_of_line(wire, modifier, to_bytes, empty=None):
    pack = _I32.pack

    def encode(v):
        b = to_bytes(v)
        if not b and empty is not None:
            return empty
        return pack(len(b)) + b
    return WireType(wire, modifier, encode)


def text_bytes(v):
    if isinstance(v, str):
        return v.encode("utf-8", "surrogateescape")
    if isinstance(v, bytes):
        return v
    if isinstance(v, float):
        return repr(v).encode()
    if isinstance(v, int):
        return str(v).encode()
    raise ConvertError("%r is not a text" % (v,))


_INT_FOR_WIRE = {10: date_value, 11: time_value, 13: datetime_value,
                 16: months_value, 24: day_second_value}

# Out-of-line types the client reads as text: an empty text travels as one 0x00.
_TEXT_WIRES = {29, 30, 31, 32, 45, 47, 64}


def for_wire(wire, modifier):
    """The encoder of a wire type given by its code (WIREnn)."""
    if wire == 2:
        return _fixed(2, modifier, to_bool_byte)
    if wire in (8, 9):
        return _fixed(wire, modifier, to_float)
    if wire in FIXED_WIDTH:
        return _fixed(wire, modifier, _INT_FOR_WIRE.get(wire, to_int))
    if wire == 7:
        return _out_of_line(7, modifier, numeric_text(None))
    if wire == 12:
        return _out_of_line(12, modifier, timetz_bytes)
    if wire == 14:
        return _out_of_line(14, modifier, timestamptz_bytes)
    if wire in _TEXT_WIRES:
        return _out_of_line(wire, modifier, text_bytes, EMPTY_TEXT)
    return _out_of_line(wire, modifier, text_bytes)


# name -> (wire, modifier without a length); modifier None: from the length.
_NAMED = {
    "BOOLEAN": (2, 1), "BOOL": (2, 1),
    "TINYINT": (3, 1), "SMALLINT": (4, 2),
    "INT": (5, 4), "INTEGER": (5, 4), "BIGINT": (6, 8),
    "FLOAT": (8, 4), "DOUBLE": (9, 8), "DOUBLE PRECISION": (9, 8), "REAL": (9, 8),
    "DATE": (10, 4), "TIME": (11, 4), "DATETIME": (13, 8), "TIMESTAMP": (13, 8),
    "TIME WITH TIME ZONE": (12, 6), "TIMETZ": (12, 6),
    "TIMESTAMP WITH TIME ZONE": (14, 10), "DATETIME WITH TIME ZONE": (14, 10),
    "TIMESTAMPTZ": (14, 10),
    "INTERVAL YEAR TO MONTH": (16, 4), "INTERVAL DAY TO SECOND": (24, 8),
    "VARCHAR": (30, None), "CHAR": (30, None), "CHARACTER": (30, None),
    "CHARACTER VARYING": (30, None), "TEXT": (30, None),
    "CLOB": (32, None), "BINARY": (33, None), "VARBINARY": (33, None),
    "BLOB": (34, None),
}

_DECL = re.compile(r"\s*([A-Za-z][A-Za-z ]*?)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*\Z")
_WIRE = re.compile(r"\s*WIRE(\d+)\s*(?:\(\s*(-?\d+)\s*\))?\s*\Z", re.I)


def from_declared(decl):
    """The WireType of a declared column type, or None when the values must say."""
    if not decl:
        return None
    m = _WIRE.match(decl)
    if m:
        return for_wire(int(m.group(1)), int(m.group(2)) if m.group(2) else -1)
    m = _DECL.match(decl)
    if not m:
        return None
    name = " ".join(m.group(1).upper().split())
    n1 = int(m.group(2)) if m.group(2) is not None else None
    n2 = int(m.group(3)) if m.group(3) is not None else None
    if name in ("NUMERIC", "DECIMAL"):
        if n1 is None:
            return _out_of_line(7, -1, numeric_text(None))
        scale = n2 or 0
        return _out_of_line(7, (n1 << 16) | scale, numeric_text(scale))
    if name not in _NAMED:
        return None
    wire, modifier = _NAMED[name]
    if modifier is None:
        modifier = n1 if n1 else -1      # never 0: the client sizes by it
    return for_wire(wire, modifier)


def from_value(v):
    """Type of an expression column, from its first non-NULL value."""
    if isinstance(v, bool) or isinstance(v, int):
        return for_wire(6, 8)
    if isinstance(v, float):
        return for_wire(9, 8)
    if isinstance(v, bytes):
        return for_wire(34, -1)
    return for_wire(30, -1)
