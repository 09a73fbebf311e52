"""The test server polices the protocol: what a wrong client sends, over a
raw socket, is recorded as a violation (and the session closed), or refused
with an error reply where it is the caller's SQL that is wrong."""

import socket
import struct

import pytest

from server_process import ServerProcess
from raw_peer import LOGIN, RawPeer, entry, frame, i16, i32, i64
from test_cipher import client_packet
from testserver import rsa

DEFAULT_LOGIN = LOGIN % b"on"
STALL = 0.3


def int_value(v):
    return i32(4) + i32(v)


def text_value(b):
    return i32(len(b)) + b


def table(server):
    """A session with table t(a INTEGER) holding 1, 2, 3."""
    p = RawPeer(server)
    p.send("create table t(a INTEGER)")
    assert p.reply() == []
    p.send("insert into t values (1), (2), (3)")
    p.reply()
    return p


def enciphered_start(server):
    """A socket past "~ssl~" and the server's (fixed) key."""
    server.control("set_rsa", key="fixed")
    s = socket.create_connection(("127.0.0.1", server.port), timeout=20)
    s.sendall(b"~ssl~")
    key = b""
    while len(key) < 64:
        key += s.recv(64 - len(key))
    return s


def made_mistake(server, p, pattern):
    """The server closed p's session at once and recorded pattern."""
    assert p.gone()
    server.expect_violations(pattern)


# ---- 1. a stream that ends or stalls inside a unit ---------------------------

BATCH_ROW0 = entry(5, int_value(1))
UNITS = [
    # what the client sends after its login, the unit it then owes
    ("count promises two entries, one follows",
     frame("insert into t values(?, ?)", 2) + entry(5, int_value(1)), "parameter block"),
    ("batch of 3 rows, 2 sent",
     frame("insert into t values(?)", (3 << 16) | 1) + BATCH_ROW0 + i32(8) + int_value(2),
     "batch block"),
    ("a 'batch' of 0 rows: the count word announces entries, none follow",
     frame("insert into t values(?)", 1), "parameter block"),
    ("value length beyond the bytes that follow",
     frame("select ?", 1) + i16(0) + i16(1) + i16(30) + i32(10) + b"abc", "parameter block"),
    ("text length beyond the bytes that follow",
     b"?" + i32(100) + b"select 1", "command frame"),
    ("frame without its terminator", b"?" + i32(8) + b"select 1", "command frame"),
    ("frame without all of its count word", b"?" + i32(8) + b"select 1\x00\x00\x00", "command frame"),
]


@pytest.mark.parametrize("then", ["stalls", "closes"])
@pytest.mark.parametrize("what,data,unit", UNITS, ids=[u[0] for u in UNITS])
def test_a_unit_left_unfinished(server, what, data, unit, then):
    server.control("set_setting", name="stall_seconds", value=STALL)
    p = RawPeer(server)
    p.s.sendall(data)
    if then == "stalls":
        assert p.gone()             # closed by the server, not waited for
        server.expect_violations("stopped sending inside a %s" % unit)
    else:
        p.s.shutdown(socket.SHUT_WR)
        assert p.gone()
        server.expect_violations("ended inside a %s" % unit)


def test_a_login_left_unfinished(server):
    server.control("set_setting", name="stall_seconds", value=STALL)
    s = socket.create_connection(("127.0.0.1", server.port), timeout=20)
    s.sendall(b"log")
    assert s.recv(10) == b""
    s = enciphered_start(server)
    s.sendall(bytes(40))
    assert s.recv(10) == b""
    server.expect_violations("stopped sending inside a login",
                             "stopped sending inside a login packet")


def test_the_stall_time_is_the_servers_default_without_the_setting(server_factory):
    srv = server_factory(extra=["--stall-seconds", "0.2"])
    p = RawPeer(srv)
    p.s.sendall(frame("select ?", 1))
    assert p.gone()
    assert "nothing for 0.2 s" in srv.expect_violations("parameter block")[0]["text"]


# ---- 2. state mistakes -------------------------------------------------------

CREATE = "create table t(a INTEGER)"
DECLARE = "DECLARE c CURSOR FOR select a from t "
STATES = [
    ([], "FETCH  20000  FROM  c ", "FETCH from cursor c, which is not declared"),
    ([DECLARE], "FETCH  20000  FROM  c ", "FETCH from cursor c, which is not open"),
    ([DECLARE, "OPEN c ;", "CLOSE c "], "FETCH  20000  FROM  c ",
     "FETCH from cursor c, which is closed"),
    ([DECLARE, "OPEN c ;", "CLOSE c "], "CLOSE c ", "CLOSE of cursor c, which is closed"),
    ([], "CLOSE c ", "CLOSE of cursor c, which is not declared"),
    ([DECLARE, "OPEN c ;"], "OPEN c ;", "OPEN of cursor c, which is open already"),
    ([], "OPEN c ;", "OPEN of cursor c, which is not declared"),
    ([DECLARE], DECLARE, "DECLARE of cursor c, which is declared already"),
    ([], "? STC5 ", "execution of STC5, which is not prepared"),
    ([], "DEALLOCATE STC5 ", "DEALLOCATE of STC5, which is not prepared"),
    ([], "DEALLOCATE  ", "DEALLOCATE of an empty name, which is not prepared"),
    (["PREPARE STC0 AS select 1", "DEALLOCATE STC0 "], "DEALLOCATE STC0 ",
     "DEALLOCATE of STC0, which is not prepared"),
    (["PREPARE STC0 AS select 1"], "PREPARE STC0 AS select 2",
     "PREPARE of STC0, which is prepared already"),
    ([], "DECLARE  STC3_CUR CURSOR FOR STC3 ", "a cursor over STC3, which is not prepared"),
]


@pytest.mark.parametrize("before,mistake,want", STATES, ids=[s[2] for s in STATES])
def test_state_mistakes(server, before, mistake, want):
    p = RawPeer(server)
    for text in [CREATE] + before:
        p.send(text)
        assert not [m for m in p.reply() if m[0] == b"E"], text
    p.send(mistake)
    made_mistake(server, p, want)


def test_a_reader_cursor_left_open_after_its_last_batch(server):
    p = table(server)
    for text in ("DECLARE STC0_SMARTCUR CURSOR FOR select a from t;", "OPEN STC0_SMARTCUR ;",
                 "FETCH 20000 FROM STC0_SMARTCUR ;"):
        p.send(text)
        p.reply()
    p.s.close()
    server.expect_violations("reader cursor STC0_SMARTCUR had its last batch but was never closed")


def test_a_refused_declare_gets_error_replies_for_its_open_and_close(server):
    # One client call sends its OPEN without looking at the DECLARE's answer.
    p = RawPeer(server)
    p.send("DECLARE c CURSOR FOR select x from nowhere ")
    assert p.reply() == [(b"E", b"no such table: nowhere")]
    p.send("OPEN c ;")
    assert p.reply() == [(b"E", b"no cursor c")]
    p.send("CLOSE c ")
    assert p.reply() == [(b"E", b"no cursor c")]
    p.s.close()


def test_a_continuation_request_no_reply_asked_for(server):
    p = RawPeer(server)
    p.send("select 1 from dual;")
    p.reply()
    p.s.sendall(b".")
    made_mistake(server, p, "a continuation request '.' that no reply asked for")


# ---- 3. exact command texts ----------------------------------------------------

SPELLINGS = [
    ("fetch 20000 from c ;", "is not spelt as the client spells"),
    ("FETCH 20000 FROM c;", "is not spelt as the client spells"),
    ("FETCH  20000 FROM  c ", "is not spelt as the client spells"),
    ("CLOSE c", "is not spelt as the client spells"),
    ("OPEN c;", "is not spelt as the client spells"),
    ("DEALLOCATE STC0", "is not spelt as the client spells"),
    ("?STC0 ", "is not spelt as the client spells"),
    ("set auto commit ON", "is not spelt as the client spells"),
    ("SET AUTO COMMIT on", "is not spelt as the client spells"),
    ("set autocommit on", "is not spelt as the client spells"),
    ("use test;", "is not spelt as the client spells"),
    ("USE test", "is not spelt as the client spells"),
    ("show version;", "is not spelt as the client spells"),
    ("get lob 'C000000000001' offset 0 limit 5", "is not spelt as the client spells"),
    ("DECLARE  c CURSOR FOR select 1 ", "is not spelt as the client spells"),
    ("FETCH 5 FROM c ;", "FETCH of 5 rows: this form always asks for 20000"),
    ("FETCH  0  FROM  c ", "FETCH of 0 rows: this form always asks for 20000"),
    ("FETCH 0  FROM c ", "FETCH of 0 rows: a FETCH asks for at least one row"),
    ("FETCH -3  FROM c ", "FETCH of -3 rows: a FETCH asks for at least one row"),
    ("DECLARE c CURSOR FOR select 1;", "a reader cursor named c: the client names them"),
    ("PREPARE p1 AS select 1", "PREPARE of p1: the client names statements STC<n>"),
    ("DECLARE  STC0_X CURSOR FOR STC0 ", "is named STC0_CUR, not STC0_X"),
    ("DECLARE STC0_SMARTCUR CURSOR FOR delete from t;", "a reader cursor for a text that is no SELECT"),
]


@pytest.mark.parametrize("text,want", SPELLINGS, ids=[s[0] for s in SPELLINGS])
def test_command_texts_are_the_clients_exactly(server, text, want):
    p = RawPeer(server)
    p.send(text)
    made_mistake(server, p, want)


def test_a_scripted_reply_still_checks_the_spelling(server):
    server.control("script", hex="4b")
    p = RawPeer(server)
    p.send("CLOSE c")
    made_mistake(server, p, "is not spelt as the client spells")


@pytest.mark.parametrize("first,second,want", [
    ("PREPARE STC3 AS select 1", "PREPARE STC2 AS select 1", "counter number 2 after 3"),
    ("DECLARE STC1_SMARTCUR CURSOR FOR select 1;", "PREPARE STC1 AS select 1",
     "counter number 1 after 1"),
])
def test_counter_names_rise(server, first, second, want):
    p = RawPeer(server)
    p.send(first)
    p.reply()
    p.send(second)
    made_mistake(server, p, want)


def test_counter_names_may_skip_a_number(server):
    p = RawPeer(server)
    for text in ("PREPARE STC4 AS select 1", "DECLARE STC6_SMARTCUR CURSOR FOR select 1;",
                 "OPEN STC6_SMARTCUR ;", "FETCH 20000 FROM STC6_SMARTCUR ;",
                 "CLOSE STC6_SMARTCUR ", "PREPARE STC7 AS select 1"):
        p.send(text)
        assert not [m for m in p.reply() if m[0] == b"E"], text
    p.s.close()


def test_the_commands_the_module_sends(server_factory):
    srv = server_factory()
    RawPeer(srv, login=DEFAULT_LOGIN.replace(b"= test ", b"= other ")).s.close()
    p = RawPeer(srv, auto_commit="off")
    for text in ("begin;", "commit;", "rollback;", "set auto commit on", "set auto commit off",
                 "USE other;", "USE test;"):
        p.send(text)
        assert p.recv(1) == b"K", text
        if text == "begin;":
            assert srv.control("sql_state", session=1)["in_transaction"] is True
        if text == "set auto commit on":
            assert srv.control("sql_state", session=1)["auto_commit"] is True
    assert srv.control("sql_state", session=1)["auto_commit"] is False
    p.send("USE nowhere;")
    assert p.recv(1 + 4 + len(b"unknown database nowhere") + 1) == \
        b"E" + text_value(b"unknown database nowhere") + b"K"
    p.send("select 1 from dual;")
    want = (b"A" + i32(1) + text_value(b"1") + i32(6) + i32(8) + i32(0)
            + b"R" + i32(8) + i64(1) + b"K")
    assert p.recv(len(want)) == want
    p.s.close()


# ---- 4. parameter blocks where the client sends none ----------------------------

BLOCK = entry(5, int_value(1))


@pytest.mark.parametrize("text,count", [
    ("OPEN c ;", 1),
    ("FETCH 20000 FROM c ;", 1),
    ("FETCH  20000  FROM  c ", 1),
    ("FETCH 5  FROM c ", 1),
    ("CLOSE c ", 1),
    ("PREPARE STC0 AS select ?", 1),
    ("DEALLOCATE STC0 ", 1),
    ("show version", 1),
    ("get lob 'C000000000001' offset 0 limit 5 ", 1),
    ("commit;", (2 << 16) | 1),
])
def test_parameters_where_none_go(server, text, count):
    p = RawPeer(server)
    p.send(text, count, BLOCK + (i32(8) + int_value(2) if count >> 16 else b""))
    made_mistake(server, p, "carries a %s" % ("batch block" if count >> 16 else "parameter block"))


def test_a_fixed_command_may_carry_leftover_values(server):
    p = RawPeer(server)
    p.send("commit;", 1, BLOCK)
    assert p.recv(1) == b"K"
    assert server.control("sql_state", session=0)["leftover_params"] == \
        [{"text": "commit;", "count": 1}]
    p.s.close()


# ---- 5. values that do not fit the statement -------------------------------------

def test_values_and_markers(server):
    p = RawPeer(server)
    p.send("select ?", 2, BLOCK + BLOCK)
    assert p.reply() == [(b"E", b"2 values for 1 parameter markers")]
    p.send("select ?; select ?", 3, BLOCK * 3)
    assert p.reply() == [(b"E", b"3 values for 2 parameter markers")]
    p.send("DECLARE c CURSOR FOR select a from t ", 1, BLOCK)
    assert p.reply()[0][0] == b"E"     # no such table
    p.send(CREATE)
    p.reply()
    p.send("DECLARE c CURSOR FOR select a from t where a = ? ", 2, BLOCK + BLOCK)
    assert p.reply() == [(b"E", b"2 values for 1 parameter markers")]
    p.send("insert into t values(?); insert into t values(?)", (2 << 16) | 1,
           BLOCK + i32(8) + int_value(2))
    assert p.reply() == [(b"E", b"a batch runs one statement")]
    p.send("select a from t", 4001)
    made_mistake(server, p, "4001 parameter entries announced")


# ---- 6. the login text, exactly as the client builds it ---------------------------

PLAIN_LOGINS = [
    # what, a piece of the client's text, what stands there instead, the violation
    ("empty char_set", b" password='p'", b" password='p' char_set = ''", "char_set with an empty value"),
    ("empty iso_level", b" password='p'", b" password='p' iso_level = ''",
     "iso_level with an empty value"),
    ("empty current_schema", b" lock_timeout", b" current_schema = '' lock_timeout",
     "current_schema with an empty value"),
    ("lock_timeout 0", b"lock_timeout = 300", b"lock_timeout = 0", "lock_timeout = 0 \\(a plain"),
    ("lock_timeout 007", b"lock_timeout = 300", b"lock_timeout = 007", "lock_timeout = 007"),
    ("version 302", b"'301'", b"'302'", "where its version item must stand"),
    ("one blank before =", b"return_cursor_id  =", b"return_cursor_id =",
     "where its version item must stand"),
    ("enciphered lob_ret", b" version", b" lob_ret=descriptor version",
     "where its version item must stand"),
    ("items swapped", b" lock_timeout = 300 auto_commit = 'on'",
     b" auto_commit = 'on' lock_timeout = 300", "where its version item must stand"),
    ("no auto_commit", b" auto_commit = 'on'", b"", "where its auto_commit item must stand"),
    ("two blanks", b" user='u'", b"  user='u'", "where its user item must stand"),
    ("unknown item", b" version", b" colour = 'red' version", "where its version item must stand"),
    ("after the version", b"'301'", b"'301' ", "where none of its items may stand"),
]


@pytest.mark.parametrize("what,old,new,want", PLAIN_LOGINS, ids=[c[0] for c in PLAIN_LOGINS])
def test_plain_login_texts(server, what, old, new, want):
    text = DEFAULT_LOGIN.replace(old, new)
    assert text != DEFAULT_LOGIN
    s = socket.create_connection(("127.0.0.1", server.port), timeout=20)
    s.sendall(text)
    assert s.recv(10) == b""                    # no answer: the session is closed
    server.expect_violations(want)


SSL_LOGIN = (b"login database = test user='u' password='p' char_set = '' iso_level = ''"
             b" lock_timeout = 300 auto_commit = 'on' return_cursor_id  = 'on'"
             b" lob_ret=descriptor version = '301'")


@pytest.mark.parametrize("old,new,want", [
    (None, None, None),
    (b" char_set = ''", b"", "where its char_set item must stand"),
    (b" lob_ret=descriptor", b" lob_ret  =descriptor", "where its version item must stand"),
    (b"lock_timeout = 300", b"lock_timeout = -5", "lock_timeout = -5 \\(an enciphered login"),
])
def test_enciphered_login_texts(server, old, new, want):
    text = SSL_LOGIN if old is None else SSL_LOGIN.replace(old, new)
    s = enciphered_start(server)
    s.sendall(client_packet(rsa.fixed(), bytes(31) + b"\x01", text))
    if want is None:
        assert len(s.recv(1)) == 1              # the (enciphered) answer
        s.close()
        assert server.transcript(0)["login"]["char_set"] == ""
    else:
        assert s.recv(10) == b""
        server.expect_violations(want)


# ---- 7. value lengths and bytes ---------------------------------------------------

LENGTHS = [
    ("INTEGER with L = 7", "select ?", 1, entry(5, i32(7) + bytes(7)), "wire type 5 value of length 7"),
    ("BOOLEAN with L = 3", "select ?", 1, entry(2, i32(3) + b"TTT"), "wire type 2 value of length 3"),
    ("SMALLINT with L = 4", "select ?", 1, entry(4, i32(4) + bytes(4)), "wire type 4 value of length 4"),
    ("BIGINT with L = 4", "select ?", 1, entry(6, i32(4) + bytes(4)), "wire type 6 value of length 4"),
    ("REFCURSOR with bytes", "execute p(?);", 1, entry(1008, i32(2) + b"ab", direction=2),
     "a REFCURSOR entry carries 2 bytes"),
    ("later batch row with L = 2", "insert into t values(?)", (2 << 16) | 1,
     BATCH_ROW0 + i32(6) + i32(2) + b"\x00\x02", "wire type 5 value of length 2"),
]


@pytest.mark.parametrize("what,text,count,block,want", LENGTHS, ids=[c[0] for c in LENGTHS])
def test_value_lengths(server, what, text, count, block, want):
    p = RawPeer(server)
    p.send(text, count, block)
    made_mistake(server, p, want)


def test_a_nul_inside_the_command_text(server):
    p = RawPeer(server)
    p.s.sendall(frame(b"select 1\x00 ", 0))
    made_mistake(server, p, "a NUL inside the command text")


@pytest.mark.parametrize("value,length,text", [
    (b"ab\x00", 3, b"616200"),                      # trailing zero bytes are the value's
    (b"\x00ab", 3, b"006162"),
    (b"\x00", 0, b"\x00"),       # one zero byte: the empty text (which is sent back so)
    (b"2024-01-02" + bytes(54), 10, b"323032342D30312D3032"),   # a zero-filled buffer
    (b"2024-01-02" + bytes(53), 10, b"323032342D30312D3032"),   # callfunc's 63 bytes
    (b"2024-01-02" + bytes(52), 62, None),          # not one of the client's buffer sizes
])
def test_text_values_keep_their_bytes(server, value, length, text):
    p = RawPeer(server)
    p.send("select length(cast(? as blob)), hex(?)", 2,
           entry(30, text_value(value)) * 2)
    (kind, (cols, rows)), = p.reply()
    assert struct.unpack(">q", rows[0][0])[0] == length
    if text is not None:
        assert rows[0][1] == text
    p.s.close()


# ---- 8. batch chunks where the client's flush rule puts them -----------------------

def test_batch_chunks_follow_the_flush_rule(server):
    server.control("set_login_answer", mode="K")
    p = RawPeer(server)
    p.send(CREATE)
    p.reply()
    # Small rows go out together after the last one.
    p.send("insert into t values(?)", (3 << 16) | 1, BATCH_ROW0 + i32(16) + int_value(2) + int_value(3))
    assert p.reply() == [(b"U", 3)]
    p.send("insert into t values(?)", (3 << 16) | 1,
           BATCH_ROW0 + i32(8) + int_value(2) + i32(8) + int_value(3))
    made_mistake(server, p, r"batch chunks of \[8, 8\] bytes where the flush rule makes \[16\]")


# ---- 9. the fixtures -----------------------------------------------------------------

def test_a_stray_byte_before_the_close_is_never_missed(server):
    for _ in range(20):
        p = RawPeer(server)
        p.send("commit;")
        assert p.recv(1) == b"K"
        p.s.sendall(b"Z")
        # The client's abortive close.
        p.s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        p.s.close()
        server.expect_violations("a command frame must begin with '\\?'")


def test_a_dead_server_is_reported(tmp_path):
    srv = ServerProcess(tmp_path / "data")
    try:
        srv.proc.kill()
        assert srv.check() == ["the test server exited with signal 9"]
    finally:
        srv.stop()


def test_expected_violations_are_checked(server):
    p = RawPeer(server)
    p.send("CLOSE c ")
    assert p.gone()
    with pytest.raises(AssertionError):
        server.expect_violations("something else")
    # The record was read and cleared: nothing is left to fail the test.
    assert server.violations() == []
