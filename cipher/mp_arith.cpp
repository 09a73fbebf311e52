// Schoolbook multiple-precision arithmetic; numbers are small (8 digits for
// the login), so quadratic methods with fixed stack work arrays suffice.
#include "mp_arith.h"

#include <string.h>

namespace {

// Builds modular exponentiation up from single-digit steps. mpModExp calls mpModMult for each
// squaring and multiplication; that forms a double-length product and reduces it through mpModulo
// and mpDivide, which estimates quotient digits with spDivide. Callers pass the digit counts and
// own all the arrays. A modulus is shifted in place while a division runs, so two threads must not
// use the same modulus array at once.
const uint32_t HIBIT = 0x80000000u;

// Work arrays may hold key-derived values: the clearing must not be elided.
void wipe(void* p, size_t bytes) { explicit_bzero(p, bytes); }

// Gives the shift that brings the highest set bit to the top: 3 gives 30, and 0 gives 32 because
// the mask runs out.
int leading_zeros(uint32_t d) {
    int s = 0;
    for (uint32_t m = HIBIT; m && !(d & m); m >>= 1) ++s;
    return s;
}

}  // namespace

extern "C" {

void mpSetZero(uint32_t* a, size_t n) {
    for (size_t i = 0; i < n; ++i) a[i] = 0;
}

void mpSetDigit(uint32_t* a, uint32_t d, size_t n) {
    for (size_t i = 1; i < n; ++i) a[i] = 0;
    a[0] = d;
}

void mpSetEqual(uint32_t* a, const uint32_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) a[i] = b[i];
}

size_t mpSizeof(const uint32_t* a, size_t n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

// Starts at the most significant digit, so the first difference decides; with n = 0 the numbers
// count as equal.
int mpCompare(const uint32_t* a, const uint32_t* b, size_t n) {
    while (n-- > 0) {
        if (a[n] > b[n]) return 1;
        if (a[n] < b[n]) return -1;
    }
    return 0;
}

// w may be u or v, since both digits are read before the sum is stored. The return value is the
// carry out of the top digit, 0 or 1.
uint32_t mpAdd(uint32_t* w, const uint32_t* u, const uint32_t* v, size_t n) {
    uint32_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t sum = uint64_t(u[i]) + v[i] + carry;
        w[i] = uint32_t(sum);
        carry = uint32_t(sum >> 32);
    }
    return carry;
}

// Works upwards from the lowest digit, so a may be b. The bits pushed out of the top digit are
// returned in the low end of a digit: 0xC0000000 shifted by 1 leaves 0x80000000 and returns 1. A
// shift of 32 or more leaves a untouched.
uint32_t mpShiftLeft(uint32_t* a, const uint32_t* b, size_t s, size_t n) {
    if (s >= 32) return 0;
    // Handled apart because the loop would shift a 32-bit digit by 32, which is undefined.
    if (s == 0) {
        mpSetEqual(a, b, n);
        return 0;
    }
    uint32_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t d = b[i];
        a[i] = (d << s) | carry;
        carry = d >> (32 - s);
    }
    return carry;
}

// Works downwards from the top digit, again so that a may be b; the bits pushed out are returned
// in the high end of a digit.
uint32_t mpShiftRight(uint32_t* a, const uint32_t* b, size_t s, size_t n) {
    if (s >= 32) return 0;
    if (s == 0) {
        mpSetEqual(a, b, n);
        return 0;
    }
    uint32_t carry = 0;
    for (size_t i = n; i-- > 0;) {
        uint32_t d = b[i];
        a[i] = (d >> s) | carry;
        carry = d << (32 - s);
    }
    return carry;
}

int spMultiply(uint32_t p[2], uint32_t x, uint32_t y) {
    uint64_t prod = uint64_t(x) * y;
    p[0] = uint32_t(prod);
    p[1] = uint32_t(prod >> 32);
    return 0;
}

// Two-digit by normalised one-digit division in 16-bit halves: each half of
// the quotient is estimated from the top half of v and corrected with the
// low half (exact for a two-half divisor).
int spDivide(uint32_t* q, uint32_t* r, const uint32_t u[2], uint32_t v) {
    if (!(v & HIBIT)) {
        *q = 0;
        *r = 0;
        return -1;
    }
    uint32_t rem = u[1];
    int overflow = 0;
    if (rem >= v) {
        rem -= v;
        overflow = 1;
    }
    const uint32_t vh = v >> 16, vl = v & 0xFFFF;
    const uint32_t halves[2] = {u[0] >> 16, u[0] & 0xFFFF};
    uint32_t quot = 0;
    for (uint32_t half : halves) {
        // rem < v: divide (rem, half) by v.
        uint32_t qhat = rem / vh;
        uint32_t rhat = rem % vh;
        // The first test also keeps the product within 32 bits. Once rhat passes 16 bits the
        // estimate can't be too large any more, and shifting it would lose bits.
        while (qhat > 0xFFFF || qhat * vl > ((rhat << 16) | half)) {
            --qhat;
            rhat += vh;
            if (rhat > 0xFFFF) break;
        }
        uint64_t part = ((uint64_t(rem) << 16) | half) - uint64_t(qhat) * v;
        rem = uint32_t(part);
        quot = (quot << 16) | qhat;
    }
    *q = quot;
    *r = rem;
    return overflow;
}

// Scaling u and v by the same power of two keeps the quotient and scales the remainder, which is
// shifted back at the end. For 7 / 3 the shift is 30: the pair (1, 0xC0000000) divided by
// 0xC0000000 gives 2 and remainder 2^30, which becomes 1. q may be u.
uint32_t mpShortDiv(uint32_t* q, const uint32_t* u, uint32_t v, size_t n) {
    if (v == 0 || n == 0) return 0;
    const int s = leading_zeros(v);
    const uint32_t vs = v << s;
    uint32_t rem = mpShiftLeft(q, u, s, n);
    for (size_t j = n; j-- > 0;) {
        const uint32_t pair[2] = {q[j], rem};
        spDivide(&q[j], &rem, pair, vs);
    }
    return rem >> s;
}

// w takes 2n digits and must not overlap u or v, because it is cleared first.
int mpMultiply(uint32_t* w, const uint32_t* u, const uint32_t* v, size_t n) {
    mpSetZero(w, 2 * n);
    for (size_t i = 0; i < n; ++i) {
        // Skipping is possible because w[i + n], which this pass would set, is still zero.
        if (v[i] == 0) continue;
        uint32_t carry = 0;
        for (size_t j = 0; j < n; ++j) {
            uint32_t p[2];
            spMultiply(p, u[j], v[i]);
            uint64_t sum = uint64_t(w[i + j]) + p[0] + carry;
            w[i + j] = uint32_t(sum);
            carry = p[1] + uint32_t(sum >> 32);
        }
        w[i + n] = carry;
    }
    return 0;
}

// Knuth's Algorithm D. The normalised remainder can need one digit more
// than r holds (when u fills all nu digits); that digit is kept in `extra`.
int mpDivide(uint32_t* q, uint32_t* r, const uint32_t* u, size_t nu, uint32_t* v, size_t nv) {
    mpSetZero(q, nu);
    mpSetZero(r, nu);
    const size_t t = mpSizeof(v, nv);
    if (t == 0) return -1;
    if (t == 1) {
        if (nu > 0) r[0] = mpShortDiv(q, u, v[0], nu);
        return 0;
    }
    const size_t k = mpSizeof(u, nu);
    if (k < t) {
        mpSetEqual(r, u, nu);
        return 0;
    }
    if (k == t) {
        const int cmp = mpCompare(u, v, t);
        if (cmp < 0) {
            mpSetEqual(r, u, nu);
            return 0;
        }
        if (cmp == 0) {
            q[0] = 1;
            return 0;
        }
    }

    // With its top bit set, the divisor's leading digit gives an estimate at most 2 too large.
    // Shifting u alike leaves the quotient unchanged.
    const int s = leading_zeros(v[t - 1]);
    mpShiftLeft(v, v, s, t);
    uint32_t extra = mpShiftLeft(r, u, s, nu);
    // Index nu reaches the spilled digit, needed when j + t equals nu in the first pass.
    auto digit = [&](size_t i) -> uint32_t& { return i < nu ? r[i] : extra; };
    const uint32_t vtop = v[t - 1], vnext = v[t - 2];

    // Yields the quotient from the top down: with k = 5 and t = 3, j runs 2, 1, 0.
    for (size_t j = k - t + 1; j-- > 0;) {
        uint32_t qhat, rhat;
        bool rhat_over = false;
        const uint32_t pair[2] = {digit(j + t - 1), digit(j + t)};
        // Overflow means the leading digit equals vtop, so the largest digit is tried, with the
        // remainder that belongs to it.
        if (spDivide(&qhat, &rhat, pair, vtop) == 1) {
            qhat = 0xFFFFFFFFu;
            uint64_t rr = uint64_t(digit(j + t - 1)) + vtop;
            rhat = uint32_t(rr);
            rhat_over = (rr >> 32) != 0;
        }
        // Correct at most twice, stopping once rhat no longer fits a digit.
        for (int c = 0; c < 2 && !rhat_over; ++c) {
            const uint64_t lhs = uint64_t(qhat) * vnext;
            const uint64_t rhs = (uint64_t(rhat) << 32) | digit(j + t - 2);
            if (lhs <= rhs) break;
            --qhat;
            uint64_t rr = uint64_t(rhat) + vtop;
            rhat = uint32_t(rr);
            rhat_over = (rr >> 32) != 0;
        }

        uint32_t carry = 0, borrow = 0;
        for (size_t i = 0; i < t; ++i) {
            uint32_t p[2];
            spMultiply(p, qhat, v[i]);
            uint64_t prod = (uint64_t(p[1]) << 32 | p[0]) + carry;
            carry = uint32_t(prod >> 32);
            const uint32_t low = uint32_t(prod);
            uint32_t& d = r[j + i];
            // Can reach 2^32, hence the 64-bit comparison and subtraction.
            const uint64_t take = uint64_t(low) + borrow;
            borrow = uint64_t(d) < take ? 1 : 0;
            d = uint32_t(uint64_t(d) - take);
        }
        uint32_t& top = digit(j + t);
        const uint64_t take = uint64_t(carry) + borrow;
        const bool negative = uint64_t(top) < take;
        top = uint32_t(uint64_t(top) - take);
        // The estimate was still one too large: adding v back once repairs it, and the carry
        // cancels the wrapped top digit.
        if (negative) {
            q[j] = qhat - 1;
            top += mpAdd(&r[j], &r[j], v, t);
        } else {
            q[j] = qhat;
        }
    }

    for (size_t i = t; i < nu; ++i) r[i] = 0;
    extra = 0;
    mpShiftRight(r, r, s, nu);
    mpShiftRight(v, v, s, t);
    return 0;
}

// The work arrays let r overlap u, and digits of r beyond them are filled with zeros.
int mpModulo(uint32_t* r, const uint32_t* u, size_t nu, uint32_t* v, size_t nv) {
    if (nu > MP_WORK_DIGITS) return -1;
    uint32_t qw[MP_WORK_DIGITS] = {0}, rw[MP_WORK_DIGITS] = {0};
    mpDivide(qw, rw, u, nu, v, nv);
    const size_t copy = nv < size_t(MP_WORK_DIGITS) ? nv : size_t(MP_WORK_DIGITS);
    mpSetEqual(r, rw, copy);
    for (size_t i = copy; i < nv; ++i) r[i] = 0;
    wipe(qw, sizeof qw);
    wipe(rw, sizeof rw);
    return 0;
}

// The product needs 2n digits, which is why n stops at half of MP_WORK_DIGITS. a may be x or y.
int mpModMult(uint32_t* a, const uint32_t* x, const uint32_t* y, uint32_t* m, size_t n) {
    if (n > MP_MAX_MODDIGITS) return -1;
    uint32_t prod[MP_WORK_DIGITS];
    mpMultiply(prod, x, y, n);
    mpModulo(a, prod, 2 * n, m, n);
    wipe(prod, sizeof prod);
    return 0;
}

// Square and multiply from the highest exponent bit down: for e = 5 (binary 101) y goes x, x^2,
// x^4, x^5. y must not overlap x, e or m, which are read after y is written.
int mpModExp(uint32_t* y, const uint32_t* x, const uint32_t* e, uint32_t* m, size_t n) {
    if (n == 0 || n > MP_MAX_MODDIGITS) return -1;
    size_t t = mpSizeof(e, n);
    if (t == 0) {
        // x^0 = 1, reduced like every other result (a modulus of 1 gives 0).
        uint32_t one[MP_MAX_MODDIGITS];
        mpSetDigit(one, 1, n);
        mpModulo(y, one, n, m, n);
        return 0;
    }
    uint32_t mask = HIBIT;
    while (!(e[t - 1] & mask)) mask >>= 1;
    // The leading bit is already covered by starting with y = x. If it was the lowest bit of its
    // digit, the scan goes on at the top of the next lower digit.
    mask >>= 1;
    if (mask == 0) {
        mask = HIBIT;
        --t;
    }
    mpSetEqual(y, x, n);
    for (size_t i = t; i-- > 0;) {
        for (; mask; mask >>= 1) {
            mpModMult(y, y, y, m, n);
            if (e[i] & mask) mpModMult(y, y, x, m, n);
        }
        mask = HIBIT;
    }
    return 0;
}

}
