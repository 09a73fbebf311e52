"""A session that speaks the wire itself: the plain login, then command
frames and exact reads, for tests that check bytes the server sends.

RawPeer(server, answer=b"K", auto_commit="on") logs in as u:p and checks
the login answer (login=None: the default login text; answer=None: no
check); .recv(n) reads exactly n bytes; .send(text, count, block) sends one
command frame with count and the block after it; .reply() reads one reply
up to its closing 'K'; .gone() reads until the server closes the session.

frame(text, count) builds a frame; entry(wire, value, name, direction) a
parameter block entry (value: the bytes after the wire type).
"""

import socket
import struct

LOGIN = (b"login database = test user='u' password='p' lock_timeout = 300"
         b" auto_commit = '%s' return_cursor_id  = 'on' version = '301'")


def i16(v):
    return struct.pack(">h", v)


def i32(v):
    return struct.pack(">i", v)


def i64(v):
    return struct.pack(">q", v)


def frame(text, count=0):
    t = text.encode() if isinstance(text, str) else text
    return b"?" + i32(len(t)) + t + b"\x00" + struct.pack(">I", count)


def entry(wire, value=b"", name=b"", direction=1):
    return i16(len(name)) + name + i16(direction) + i16(wire) + value


class RawPeer:
    def __init__(self, server, answer=b"K", auto_commit="on", login=None):
        self.s = socket.create_connection(("127.0.0.1", server.port), timeout=20)
        self.s.sendall(LOGIN % auto_commit.encode() if login is None else login)
        if answer is not None:
            assert self.recv(len(answer)) == answer

    def recv(self, n):
        out = b""
        while len(out) < n:
            chunk = self.s.recv(n - len(out))
            assert chunk, "server closed after %r" % out
            out += chunk
        return out

    def i32(self):
        return struct.unpack(">i", self.recv(4))[0]

    def send(self, text, count=0, block=b""):
        self.s.sendall(frame(text, count) + block)

    def reply(self):
        """One reply: [(kind, value)] up to the closing 'K' (not included).
        'A' gives (columns, rows): columns (name, wire, modifier, flags),
        rows tuples of value bytes (None for NULL)."""
        out = []
        kind = self.recv(1)
        while kind != b"K":
            if kind in b"EFWMI":
                out.append((kind, self.recv(self.i32())))
            elif kind in b"UD":
                out.append((kind, self.i32()))
            elif kind == b"A":
                cols = []
                for _ in range(self.i32()):
                    name = self.recv(self.i32()).decode()
                    cols.append((name, self.i32(), self.i32(), self.i32()))
                rows = []
                kind = self.recv(1)
                while kind == b"R":
                    row = []
                    for _ in cols:
                        n = self.i32()
                        row.append(None if n < 0 else self.recv(n))
                    rows.append(tuple(row))
                    kind = self.recv(1)
                out.append((b"A", (cols, rows)))
                continue
            else:
                raise AssertionError("unexpected reply kind %r" % kind)
            kind = self.recv(1)
        return out

    def gone(self):
        """Reads (and drops) what comes until the server closes; True when
        it did within the socket's timeout."""
        try:
            while self.s.recv(65536):
                pass
        except ConnectionResetError:
            pass
        except socket.timeout:
            return False
        return True
