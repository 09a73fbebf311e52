"""Raw 256-bit RSA for the enciphered login, with Python integers."""

import math
import random

E = 65537

# A fixed pair for reproducible transcripts (two 128-bit primes, each with
# its top two bits set, so that n lies in [2^255, 2^256)).
FIXED_P = 0xcff15d616abc7cb689b6af9390006775
FIXED_Q = 0xda06e7382554dec00fe2fbef3c16668f

# What a faulty server may send instead of its real key: the client must
# refuse each before it sends its login packet.
FAULTS = ("e0", "e1", "even", "small")

_SMALL_PRIMES = (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47)


def is_probable_prime(n, rng=None, rounds=40):
    """Miller-Rabin with random bases."""
    if n < 2:
        return False
    for p in _SMALL_PRIMES:
        if n % p == 0:
            return n == p
    rng = rng or random.SystemRandom()
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(rounds):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


class KeyPair:
    def __init__(self, p, q, e=E):
        self.p, self.q, self.e = p, q, e
        self.n = p * q
        lam = (p - 1) * (q - 1) // math.gcd(p - 1, q - 1)
        self.d = pow(e, -1, lam)
        if not (1 << 255) <= self.n < (1 << 256):
            raise ValueError("modulus is not a 256-bit number with its top bit set")

    def encrypt_block(self, block):
        return pow(int.from_bytes(block, "little"), self.e, self.n).to_bytes(32, "little")

    def decrypt_block(self, block):
        return pow(int.from_bytes(block, "little"), self.d, self.n).to_bytes(32, "little")

    def public_bytes(self, fault=None):
        """e and n, 32 bytes little-endian each, as the server sends them."""
        e, n = self.e, self.n
        if fault == "e0":
            e = 0
        elif fault == "e1":
            e = 1
        elif fault == "even":
            n -= 1
        elif fault == "small":
            n = (n >> 2) | 1
        elif fault is not None:
            raise ValueError("unknown key fault %r" % fault)
        return e.to_bytes(32, "little") + n.to_bytes(32, "little")


def _prime128(rng):
    while True:
        c = rng.getrandbits(128) | (3 << 126) | 1
        if (c - 1) % E and is_probable_prime(c, rng):
            return c


def generate(rng=None):
    """A fresh key pair with a 256-bit modulus."""
    rng = rng or random.SystemRandom()
    p = _prime128(rng)
    q = _prime128(rng)
    while q == p:
        q = _prime128(rng)
    return KeyPair(p, q)


def fixed():
    return KeyPair(FIXED_P, FIXED_Q)
