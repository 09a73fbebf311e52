"""One client connection: byte-exact reading, transcripts, login, frame loop."""

import socket
import struct
import threading
import time

from . import commands
from . import login
from . import wire

MAX_FRAME_TEXT = 64 * 1024 * 1024
FRAME_KIND = b"?"
CONTINUATION = b"."


class SessionEnd(Exception):
    """The session is over: the peer closed or reset, or the server closed."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


class Session:
    def __init__(self, server, sock, index, listen_addr, peer):
        self.server = server
        self.sock = sock
        self.index = index
        self.listen_addr = listen_addr
        self.peer = peer
        self.lock = threading.Lock()
        self.wire_in = bytearray()
        self.wire_out = bytearray()
        # The deciphered streams. A plain session's are its wire records, so
        # it keeps no second copy of them (see transcript).
        self.plain_in = bytearray()
        self.plain_out = bytearray()
        self.mode = None            # "plain" | "ssl"
        self.login_text = b""
        self.login = {}             # parsed login items
        self.answer_kind = None     # "K" or "N" once logged in
        self.db = None              # apsw connection of the login's database
        self.state = {}             # per-session room for commands (statements, cursors)
        self.params = None          # what read_param_block returned for the current frame
        self.frame = b""            # bytes of the current command frame
        self.commands = []          # texts of the frames received, in order
        self.recv_state = None
        self.send_state = None
        self.end = None             # why the session ended; None while open
        self.ended = threading.Event()
        self._closed = False

    # ---- raw socket level (the handshake uses these) -------------------
    def raw_recv_some(self, n, timeout_ends=True):
        """Up to n bytes as they come, recorded as received on the wire. With
        timeout_ends=False a read timeout passes through as socket.timeout."""
        try:
            chunk = self.sock.recv(n)
        except socket.timeout:
            if timeout_ends:
                raise SessionEnd("closed")
            raise
        except ConnectionResetError:
            raise SessionEnd("reset")
        except OSError:
            raise SessionEnd("closed")
        if not chunk:
            raise SessionEnd("eof")
        with self.lock:
            self.wire_in += chunk
        return chunk

    def blocking_again(self):
        """Reads wait without a timeout again; a socket already closed is left as it is."""
        try:
            self.sock.settimeout(None)
        except OSError:
            pass

    def raw_recv_exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            buf += self.raw_recv_some(n - len(buf))
        return bytes(buf)

    def raw_send(self, data):
        data = bytes(data)
        # Recorded first: once the peer has the bytes, the transcript has them.
        with self.lock:
            self.wire_out += data
        try:
            self.sock.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            raise SessionEnd("reset")
        except OSError:
            raise SessionEnd("closed")

    # ---- stream level (deciphered when enciphered) ---------------------
    def _keeps_plain(self):
        return self.mode != "plain"

    def recv_exact(self, n):
        data = self.raw_recv_exact(n)
        if self._keeps_plain():
            if self.recv_state is not None:
                data = bytes(self.recv_state.apply(data))
            with self.lock:
                self.plain_in += data
        return data

    def send(self, data):
        if self._keeps_plain():
            data = bytes(data)
            with self.lock:
                self.plain_out += data
            if self.send_state is not None:
                data = self.send_state.apply(data)
        self.raw_send(data)

    def violation(self, text, data=b""):
        self.server.add_violation(self.index, text, bytes(data))

    def take_scripted(self):
        """Next scripted reply meant for this session, or None."""
        return self.server.take_scripted(self.index)

    def close(self, reason="server_close"):
        if self._closed:
            return
        self._closed = True
        if self.end is None:
            self.end = reason
        try:
            self.sock.close()
        except OSError:
            pass

    def drain(self, limit=4096, wait=0.05):
        """Bytes the peer has already sent (for a violation's record)."""
        out = bytearray()
        try:
            self.sock.settimeout(wait)
            while len(out) < limit:
                chunk = self.sock.recv(limit - len(out))
                if not chunk:
                    break
                out += chunk
        except OSError:
            pass
        finally:
            self.blocking_again()
        with self.lock:
            self.wire_in += out
        if self._keeps_plain():
            if self.recv_state is not None:
                out = bytearray(self.recv_state.apply(bytes(out)))
            with self.lock:
                self.plain_in += out
        return bytes(out)

    def stall(self, seconds=None):
        """Answer nothing until the peer goes away, the server stops or time runs out."""
        deadline = None if seconds is None else time.monotonic() + seconds
        while not self.server.stopping.is_set():
            if deadline is not None and time.monotonic() >= deadline:
                return
            try:
                self.sock.settimeout(0.1)
                peek = self.sock.recv(1, socket.MSG_PEEK)
                if not peek:
                    raise SessionEnd("eof")
                # Data waits in the socket for whoever reads next.
                time.sleep(0.1)
            except socket.timeout:
                pass
            except ConnectionResetError:
                raise SessionEnd("reset")
            except OSError:
                raise SessionEnd("closed")
            finally:
                self.blocking_again()
        raise SessionEnd("server_stop")

    def play(self, entry):
        """Plays one scripted reply or fault. False when the session must end."""
        data = b""
        if "hex" in entry:
            data = bytes.fromhex(entry["hex"])
        if "refuse" in entry:
            data += wire.error(entry["refuse"]) + wire.K
        if "close_after" in entry:
            self.send(data[: int(entry["close_after"])])
            self.close()
            return False
        if data:
            self.send(data)
        if "stall" in entry:
            self.stall(entry["stall"])
        if entry.get("close"):
            self.close()
            return False
        return True

    # ---- the session ---------------------------------------------------
    def run(self):
        try:
            if self._login():
                self._command_loop()
        except SessionEnd as e:
            if self.end is None:
                self.end = e.reason
        except Exception as e:  # a fault of the server itself
            self.server.add_error(self.index, repr(e))
        finally:
            try:
                commands.end_session(self)
            except Exception as e:
                self.server.add_error(self.index, "end_session: %r" % e)
            if self.db is not None:
                try:
                    self.db.close()
                except Exception:
                    pass
            self.close()
            self.ended.set()

    def _login(self):
        first = self.raw_recv_exact(5)
        if first == b"login":
            self.mode = "plain"
            text = first + login.read_rest(self)
        elif first == b"~ssl~":
            self.mode = "ssl"
            from . import ssl_login
            try:
                text, rs, ss = ssl_login.handshake(self)
            except NotImplementedError:
                self.violation("enciphered login is not supported", first)
                return False
            self.recv_state, self.send_state = rs, ss
            text = bytes(text)
            with self.lock:
                self.plain_in += text
        else:
            self.violation("a login must begin with 'login' or '~ssl~'", first + self.drain())
            return False
        self.login_text = text
        items = login.parse(self, text)
        self.login = items
        return login.answer(self, items)

    def _command_loop(self):
        from . import params    # not at the top: it imports this module
        while True:
            kind = self.recv_exact(1)
            if kind == CONTINUATION:
                continue        # a row reader's request for more: rows are streamed anyway
            if kind != FRAME_KIND:
                self.violation("a command frame must begin with '?'", kind + self.drain())
                return
            head = self.recv_exact(4)
            length = struct.unpack(">i", head)[0]
            if length < 0 or length > MAX_FRAME_TEXT:
                self.violation("command text length out of range", kind + head)
                return
            text = self.recv_exact(length)
            term = self.recv_exact(1)
            if term != b"\x00":
                self.violation("command text not followed by 0x00",
                               kind + head + text + term + self.drain())
                return
            count_bytes = self.recv_exact(4)
            count = struct.unpack(">I", count_bytes)[0]
            self.frame = kind + head + text + term + count_bytes
            self.params = None
            decoded = text.decode("utf-8", "surrogateescape")
            with self.lock:
                self.commands.append(decoded)
            if count != 0:
                self.params = params.read_param_block(self, count)
            entry = self.take_scripted()
            if entry is not None:
                if not self.play(entry):
                    return
                continue
            if commands.handle_command(self, decoded, count) is False:
                return

    # ---- views for the control channel ---------------------------------
    def describe(self):
        with self.lock:
            items = {k: v for k, v in self.login.items()}
            return {
                "session": self.index,
                "listen": self.listen_addr,
                "peer": "%s:%d" % self.peer,
                "mode": self.mode,
                "login": items,
                "login_text": self.login_text.decode("utf-8", "surrogateescape"),
                "answer": self.answer_kind,
                "commands": list(self.commands),
                "end": self.end if self.ended.is_set() else None,
            }

    def transcript(self):
        with self.lock:
            keeps = self._keeps_plain()
            d = {
                "received": self.wire_in.hex(),
                "sent": self.wire_out.hex(),
                "received_plain": (self.plain_in if keeps else self.wire_in).hex(),
                "sent_plain": (self.plain_out if keeps else self.wire_out).hex(),
            }
        d.update(self.describe())
        return d
