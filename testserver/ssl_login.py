"""The server's side of the enciphered login.

The server sends its RSA exponent and modulus (32 bytes little-endian each),
reads the login packet (the session key block, then the login text in
blocks of 30 characters + 07 07, the last block NUL-terminated and
zero-padded), deciphers it, and keys one Turing state per direction with the
session key and an empty IV.

Key settings (per server): a fresh key pair per server start (default) or
the fixed pair, and an optional fault, sent in place of the real key, that a
client must refuse before it sends its packet (e0, e1, even, small).
Hooks for the server: add_arguments(ap) / apply_arguments(server, args) for
the command line (--rsa-key fresh|fixed, --rsa-fault FAULT), and the control
command cmd_set_rsa ({"cmd": "set_rsa", "key": ..., "fault": ..., "times": N}).
"""

import threading

from . import rsa
from .turing import KeystreamState

MAX_TEXT_BLOCKS = 15      # sixteen blocks in all, with the key block

_attach_lock = threading.Lock()


class RsaSettings:
    def __init__(self):
        self.lock = threading.Lock()
        self.key = None        # made at first use: one fresh pair per server start
        self.fault = None
        self.fault_times = None  # None: every handshake; else that many more

    def configure(self, key=None, fault=None, times=None):
        with self.lock:
            if key == "fixed":
                self.key = rsa.fixed()
            elif key == "fresh":
                self.key = rsa.generate()
            elif key is not None:
                raise ValueError("key must be 'fresh' or 'fixed'")
            if fault in (None, "none", ""):
                self.fault, self.fault_times = None, None
            elif fault in rsa.FAULTS:
                self.fault = fault
                self.fault_times = None if times is None else int(times)
            else:
                raise ValueError("fault must be one of none, %s" % ", ".join(rsa.FAULTS))

    def current_key(self):
        with self.lock:
            if self.key is None:
                self.key = rsa.generate()
            return self.key

    def take(self):
        """The key pair and the fault for the next handshake."""
        with self.lock:
            if self.key is None:
                self.key = rsa.generate()
            fault = self.fault
            if fault is not None and self.fault_times is not None:
                self.fault_times -= 1
                if self.fault_times <= 0:
                    self.fault, self.fault_times = None, None
            return self.key, fault


def settings(server):
    with _attach_lock:
        s = getattr(server, "rsa_settings", None)
        if s is None:
            s = RsaSettings()
            server.rsa_settings = s
        return s


def add_arguments(ap):
    ap.add_argument("--rsa-key", choices=("fresh", "fixed"), default="fresh",
                    help="RSA key pair of the enciphered login")
    ap.add_argument("--rsa-fault", choices=("none",) + rsa.FAULTS, default="none",
                    help="send a key the client must refuse")


def apply_arguments(server, args):
    settings(server).configure(key=args.rsa_key, fault=args.rsa_fault)


def cmd_set_rsa(server, req):
    s = settings(server)
    s.configure(key=req.get("key"), fault=req.get("fault", "none"), times=req.get("times"))
    key = s.current_key()
    return {"e": "%x" % key.e, "n": "%x" % key.n}


def _unpack(session, key):
    """Reads and deciphers the login text blocks; None after a violation."""
    text = bytearray()
    for _ in range(MAX_TEXT_BLOCKS):
        raw = session.raw_recv_exact(32)
        block = key.decrypt_block(raw)
        if block[30:32] == b"\x07\x07" and 0 not in block[:30]:
            text += block[:30]
            continue
        nul = block.find(0)
        if nul < 0 or nul > 29 or any(block[nul:]):
            session.violation("malformed last login block", raw)
            return None
        text += block[:nul]
        return bytes(text)
    session.violation("login packet longer than sixteen blocks", b"")
    return None


def handshake(session):
    """After "~ssl~": returns (login_text, recv_state, send_state)."""
    from .session import SessionEnd
    key, fault = settings(session.server).take()
    session.raw_send(key.public_bytes(fault))
    # A client that refuses the key goes before its packet; one that begins
    # the packet owes all of it.
    session.wait_at_boundary()
    first = session.raw_recv_exact(1)
    session.begin_unit("login packet", first)
    first += session.raw_recv_exact(31)
    if fault is not None:
        session.violation("login packet sent under an unacceptable server key (%s)" % fault,
                          first + session.drain())
        raise SessionEnd("violation")
    session_key = key.decrypt_block(first)
    if session_key[31] & 0x80:
        session.violation("session key not below 2^255", first)
        raise SessionEnd("violation")
    text = _unpack(session, key)
    if text is None:
        raise SessionEnd("violation")
    session.end_unit()
    return text, KeystreamState(session_key), KeystreamState(session_key)
