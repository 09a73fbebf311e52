"""The test server itself, against fixed byte strings of the protocol."""

import socket
import struct

import pytest

from raw_peer import frame

DEFAULT_LOGIN = (b"login database = test user='u' password='p' lock_timeout = 300"
                 b" auto_commit = 'on' return_cursor_id  = 'on' version = '301'")


def connect(server, host="127.0.0.1"):
    s = socket.create_connection((host, server.port), timeout=10)
    return s


def recv_exact(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        assert chunk, "server closed after %r" % out
        out += chunk
    return out


def refusal(s):
    kind = recv_exact(s, 1)
    n = struct.unpack(">i", recv_exact(s, 4))[0]
    return kind, recv_exact(s, n)


def reset(s):
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


LOGINS = [
    (DEFAULT_LOGIN,
     {"database": "test", "user": "u", "password": "p", "lock_timeout": 300,
      "auto_commit": "on", "return_cursor_id": "on", "version": "301"}),
    (b"login database = test user='u' password='p' char_set = 'utf8' iso_level = 'rc'"
     b" current_schema = 'a b' compatible_mode = 'x' keyword_filter='k'"
     b" lock_timeout = -5 auto_commit = 'off' lob_ret  =descriptor version = '201'",
     {"database": "test", "user": "u", "password": "p", "char_set": "utf8",
      "iso_level": "rc", "current_schema": "a b", "compatible_mode": "x",
      "keyword_filter": "k", "lock_timeout": -5, "auto_commit": "off",
      "lob_ret": "descriptor", "version": "201"}),
    (b"login database = test user='u' password='' auto_commit = 'on'"
     b" return_cursor_id  = 'on' lob_ret  =descriptor version = '301'",
     {"database": "test", "user": "u", "password": "", "auto_commit": "on",
      "return_cursor_id": "on", "lob_ret": "descriptor", "version": "301"}),
]


@pytest.mark.parametrize("text,items", LOGINS)
def test_login_items_and_answer(server, text, items):
    server.control("set_users", users={"u": items["password"]})
    s = connect(server)
    # The text arrives in pieces: the server reads a stream, not segments.
    for i in range(0, len(text), 7):
        s.sendall(text[i:i + 7])
    assert recv_exact(s, 1) == b"K"
    reset(s)
    t = server.transcript(0)
    assert t["login"] == items
    assert t["login_text"].encode() == text
    assert t["received"] == text
    assert t["answer"] == "K"
    assert t["end"] == "reset"


def test_answer_modes(server):
    server.control("set_login_answer", mode="NK", four="01020304", times=1)
    server.control("set_login_answer", mode="NX", byte="X", text="bad", times=1)
    server.control("set_login_answer", mode="refuse", byte="E", text="no", times=1)
    expected = [b"N\x01\x02\x03\x04K", b"N\x00\x00\x00\x00X\x00\x00\x00\x03bad",
                b"E\x00\x00\x00\x02no", b"K"]
    for want in expected:
        s = connect(server)
        s.sendall(DEFAULT_LOGIN)
        assert recv_exact(s, len(want)) == want
        reset(s)
    answers = [x["answer"] for x in server.sessions(wait_count=4)]
    assert answers == ["N", None, None, "K"]


@pytest.mark.parametrize("login,why", [
    (DEFAULT_LOGIN.replace(b"user='u'", b"user='x'"), b"invalid user name or password"),
    (DEFAULT_LOGIN.replace(b"password='p'", b"password='q'"), b"invalid user name or password"),
    (DEFAULT_LOGIN.replace(b"= test ", b"=  "), b"invalid database name"),
    (DEFAULT_LOGIN.replace(b"= test ", b"= ../x "), b"invalid database name"),
])
def test_refused_login(server, login, why):
    s = connect(server)
    s.sendall(login)
    assert refusal(s) == (b"E", why)
    reset(s)
    assert server.transcript(0)["answer"] is None


def test_users_are_settings(server):
    server.control("set_users", users={"bob": "secret"})
    s = connect(server)
    s.sendall(DEFAULT_LOGIN)
    assert refusal(s)[0] == b"E"
    reset(s)
    s = connect(server)
    s.sendall(DEFAULT_LOGIN.replace(b"'u'", b"'bob'").replace(b"'p'", b"'secret'"))
    assert recv_exact(s, 1) == b"K"
    reset(s)


def test_no_sent_record_keeps_checking_what_comes(server_factory):
    # The benchmarks' server: it answers as always and records what comes
    # (so it still finds violations), but keeps no copy of what it sends.
    quiet = server_factory(extra=["--no-sent-record"])
    s = connect(quiet)
    s.sendall(DEFAULT_LOGIN)
    assert recv_exact(s, 1) == b"K"
    s.sendall(b"Z")
    t = quiet.transcript(0)
    assert t["received"] == DEFAULT_LOGIN + b"Z"
    assert t["sent"] == b"" and t["sent_plain"] == b""
    v = quiet.take_violations()
    assert len(v) == 1 and v[0]["hex"] == "5a"


def test_frames_and_violation(server):
    s = connect(server)
    s.sendall(DEFAULT_LOGIN)
    assert recv_exact(s, 1) == b"K"
    server.control("script", hex="4d00000002686900", times=1)
    server.control("script", refuse="no")
    first = frame(b"DEALLOCATE STC0 ")
    # One byte per send: the frame reader must not rely on segments.
    for i in range(len(first)):
        s.sendall(first[i:i + 1])
    assert recv_exact(s, 8) == bytes.fromhex("4d00000002686900")
    s.sendall(frame(b"select 1"))
    assert recv_exact(s, 8) == b"E\x00\x00\x00\x02noK"
    s.sendall(b"Z\x01\x02")
    t = server.transcript(0)
    assert t["end"] is not None
    v = server.take_violations()
    assert len(v) == 1 and v[0]["hex"].startswith("5a")
    assert t["commands"] == ["DEALLOCATE STC0 ", "select 1"]
    assert t["received"] == DEFAULT_LOGIN + first + frame(b"select 1") + b"Z\x01\x02"
