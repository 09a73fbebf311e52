"""A session that speaks the wire itself: the plain login, then command
frames and exact reads, for tests that check bytes the server sends.

RawPeer(server, answer=b"K", auto_commit="on") logs in as u:p and checks
the login answer; .recv(n) reads exactly n bytes; .send(text, count, block)
sends one command frame with count and the block after it.
"""

import socket
import struct

LOGIN = (b"login database = test user='u' password='p' lock_timeout = 300"
         b" auto_commit = '%s' return_cursor_id  = 'on' version = '301'")


class RawPeer:
    def __init__(self, server, answer=b"K", auto_commit="on"):
        self.s = socket.create_connection(("127.0.0.1", server.port), timeout=20)
        self.s.sendall(LOGIN % auto_commit.encode())
        assert self.recv(len(answer)) == answer

    def recv(self, n):
        out = b""
        while len(out) < n:
            chunk = self.s.recv(n - len(out))
            assert chunk, "server closed after %r" % out
            out += chunk
        return out

    def send(self, text, count=0, block=b""):
        t = text.encode()
        self.s.sendall(b"?" + struct.pack(">i", len(t)) + t + b"\x00" + struct.pack(">I", count) + block)
