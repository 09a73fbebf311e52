// Digit arithmetic against the edge cases it must meet and against Python's
// integers (mp_reference.py computes the expected values at test time).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "mp_arith.h"
#include "pseudo_rand.h"
#include "python_oracle.h"

namespace {

using Digits = std::vector<uint32_t>;

// Reads comma-separated hexadecimal digits in the order given: "1,ff" becomes {1, 255}, and an
// empty field becomes an empty vector. Without a further comma, end is the field's size and pos
// steps past it, which ends the loop.
Digits parse_field(const std::string& f) {
    Digits d;
    size_t pos = 0;
    while (pos < f.size()) {
        size_t end = f.find(',', pos);
        if (end == std::string::npos) end = f.size();
        d.push_back(uint32_t(strtoul(f.substr(pos, end - pos).c_str(), nullptr, 16)));
        pos = end + 1;
    }
    return d;
}

// Inputs come first in f and the expected results after them. Single values such as a carry or a
// shift count are fields of one digit, read as f[i][0].
struct Case {
    std::string op;
    std::vector<Digits> f;
};

// Turns each output line "op|field|field" into a Case. If the script fails the list stays empty,
// which the size check in AgreesWithPythonIntegers reports.
std::vector<Case> reference_cases() {
    const Python_Output out = run_python_file(std::string(ZQ_SOURCE_DIR) + "/tests/client/mp_reference.py");
    std::vector<Case> cases;
    if (!out.ok) return cases;
    for (const std::string& line : out.lines) {
        Case c;
        size_t pos = line.find('|');
        c.op = line.substr(0, pos);
        // pos stands on the bar before the next field. The last field has no bar after it, so end
        // is npos, the field runs to the end of the line and the loop stops.
        while (pos != std::string::npos) {
            size_t end = line.find('|', pos + 1);
            c.f.push_back(parse_field(line.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1)));
            pos = end;
        }
        cases.push_back(c);
    }
    return cases;
}

// Runs one case; returns an empty text when it agrees with the reference.
std::string check(const Case& c) {
    const auto& f = c.f;
    auto expect = [&](const Digits& got, const Digits& want, const char* what) -> std::string {
        return got == want ? "" : std::string(what) + " differs";
    };
    if (c.op == "add") {
        Digits w(f[0].size());
        uint32_t carry = mpAdd(w.data(), f[0].data(), f[1].data(), w.size());
        if (carry != f[3][0]) return "carry differs";
        return expect(w, f[2], "sum");
    }
    if (c.op == "compare") {
        int got = mpCompare(f[0].data(), f[1].data(), f[0].size());
        // The order is compared as an unsigned word, so a result of -1 matches ffffffff in the
        // reference.
        return uint32_t(got) == f[2][0] ? "" : "order differs";
    }
    if (c.op == "shl" || c.op == "shr") {
        Digits a(f[0].size());
        uint32_t out = c.op == "shl" ? mpShiftLeft(a.data(), f[0].data(), f[1][0], a.size())
                                     : mpShiftRight(a.data(), f[0].data(), f[1][0], a.size());
        if (out != f[3][0]) return "shifted-out bits differ";
        return expect(a, f[2], "shifted value");
    }
    if (c.op == "spdiv") {
        // Both start at 1, so a zero quotient or remainder has to be written by the call to agree.
        uint32_t q = 1, r = 1;
        int res = spDivide(&q, &r, f[0].data(), f[1][0]);
        if (uint32_t(res) != f[4][0]) return "result differs";
        return expect({q, r}, {f[2][0], f[3][0]}, "quotient/remainder");
    }
    if (c.op == "shortdiv") {
        Digits q(f[0].size());
        uint32_t rem = mpShortDiv(q.data(), f[0].data(), f[1][0], q.size());
        if (rem != f[3][0]) return "remainder differs";
        return expect(q, f[2], "quotient");
    }
    if (c.op == "multiply") {
        // A product of two n-digit numbers takes 2n digits. The non-zero filler shows up any digit
        // the function leaves unwritten, which a zeroed vector would hide.
        Digits w(2 * f[0].size(), 0xDEADBEEF);
        mpMultiply(w.data(), f[0].data(), f[1].data(), f[0].size());
        return expect(w, f[2], "product");
    }
    if (c.op == "divide") {
        // The division works on a copy of the divisor, compared with the reference input
        // afterwards, so a divisor changed and not put back is caught. Quotient and remainder both
        // have the dividend's length.
        Digits v = f[1], q(f[0].size(), 0xDEADBEEF), r(f[0].size(), 0xDEADBEEF);
        if (mpDivide(q.data(), r.data(), f[0].data(), q.size(), v.data(), v.size()) != 0) return "result";
        if (v != f[1]) return "divisor not restored";
        std::string e = expect(q, f[2], "quotient");
        return e.empty() ? expect(r, f[3], "remainder") : e;
    }
    if (c.op == "modulo") {
        // Here the remainder has the modulus's length, unlike in "divide", where it has the
        // dividend's.
        Digits v = f[1], r(v.size(), 0xDEADBEEF);
        mpModulo(r.data(), f[0].data(), f[0].size(), v.data(), v.size());
        if (v != f[1]) return "modulus not restored";
        return expect(r, f[2], "remainder");
    }
    if (c.op == "modmult") {
        Digits m = f[2], a(m.size());
        mpModMult(a.data(), f[0].data(), f[1].data(), m.data(), m.size());
        return expect(a, f[3], "product");
    }
    if (c.op == "modexp") {
        Digits m = f[2], y(m.size());
        if (mpModExp(y.data(), f[0].data(), f[1].data(), m.data(), m.size()) != 0) return "result";
        if (m != f[2]) return "modulus not restored";
        return expect(y, f[3], "power");
    }
    // An unknown op counts as a failure, so a case kind added to the script cannot pass unchecked
    // without a branch here.
    return "unknown op " + c.op;
}

TEST(MpArith, AgreesWithPythonIntegers) {
    std::vector<Case> cases = reference_cases();
    // Without this floor an empty or cut-off case list would pass, since the loop would find
    // nothing to disagree with.
    ASSERT_GT(cases.size(), 10000u) << "reference script did not run";
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string err = check(cases[i]);
        // The first five disagreements are printed in full; later ones are just counted, so a
        // broken routine does not flood the log.
        if (!err.empty() && ++failures <= 5) ADD_FAILURE() << "case " << i << " (" << cases[i].op << "): " << err;
    }
    EXPECT_EQ(failures, 0);
}

// Digits are 32 bits wide with the least significant first: with a[3] = 5 the size is 4, and a
// number of zeros has size 0.
TEST(MpArith, SmallEdgeCases) {
    uint32_t a[4] = {0, 0, 0, 0};
    EXPECT_EQ(mpSizeof(a, 4), 0u);
    a[3] = 5;
    EXPECT_EQ(mpSizeof(a, 4), 4u);
    EXPECT_EQ(mpCompare(a, a, 0), 0);

    uint32_t x1[1] = {0xFFFFFFFF}, one1[1] = {1}, w1[1];
    EXPECT_EQ(mpAdd(w1, x1, one1, 1), 1u);
    EXPECT_EQ(w1[0], 0u);
    // The same sum with a second digit to take the carry: it lands in w2[1], and the returned
    // carry is 0.
    uint32_t x2[2] = {0xFFFFFFFF, 0}, one2[2] = {1, 0}, w2[2];
    EXPECT_EQ(mpAdd(w2, x2, one2, 2), 0u);
    EXPECT_EQ(w2[0], 0u);
    EXPECT_EQ(w2[1], 1u);

    uint32_t s[1] = {0xF0000001}, out[1];
    // The bits shifted out are returned. Left by 4, 0xF0000001 gives up its top 0xF and keeps
    // 0x10; right by 4, the low 1 comes back at the top of the word as 0x10000000.
    EXPECT_EQ(mpShiftLeft(out, s, 4, 1), 0xFu);
    EXPECT_EQ(out[0], 0x10u);
    EXPECT_EQ(mpShiftRight(out, s, 4, 1), 0x10000000u);
    EXPECT_EQ(out[0], 0x0F000000u);
    // A shift of a full 32 bits is refused: the result is 0 and the output keeps its 77.
    out[0] = 77;
    EXPECT_EQ(mpShiftLeft(out, s, 32, 1), 0u);
    EXPECT_EQ(mpShiftRight(out, s, 32, 1), 0u);
    EXPECT_EQ(out[0], 77u);

    uint32_t d[1] = {9};
    mpSetDigit(d, 42, 0);  // writes a[0] even for n = 0
    EXPECT_EQ(d[0], 42u);
}

// The first row divides 2^32 by 2^31, giving 2. In the second the high digit is not below the
// divisor, so the quotient would need 33 bits and the result is 1. Divisors without their top bit
// give -1. The failing rows clear q and r.
TEST(MpArith, DigitDivisionEdgeCases) {
    struct {
        uint32_t lo, hi, v, q, r;
        int res;
    } rows[] = {
        {0, 1, 0x80000000, 2, 0, 0},
        {0, 0x80000000, 0x80000000, 0, 0, 1},
        {5, 0, 0x7FFFFFFF, 0, 0, -1},
        {5, 0, 1, 0, 0, -1},
    };
    for (const auto& row : rows) {
        uint32_t u[2] = {row.lo, row.hi}, q = 9, r = 9;
        EXPECT_EQ(spDivide(&q, &r, u, row.v), row.res) << row.v;
        EXPECT_EQ(q, row.q);
        EXPECT_EQ(r, row.r);
    }

    uint32_t u[1] = {100}, q[1] = {0};
    EXPECT_EQ(mpShortDiv(q, u, 7, 1), 2u);
    EXPECT_EQ(q[0], 14u);
    // A zero divisor returns 0 and leaves the quotient alone, unlike spDivide, which clears its
    // outputs on failure.
    q[0] = 55;
    EXPECT_EQ(mpShortDiv(q, u, 0, 1), 0u);
    EXPECT_EQ(q[0], 55u);
}

// Covers a zero divisor, which gives -1 with cleared outputs, a divisor equal to the dividend, and
// one above it, where the dividend comes back as the remainder.
TEST(MpArith, LongDivisionEdgeCases) {
    uint32_t u[3] = {1, 2, 3}, zero[2] = {0, 0}, qq[3], rr[3];
    EXPECT_EQ(mpDivide(qq, rr, u, 3, zero, 2), -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qq[i] | rr[i], 0u);

    uint32_t v[3] = {1, 2, 3};
    EXPECT_EQ(mpDivide(qq, rr, u, 3, v, 3), 0);
    EXPECT_EQ((std::vector<uint32_t>{qq[0], qq[1], qq[2], rr[0], rr[1], rr[2]}),
              (std::vector<uint32_t>{1, 0, 0, 0, 0, 0}));

    uint32_t big[3] = {0, 0, 4};
    EXPECT_EQ(mpDivide(qq, rr, u, 3, big, 3), 0);
    EXPECT_EQ((std::vector<uint32_t>{qq[0], qq[1], qq[2], rr[0], rr[1], rr[2]}),
              (std::vector<uint32_t>{0, 0, 0, 1, 2, 3}));
}

TEST(MpArith, ModExpSpecialExponents) {
    uint32_t x[2] = {12345, 6}, m[2] = {99, 7}, y[2] = {0, 0};
    // With a length of 0 there are no digits to read, so m merely fills the exponent's place.
    EXPECT_EQ(mpModExp(y, x, m, m, 0), -1);

    // x is below m because its high digit 6 is below 7, so x^1 comes back unreduced.
    uint32_t e1[2] = {1, 0};
    EXPECT_EQ(mpModExp(y, x, e1, m, 2), 0);
    EXPECT_EQ(y[0], 12345u);
    EXPECT_EQ(y[1], 6u);

    // x^0 = 1, and 0 modulo 1.
    uint32_t e0[2] = {0, 0};
    EXPECT_EQ(mpModExp(y, x, e0, m, 2), 0);
    EXPECT_EQ(y[0], 1u);
    EXPECT_EQ(y[1], 0u);
    uint32_t m1[2] = {1, 0};
    EXPECT_EQ(mpModExp(y, x, e0, m1, 2), 0);
    EXPECT_EQ(y[0] | y[1], 0u);
}

TEST(PseudoRand, SeedsOnceAndScalesTheGenerator) {
    spPseudoRand(0, 1);  // the one-time seeding happens here at the latest
    // After srand(777) the C library's generator draws 947371799,
    // 2013380011 and 1359686060; each scaled by upper / 2147483647 and
    // truncated, then added to lower modulo 2^32.
    srand(777);  // a later reseed by anyone else is followed, never overridden
    // The factor 0xFFFFFFFF / 2147483647 is slightly above 2, so the first draw scales to about
    // 1894743598.44 and is cut to 1894743598.
    EXPECT_EQ(1894743598u, spPseudoRand(0, 0xFFFFFFFF));
    EXPECT_EQ(103u, spPseudoRand(10, 100));      // 10 + 93
    EXPECT_EQ(24u, spPseudoRand(0xFFFFFFF0, 0x40));  // 0xFFFFFFF0 + 40, wrapped
}

}  // namespace
