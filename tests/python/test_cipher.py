"""The test server's cipher: Turing against the designers' published vectors,
the keystream rule, RSA round trips and the enciphered handshake."""

import random

import pytest

from testserver import rsa, ssl_login, turing
from testserver.session import SessionEnd


def test_published_known_answer_vectors():
    t = turing.Turing(b"test key 128bits", bytes(4))
    ks = b"".join(t.gen() for _ in range(30))
    assert ks[:20] == bytes.fromhex("696626bbdc6e09f6da9abab5b56c14878246df18")
    assert ks[9999:10019] == bytes.fromhex("5da88ced8aa655ba7808eff8cf3263c075e4403c")


def test_tables():
    assert sorted(turing.SBOX) == list(range(256))
    assert all(turing.SBOX[i] != i for i in range(256))
    assert turing.SBOX[:4] == [0x61, 0x51, 0xEB, 0x19]
    assert len(set(turing.QBOX)) == 256 and turing.QBOX[0] == 0x1FAA1887
    assert turing.MULTAB[1] == 0xD02B4367
    for a, b in [(3, 200), (17, 129), (255, 1)]:
        assert turing.MULTAB[a ^ b] == turing.MULTAB[a] ^ turing.MULTAB[b]


def test_keystream_rule_positions():
    key = bytes(range(32))
    ref = turing.Turing(key, b"")
    b0, b1 = ref.gen(), ref.gen()
    out = turing.KeystreamState(key).apply(bytes(3401))
    for pos, want in [(0, b0[0]), (339, b0[339]), (340, b0[0]), (3399, b0[339]), (3400, b1[0])]:
        assert out[pos] == want, pos


def test_keystream_chunks_equal_one_call():
    key = b"k" * 32
    data = bytes(random.Random(5).getrandbits(8) for _ in range(9000))
    whole = turing.KeystreamState(key).apply(data)
    st, parts, i = turing.KeystreamState(key), [], 0
    for n in [1, 339, 3060, 1, 3399, 2200]:
        parts.append(st.apply(data[i:i + n]))
        i += n
    assert b"".join(parts) == whole
    assert turing.KeystreamState(key).apply(whole) == data


@pytest.mark.parametrize("make", [rsa.fixed, rsa.generate])
def test_rsa_round_trip(make):
    k = make()
    assert (1 << 255) <= k.n < (1 << 256) and k.e == 65537
    rng = random.Random(9)
    for _ in range(20):
        block = rng.getrandbits(255).to_bytes(32, "little")
        c = k.encrypt_block(block)
        assert c != block and k.decrypt_block(c) == block


def test_fault_keys():
    k = rsa.fixed()
    for fault, check in [("e0", lambda e, n: e == 0), ("e1", lambda e, n: e == 1),
                         ("even", lambda e, n: n % 2 == 0 and n >= 1 << 255),
                         ("small", lambda e, n: n % 2 == 1 and n < 1 << 255)]:
        raw = k.public_bytes(fault)
        e, n = int.from_bytes(raw[:32], "little"), int.from_bytes(raw[32:], "little")
        assert check(e, n), fault
    raw = k.public_bytes()
    assert int.from_bytes(raw[:32], "little") == k.e and int.from_bytes(raw[32:], "little") == k.n


class FakeServer:
    pass


class FakeSession:
    def __init__(self, incoming):
        self.server = FakeServer()
        self.incoming = bytearray(incoming)
        self.sent = bytearray()
        self.violations = []

    def raw_recv_exact(self, n):
        if len(self.incoming) < n:
            raise SessionEnd("eof")
        out = bytes(self.incoming[:n])
        del self.incoming[:n]
        return out

    def raw_send(self, b):
        self.sent += b

    def violation(self, text, data=b""):
        self.violations.append(text)

    def drain(self):
        out = bytes(self.incoming)
        self.incoming.clear()
        return out

    def begin_unit(self, what, first=b""):
        pass

    def wait_at_boundary(self):
        pass

    def end_unit(self):
        pass


def client_packet(key_pair, session_key, text):
    """The client's login packet, built the way the client builds it."""
    plain = bytearray(session_key)
    for i in range(0, len(text) - len(text) % 30, 30):
        plain += text[i:i + 30] + b"\x07\x07"
    tail = text[len(text) - len(text) % 30:] + b"\x00"
    plain += tail + bytes(32 - len(tail))
    return b"".join(key_pair.encrypt_block(plain[i:i + 32]) for i in range(0, len(plain), 32))


@pytest.mark.parametrize("length", [0, 29, 30, 31, 60, 449])
def test_handshake_unpacks_login_text(length):
    text = bytes(random.Random(length).choice(b"abcdefg ='") for _ in range(length))
    key = bytes(range(31)) + b"\x7f"
    kp = rsa.fixed()
    s = FakeSession(b"")
    ssl_login.settings(s.server).configure(key="fixed")
    packet = client_packet(kp, key, text)
    assert len(packet) == 32 * (length // 30 + 2)
    s.incoming += packet + b"trailing"
    got, rs, ss = ssl_login.handshake(s)
    assert got == text and s.violations == []
    assert bytes(s.sent) == kp.e.to_bytes(32, "little") + kp.n.to_bytes(32, "little")
    assert bytes(s.incoming) == b"trailing"
    ref = turing.KeystreamState(key).apply(bytes(10))
    assert rs.apply(bytes(10)) == ref and ss.apply(bytes(10)) == ref


@pytest.mark.parametrize("fault", rsa.FAULTS)
def test_fault_key_is_sent_and_a_packet_under_it_is_a_violation(fault):
    s = FakeSession(b"")
    ssl_login.settings(s.server).configure(key="fixed", fault=fault, times=1)
    with pytest.raises(SessionEnd):   # a refusing client just closes
        ssl_login.handshake(s)
    assert s.sent == rsa.fixed().public_bytes(fault) and s.violations == []
    s.incoming += bytes(64)           # a client that did not refuse
    s.sent.clear()
    ssl_login.settings(s.server).configure(fault=fault, times=1)
    with pytest.raises(SessionEnd):
        ssl_login.handshake(s)
    assert len(s.violations) == 1
    # times=1: the next handshake gets the real key again
    assert ssl_login.settings(s.server).take()[1] is None


def test_malformed_last_block_is_a_violation():
    kp = rsa.fixed()
    s = FakeSession(kp.encrypt_block(bytes(32)) + kp.encrypt_block(b"abc\x00x" + bytes(27)))
    ssl_login.settings(s.server).configure(key="fixed")
    with pytest.raises(SessionEnd):
        ssl_login.handshake(s)
    assert s.violations == ["malformed last login block"]
