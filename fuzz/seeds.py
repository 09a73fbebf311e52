"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/:
valid replies as a server sends them, built with the test server's own
encoders (testserver.wire, testserver.typemap) where they exist and with
struct where a target wants a shape of its own. Run from the top of the
tree with /usr/bin/python3 fuzz/seeds.py; the files are kept in the repo."""

import hashlib
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from testserver import typemap, wire  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
K = b"K"


def i32(v):
    return struct.pack(">i", v)


def i16(v):
    return struct.pack(">h", v)


def i64(v):
    return struct.pack(">q", v)


def col(name, wtype, modifier=0, flags=0):
    return wire.Column(name, typemap.for_wire(wtype, modifier), flags)


def rows_of(columns, rows, rowids=False):
    enc = wire.RowEncoder(columns, rowids=rowids)
    pieces, err = enc.encode(rows)
    assert err is None, err
    return b"".join(pieces)


def block(columns, rows, rowids=False):
    return wire.block_head(columns) + rows_of(columns, rows, rowids)


INT_COLS = [col("t.a", 5, 4), col("t.b", 30, 20)]
INT_ROWS = [(1, "one"), (2, None), (3, "three")]
TYPED_COLS = [col("t.b", 2, 1), col("t.i", 3, 1), col("t.s", 4, 2), col("t.n", 5, 4), col("t.g", 6, 8),
              col("t.num", 7, 0x000A0002), col("t.f", 8, 4), col("t.d", 9, 8), col("t.day", 10, 4),
              col("t.tm", 11, 4), col("t.tz", 12), col("t.dt", 13, 8), col("t.dtz", 14), col("t.v", 30, 40),
              col("t.c", 32, -1), col("t.bin", 33, 16), col("t.blob", 34, -1)]
TYPED_ROWS = [(1, -5, 300, 70000, 1 << 40, "12.50", 1.5, 2.25, "2024-01-02", "03:04:05.678",
               "09:00:00+08:00", "2009-02-13 23:31:30.123", "1970-01-01 00:00:00+00:00", "text",
               "clob text", b"\x00\x01\x02", b"blob"),
              (0, None, None, None, None, None, None, None, None, None, None, None, None, None, None, None,
               None)]


def replies(*parts):
    """The multi-command form: each reply with a 2-byte length."""
    out = b""
    for p in parts:
        assert len(p) < 65536
        out += struct.pack(">H", len(p)) + p
    return out


def every_wire_rows():
    """Rows for the fixed description of fuzz_rows.cpp: the wire types 2 to
    34, then 45, 47, 64 and 10030, one value each (fixed types by their
    width, the others as bytes)."""
    wires = list(range(2, 35)) + [45, 47, 64, 10030]
    fixed = {2: b"T", 3: b"\xfb", 4: i16(300), 5: i32(70000), 6: i64(1234567890123), 8: struct.pack(">f", 3.5),
             9: struct.pack(">d", 123456.789), 10: i32(19723), 11: i32(3600000), 13: i64(1234567890123)}
    for w in range(15, 24):
        fixed[w] = i32(1501)
    for w in range(24, 28):
        fixed[w] = i64(90061000000)
    other = {7: b"12345678901.75", 12: i32(3600000) + i16(480), 14: i64(0) + i16(0), 29: b"t29\x00x",
             45: b"t45", 30: b"varchar", 32: b"c" + b"inline clob", 34: b"B000000000001:4096"}
    row = b"R"
    nulls = b"*" + wire.string("rowid")
    for w in wires:
        v = fixed.get(w)
        if v is None:
            v = other.get(w, b"bytes of %d" % w)
        row += i32(len(v)) + v
        nulls += i32(-1)
    return [row + nulls, row * 3, nulls]


def seeds():
    a = block(INT_COLS, INT_ROWS)
    typed = block(TYPED_COLS, TYPED_ROWS)
    s = {}
    s["short_messages"] = [b"\x00" + wire.string("server text"), b"\x01" + i32(5), b"\x02" + wire.string("123"),
                           b"\x06" + wire.string("x" * 40)]
    s["out_value"] = [b"\x00" + i32(5) + i32(4) + i32(42), b"\x00" + i32(30) + i32(5) + b"hello",
                      b"\x01" + i32(1) + i32(10) + i32(4) + i32(19723),
                      b"\x01" + i32(0) + i32(13) + i32(8) + i64(86400000000),
                      b"\x01" + i32(2) + i32(30) + i32(0)]
    s["column_descriptions"] = [wire.block_head(INT_COLS)[1:], wire.block_head(TYPED_COLS)[1:],
                                wire.block_head([col("EMP.NAME%N", 30, 20, 1)])[1:]]
    s["rows"] = every_wire_rows()
    s["param_descriptions"] = [i32(2) + wire.string("a") + i32(1) + i32(5) + i32(4) + wire.string("bee")
                               + i32(2) + i32(2) + i32(20), i32(0)]
    s["statement_reply"] = [K, wire.count_message(b"U", 5) + K, wire.insert_id("123") + K,
                            wire.error("bad") + wire.text_message(b"W", "careful") + K,
                            b"O" + i32(5) + i32(4) + i32(7) + K, a + K]
    s["procedure_reply"] = [b"P" + i32(1) + i32(30) + i32(5) + b"hello" + b"O" + i32(30) + i32(2) + b"42" + K,
                            b"P" + i32(2) + i32(30) + i32(3) + b"abc" + b"P" + i32(3) + i32(5) + i32(4) + i32(9)
                            + b"P" + i32(4) + i32(10) + i32(4) + i32(19723) + K,
                            b"P" + i32(1) + i32(30) + i32(0) + K, a + K, wire.error("no") + K]
    s["one_value_reply"] = [a + K, block([col("v", 33)], [(b"x" * 80,)]) + K, wire.count_message(b"U", 3) + K,
                            block([col("d", 9, 8)], [(0.1,)]) + K, wire.error("no") + K]
    s["result_set_reply"] = [a + K, typed + K, wire.count_message(b"U", 1) + a + wire.count_message(b"D", 2) + K,
                             wire.insert_id("101") + wire.insert_id("102") + K,
                             block(INT_COLS, INT_ROWS, rowids=True) + K,
                             wire.text_message(b"W", "w") + a + wire.error("x") + K]
    s["fetch_reply"] = [a + K, a + a + K, typed + K, wire.error("gone") + K]
    s["prepare_reply"] = [K, b"$" + s["param_descriptions"][0] + wire.block_head(INT_COLS) + K,
                          wire.error("bad sql") + K, wire.text_message(b"W", "w") + K]
    s["acknowledgements"] = [b"\x00" + K, b"\x01" + K, b"\x01" + wire.error("busy") + K,
                             b"\x00" + wire.text_message(b"W", "w") + K]
    lob_head = wire.block_head([col("LOB", 32, -1)]) + b"R"
    s["lob_reply"] = [lob_head + i32(1) + wire.string("abc") + i32(1) + wire.string("def") + i32(0),
                      lob_head + i32(0), wire.error("no such lob") + K]
    s["login_answer"] = [K, b"N" + i32(0) + K, b"E" + wire.string("refused")]
    key = struct.pack("<8I", 65537, 0, 0, 0, 0, 0, 0, 0) + struct.pack("<8I", 1, 0, 0, 0, 0, 0, 0, 0x80000000)
    s["handshake_key"] = [key + K, key + b"N" + i32(0) + K, key]
    s["connection_string"] = [b"SERVER=127.0.0.1;PORT=5236;DB=test;USER=u;PWD=p",
                              b"IPS=127.0.0.1,127.0.0.2;PORT=1;DB=d;USER=u;PWD=p;use_ssl=on;lob_ret=on",
                              b"server=1.2.3.4,port=9,db=x,user=a,pwd=b,char_set=utf8,autocommit=off"]
    s["select_reader"] = [replies(wire.block_head(INT_COLS) + K, K, a + K, K),
                          replies(wire.block_head(INT_COLS) + K, K, block(INT_COLS, []) + K, K),
                          replies(wire.error("no table") + K),
                          replies(wire.block_head(TYPED_COLS) + K, K, typed + K, wire.error("busy") + K)]
    return s


def main():
    root = os.path.join(HERE, "corpus")
    if os.path.isdir(root):
        shutil.rmtree(root)
    for target, items in sorted(seeds().items()):
        d = os.path.join(root, target)
        os.makedirs(d)
        for data in items:
            name = hashlib.sha1(data).hexdigest()[:16]
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
    print("seeds written to", root)


if __name__ == "__main__":
    main()
