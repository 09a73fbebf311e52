"""One client connection: byte-exact reading, transcripts, login, frame loop.

While the client owes bytes (inside its login, a command frame, a parameter
block or a batch block) a read waits at most the stall time (server setting
stall_seconds, default --stall-seconds): a client that stops sending there,
or goes away there, is a violation and the session ends."""

import select
import socket
import struct
import threading
import time

from . import login
from . import wire

MAX_FRAME_TEXT = 64 * 1024 * 1024
FRAME_KIND = b"?"
CONTINUATION = b"."
RECORD_LIMIT = 4096            # bytes of a unit kept in a violation's record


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
        # What the client owes (None at a boundary), and where it began:
        # (buffer, offset) in the stream the unit is read from.
        self.owed = None
        self._unit = None
        self.idle = True            # waiting for the client at a boundary (or not begun)
        self.violated = False       # a violation ended (or will end) the session
        self.continuations = 0      # '.' requests the last replies allow
        self.left_at_end = []       # server cursors still declared when it ended
        self.cut_after = None       # reply bytes still sent before the server closes (cut_after)

    # ---- raw socket level (the handshake uses these) -------------------
    def raw_recv_some(self, n, timeout_ends=True):
        """Up to n bytes as they come, recorded as received on the wire. With
        timeout_ends=False a read timeout passes through as socket.timeout
        (the caller set it)."""
        try:
            chunk = self.sock.recv(n)
        except socket.timeout:
            if not timeout_ends:
                raise
            self._stopped_inside()
            raise SessionEnd("closed")
        except ConnectionResetError:
            self._ended_inside("reset")
        except OSError:
            self._ended_inside("closed")
        if not chunk:
            self._ended_inside("eof")
        with self.lock:
            self.wire_in += chunk
        return chunk

    # ---- units the client owes -----------------------------------------
    def stall_seconds(self):
        v = self.server.settings.get("stall_seconds")
        return float(self.server.stall_seconds if v is None else v)

    def begin_unit(self, what, first=b""):
        """The client owes the rest of what (first: its bytes already read)."""
        stream = self._stream_buffer()
        with self.lock:
            self._unit = (stream, len(stream) - len(first))
        self.owed = what
        self.idle = False
        try:
            self.sock.settimeout(self.stall_seconds())
        except OSError:
            pass

    def owe(self, what):
        """The unit goes on as what (a parameter block after its frame)."""
        self.owed = what

    def end_unit(self):
        self.owed = None
        self._unit = None
        self.blocking_again()

    def unit_bytes(self):
        """The bytes of the unit being read (at most RECORD_LIMIT)."""
        if self._unit is None:
            return b""
        stream, start = self._unit
        with self.lock:
            return bytes(stream[start:start + RECORD_LIMIT])

    def _stream_buffer(self):
        # The deciphered stream once the session is enciphered; the wire
        # before (the handshake) and in a plain session.
        if self.mode == "ssl" and self.recv_state is not None:
            return self.plain_in
        return self.wire_in

    def _stopped_inside(self):
        if self.owed is None:
            return
        data = self.unit_bytes()
        self.violation("the client stopped sending inside a %s (%d bytes of it came, then "
                       "nothing for %g s)" % (self.owed, len(data), self.stall_seconds()), data)
        raise SessionEnd("violation")

    def _ended_inside(self, reason):
        if self.owed is not None:
            data = self.unit_bytes()
            self.violation("the session ended inside a %s (%d bytes of it came)"
                           % (self.owed, len(data)), data)
        raise SessionEnd(reason)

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
        if self.server.keep_sent:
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
        if not self._keeps_plain():
            return self.raw_recv_exact(n)
        buf = bytearray()
        while len(buf) < n:
            chunk = self.raw_recv_some(n - len(buf))
            # Deciphered as it comes, so that a unit cut short is on record.
            if self.recv_state is not None:
                chunk = self.recv_state.apply(chunk)
            with self.lock:
                self.plain_in += chunk
            buf += chunk
        return bytes(buf)

    def send(self, data):
        if self.cut_after is not None:
            # The cut a test asked for: what fits goes, then the server closes.
            if len(data) >= self.cut_after:
                data, self.cut_after = bytes(data)[: self.cut_after], -1
            else:
                self.cut_after -= len(data)
        if self._keeps_plain():
            data = bytes(data)
            if self.server.keep_sent:
                with self.lock:
                    self.plain_out += data
            if self.send_state is not None:
                data = self.send_state.apply(data)
        self.raw_send(data)
        if self.cut_after == -1:
            self.close()
            raise SessionEnd("server_close")

    def violation(self, text, data=b""):
        self.violated = True
        self.server.add_violation(self.index, text, bytes(data))

    def command_violation(self, text):
        """The command being answered breaks the protocol: its frame is the
        record, and the session ends."""
        self.violation(text, self.frame)
        raise SessionEnd("violation")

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
        self.idle = True        # the server owes the reply; the client owes nothing
        try:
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
        finally:
            self.idle = False

    def wait_at_boundary(self):
        """Waits, idle, until the client sends (or goes). The byte is only
        peeked at, so that it stays readable until the session is busy with
        it: the record is never read between the two."""
        self.idle = True
        try:
            if not self.sock.recv(1, socket.MSG_PEEK):
                raise SessionEnd("eof")
        except ConnectionResetError:
            raise SessionEnd("reset")
        except OSError:
            raise SessionEnd("closed")
        finally:
            self.idle = False

    def settled(self):
        """Ended, or waiting at a boundary with nothing of the client's unread."""
        if self.ended.is_set():
            return True
        if not self.idle or self.owed is not None:
            return False
        try:
            readable, _, _ = select.select([self.sock], [], [], 0)
        except (OSError, ValueError):
            return self.ended.is_set()
        return not readable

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
        from . import commands  # not at the top: the command modules import this one
        try:
            if self._login():
                self._command_loop()
        except SessionEnd as e:
            if self.end is None:
                self.end = e.reason
        except Exception as e:  # a fault of the server itself
            self.server.add_error(self.index, repr(e))
        finally:
            self.idle = False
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
        self.wait_at_boundary()
        first = self.raw_recv_exact(1)
        self.begin_unit("login", first)
        first += self.raw_recv_exact(4)
        if first == b"login":
            self.mode = "plain"
            text = first + login.read_rest(self)
            self.end_unit()
        elif first == b"~ssl~":
            self.mode = "ssl"
            self.end_unit()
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
        if self.violated:
            return False
        return login.answer(self, items)

    def _command_loop(self):
        from . import command_forms, commands, params  # not at the top: they import this module
        while True:
            self.wait_at_boundary()
            kind = self.recv_exact(1)
            if kind == CONTINUATION:
                if self.continuations <= 0:
                    self.violation("a continuation request '.' that no reply asked for",
                                   kind + self.drain())
                    return
                self.continuations -= 1
                continue
            if kind != FRAME_KIND:
                self.violation("a command frame must begin with '?'", kind + self.drain())
                return
            self.begin_unit("command frame", kind)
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
            if b"\x00" in text:
                self.violation("a NUL inside the command text", kind + head + text + term)
                return
            count_bytes = self.recv_exact(4)
            count = struct.unpack(">I", count_bytes)[0]
            self.frame = kind + head + text + term + count_bytes
            self.params = None
            self.continuations = 0
            decoded = text.decode("utf-8", "surrogateescape")
            with self.lock:
                self.commands.append(decoded)
            if count != 0:
                self.owe("batch block" if count >> 16 else "parameter block")
                self.params = params.read_param_block(self, count)
            self.end_unit()
            entry = self.take_scripted()
            if entry is not None:
                # The reply is the script's; the text is still the client's.
                command_forms.classify(self, decoded, count)
                if not self.play(entry):
                    return
                continue
            if commands.handle_command(self, decoded, count) is False:
                return
            if self.violated:
                return

    # ---- views for the control channel ---------------------------------
    def describe(self):
        with self.lock:
            items = {k: v for k, v in (self.login or {}).items()}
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
                "left_at_end": list(self.left_at_end),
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
