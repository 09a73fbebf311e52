"""Turing keystream generator for the test server (table-driven form)."""

import os

_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "turing_tables.txt")

BLOCK = 340          # bytes per generated block
REUSE = 3400         # bytes of traffic served by one block
M32 = 0xFFFFFFFF


def _load_tables(path=_TABLES):
    """Reads Sbox and Qbox from the published table file."""
    sbox, qbox, section = [], [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
                continue
            if not line or line.startswith("#"):
                continue
            if section == "[Sbox]":
                sbox += [int(x, 16) for x in line.split()]
            elif section == "[Qbox]":
                qbox += [int(x, 16) for x in line.split()]
    if len(sbox) != 256 or len(qbox) != 256:
        raise ValueError("bad table file")
    return sbox, qbox


SBOX, QBOX = _load_tables()


def _gf_mul(a, b):
    # GF(2^8) reduced by x^8 + x^6 + x^3 + x^2 + 1
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x14D
        b >>= 1
    return r


MULTAB = [(_gf_mul(x, 0xD0) << 24) | (_gf_mul(x, 0x2B) << 16)
          | (_gf_mul(x, 0x43) << 8) | _gf_mul(x, 0x67) for x in range(256)]


def _rotl(w, n):
    n &= 31
    return ((w << n) | (w >> (32 - n))) & M32 if n else w


def _byte(w, i):
    return (w >> (24 - 8 * i)) & 0xFF


def fixed_s(w):
    for i in range(4):
        x = SBOX[_byte(w, i)]
        shift = 24 - 8 * i
        mask = M32 ^ (0xFF << shift)
        w = ((w ^ _rotl(QBOX[x], 8 * i)) & mask) | (x << shift)
    return w


def mixwords(w):
    n = len(w)
    if n < 2:
        return
    w[n - 1] = (w[n - 1] + sum(w[:n - 1])) & M32
    for i in range(n - 1):
        w[i] = (w[i] + w[n - 1]) & M32


class Turing:
    """One keyed cipher state; blocks() yields 340-byte blocks."""

    def __init__(self, key, iv=b""):
        klen = min(len(key) // 4 * 4, 32)
        K = [fixed_s(int.from_bytes(key[i:i + 4], "big"))
             for i in range(0, klen, 4)]
        mixwords(K)
        self.K = K
        tables = []
        for t in range(4):
            shift = 24 - 8 * t
            tab = []
            for j in range(256):
                k, w = j, 0
                for i, kw in enumerate(K):
                    k = SBOX[_byte(kw, t) ^ k]
                    w ^= _rotl(QBOX[k], i + 8 * t)
                tab.append((w & (M32 ^ (0xFF << shift))) | (k << shift))
            tables.append(tab)
        self.S0, self.S1, self.S2, self.S3 = tables
        self._load_iv(iv)

    def _s(self, w, r):
        b = [_byte(w, (r + i) % 4) for i in range(4)]
        return self.S0[b[0]] ^ self.S1[b[1]] ^ self.S2[b[2]] ^ self.S3[b[3]]

    def _load_iv(self, iv):
        if len(iv) % 4 or len(iv) + 4 * len(self.K) > 48:
            raise ValueError("bad IV length")
        R = [fixed_s(int.from_bytes(iv[i:i + 4], "big"))
             for i in range(0, len(iv), 4)]
        R += self.K
        R.append((len(self.K) << 4) | (len(iv) >> 2) | 0x01020300)
        j = 0
        while len(R) < 17:
            R.append(self._s((R[j] + R[-1]) & M32, 0))
            j += 1
        mixwords(R)
        self.R = R

    def gen(self):
        """Next 340 keystream bytes; the register words stay in place."""
        R, mt = self.R, MULTAB
        S0, S1, S2, S3 = self.S0, self.S1, self.S2, self.S3

        def step(z):
            r0 = R[z]
            R[z] = (R[(z + 15) % 17] ^ R[(z + 4) % 17]
                    ^ ((r0 << 8) & M32) ^ mt[r0 >> 24])

        def S(w, r):
            b0, b1 = (w >> 24) & 0xFF, (w >> 16) & 0xFF
            b2, b3 = (w >> 8) & 0xFF, w & 0xFF
            bs = (b0, b1, b2, b3, b0, b1, b2)
            return S0[bs[r]] ^ S1[bs[r + 1]] ^ S2[bs[r + 2]] ^ S3[bs[r + 3]]

        out = bytearray()
        z = 0
        for _ in range(17):
            step(z)
            # logical R[i] now sits at (z + 1 + i) % 17
            a = R[z]
            b = R[(z + 14) % 17]
            c = R[(z + 7) % 17]
            d = R[(z + 2) % 17]
            e = R[(z + 1) % 17]
            e = (e + a + b + c + d) & M32
            a, b, c, d = (a + e) & M32, (b + e) & M32, (c + e) & M32, (d + e) & M32
            a, b, c, d, e = S(a, 0), S(b, 1), S(c, 2), S(d, 3), S(e, 0)
            e = (e + a + b + c + d) & M32
            a, b, c, d = (a + e) & M32, (b + e) & M32, (c + e) & M32, (d + e) & M32
            step((z + 1) % 17)
            step((z + 2) % 17)
            step((z + 3) % 17)
            # logical R[i] now sits at (z + 4 + i) % 17
            a = (a + R[(z + 18) % 17]) & M32
            b = (b + R[(z + 16) % 17]) & M32
            c = (c + R[(z + 12) % 17]) & M32
            d = (d + R[(z + 5) % 17]) & M32
            e = (e + R[(z + 4) % 17]) & M32
            for w in (a, b, c, d, e):
                out += w.to_bytes(4, "big")
            step((z + 4) % 17)
            z = (z + 5) % 17
        return bytes(out)


class KeystreamState:
    """One direction of a session: each 340-byte block serves 3400 bytes."""

    def __init__(self, key):
        self.cipher = Turing(key, b"")
        self._new_block()
        self.pos = 0

    def _new_block(self):
        self.block = self.cipher.gen()
        # 11 copies: a slice of up to 3400 bytes from any offset below 340
        self._wide = self.block * 11

    def apply(self, data):
        data = bytes(data)
        out = []
        i, n = 0, len(data)
        while i < n:
            take = min(n - i, REUSE - self.pos)
            start = self.pos % BLOCK
            pattern = self._wide[start:start + take]
            chunk = data[i:i + take]
            x = int.from_bytes(chunk, "big") ^ int.from_bytes(pattern, "big")
            out.append(x.to_bytes(take, "big"))
            i += take
            self.pos += take
            if self.pos == REUSE:
                self._new_block()
                self.pos = 0
        return b"".join(out)
