"""Cases and expected results for the digit arithmetic, from Python integers.

Prints one case a line: `op|a|b|...`, each field a comma-separated list of
32-bit hex digits, least significant first. Fixed seed: the same cases every
run. The C++ test feeds the inputs to the code under test and compares.
"""
import random
import sys

M = (1 << 32) - 1
rng = random.Random(20261218)
# Digits near the boundaries drive the division's estimate and correction paths.
SPECIAL = [0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF]


def digit():
    return rng.choice(SPECIAL) if rng.random() < 0.4 else rng.getrandbits(32)


def digits(n, top_nonzero=False):
    d = [digit() for _ in range(n)]
    if top_nonzero and n and d[-1] == 0:
        d[-1] = 1
    return d


def to_int(d):
    return sum(x << (32 * i) for i, x in enumerate(d))


def to_digits(x, n):
    assert 0 <= x < 1 << (32 * n)
    return [(x >> (32 * i)) & M for i in range(n)]


def field(d):
    return ",".join("%x" % x for x in d)


def emit(op, *fields):
    print(op + "|" + "|".join(field(f) for f in fields))


def main():
    for _ in range(400):
        n = rng.randint(1, 9)
        u, v = digits(n), digits(n)
        s = to_int(u) + to_int(v)
        emit("add", u, v, to_digits(s & ((1 << 32 * n) - 1), n), [s >> (32 * n)])
        a, b = to_int(u), to_int(v)
        emit("compare", u, v, [((a > b) - (a < b)) & M])
        sh = rng.randint(0, 31)
        full = a << sh
        emit("shl", u, [sh], to_digits(full & ((1 << 32 * n) - 1), n), [full >> (32 * n)])
        low = a & ((1 << sh) - 1)
        emit("shr", u, [sh], to_digits(a >> sh, n), [(low << (32 - sh)) & M if sh else 0])

    for _ in range(3000):
        v = digit() | 0x80000000 if rng.random() < 0.95 else digit() & 0x7FFFFFFF
        u0, u1 = digit(), digit()
        if rng.random() < 0.3:
            u1 = v + rng.randint(-2, 2) & M
        if v & 0x80000000:
            x = (u1 << 32) | u0
            emit("spdiv", [u0, u1], [v], [(x // v) & M], [x % v], [1 if u1 >= v else 0])
        else:
            emit("spdiv", [u0, u1], [v], [0], [0], [M])  # -1

    for _ in range(1000):
        n = rng.randint(1, 9)
        u, vd = digits(n), digit() or 7
        a = to_int(u)
        emit("shortdiv", u, [vd], to_digits(a // vd, n), [a % vd])
        w = digits(n)
        emit("multiply", u, w, to_digits(a * to_int(w), 2 * n))

    for _ in range(6000):
        nv = rng.randint(1, 9)
        nu = rng.randint(1, 12)
        v = digits(nv)
        t = rng.randint(1, nv)
        for i in range(t, nv):
            v[i] = 0
        if v[t - 1] == 0:
            v[t - 1] = digit() or 1
        u = digits(nu)
        # Often make the top of u match the top of v: qhat overflow and correction.
        if rng.random() < 0.4 and nu > t:
            k = rng.randint(t, nu)
            u[k - t:k] = v[:t]
            for i in range(k, nu):
                u[i] = 0
            if rng.random() < 0.5 and k - t - 1 >= 0:
                u[k - t - 1] = rng.choice([0, M])
        a, b = to_int(u), to_int(v)
        emit("divide", u, v, to_digits(a // b, nu), to_digits(a % b, nu))

    for nu in (103, 104):
        for _ in range(60):
            nv = rng.randint(2, 52)
            v = digits(nv, top_nonzero=True)
            u = digits(nu, top_nonzero=True)
            u[-1] |= 0x80000000   # u fills every digit: the remainder needs one more
            emit("modulo", u, v, to_digits(to_int(u) % to_int(v), nv))

    for n in (1, 2, 8, 51, 52):
        for _ in range(40):
            m = digits(n, top_nonzero=True)
            x, y = digits(n), digits(n)
            emit("modmult", x, y, m, to_digits(to_int(x) * to_int(y) % to_int(m), n))

    for n in [1, 2, 3, 8, 8, 8, 16, 32, 51, 52]:
        for _ in range(12 if n <= 8 else 3):
            m = digits(n, top_nonzero=True)
            mi = to_int(m)
            x = to_digits(rng.randrange(mi), n)
            e = digits(rng.randint(1, n), top_nonzero=True)
            e += [0] * (n - len(e))
            emit("modexp", x, e, m, to_digits(pow(to_int(x), to_int(e), mi), n))


if __name__ == "__main__":
    main()
    sys.stdout.flush()
