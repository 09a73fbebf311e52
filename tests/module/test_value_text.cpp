// The texts parameter values travel as, against the interpreter's own repr
// and decimal formatting (fixed cases and 20000 random doubles from the
// whole range of bit patterns), and the date and time texts both ways.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "python_oracle.h"
#include "value_text.h"

namespace {

// The string is built from the returned length, so no terminator is needed in buf.
std::string repr_of(double v) {
    char buf[ZQ_DOUBLE_REPR_MAX];
    return std::string(buf, (size_t)zq_double_repr(v, buf));
}

// The area must hold the whole text: zq_double_decimal returns the full length even when it does
// not fit, and the string would then read past buf. The smallest double, 5e-324, takes 326
// characters, so 400 is enough.
std::string decimal_of(double v) {
    char buf[400];
    const int n = zq_double_decimal(v, buf, sizeof buf);
    return std::string(buf, (size_t)n);
}

TEST(ValueText, DoubleReprFixedCases) {
    // The repr turns to an exponent from 1e16 up and below 0.0001, while the decimal form never
    // has one and drops a trailing ".0". The sign of negative zero stays in both. A null decimal
    // skips that comparison.
    struct Case {
        double v;
        const char* repr;
        const char* decimal;
    } cases[] = {
        {0.0, "0.0", "0"},
        {-0.0, "-0.0", "-0"},
        {1.5, "1.5", "1.5"},
        {0.1, "0.1", "0.1"},
        {1e-20, "1e-20", "0.00000000000000000001"},
        {1e50, "1e+50", "100000000000000000000000000000000000000000000000000"},
        {150.0, "150.0", "150"},
        {1e16, "1e+16", "10000000000000000"},
        {1e15, "1000000000000000.0", "1000000000000000"},
        {123456789012345678.0, "1.2345678901234568e+17", "123456789012345680"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-05", "0.00001"},
        {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
        {-2.5, "-2.5", "-2.5"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {1e22, "1e+22", "10000000000000000000000"},
        {12345.678, "12345.678", "12345.678"},
        {-1e-7, "-1e-07", "-0.0000001"},
        {9999999999999998.0, "9999999999999998.0", "9999999999999998"},
        {1e300, "1e+300", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.repr, repr_of(c.v)) << c.repr;
        if (c.decimal != nullptr) {
            EXPECT_EQ(c.decimal, decimal_of(c.v)) << c.repr;
        }
    }
    // The largest and the smallest: 309 digits, and 323 zeros after the point.
    EXPECT_EQ("17976931348623157" + std::string(292, '0'), decimal_of(1.7976931348623157e308));
    EXPECT_EQ("0." + std::string(323, '0') + "5", decimal_of(5e-324));
    // A text that does not fit its area is reported by its length alone.
    char small[4] = {'x', 'x', 'x', 'x'};
    // "-150.25" has 7 characters and the area 4. The next check compares raw bytes, since an
    // untouched area holds no terminator.
    EXPECT_EQ(7, zq_double_decimal(-150.25, small, 4));
    EXPECT_EQ(0, memcmp(small, "xxxx", 4));
}

TEST(ValueText, DoubleReprAgreesWithTheInterpreter) {
    // Each line carries the bits in hex, the repr and the plain decimal. The bits name the double
    // exactly, so the comparison does not depend on reading a decimal text back. Decimal expands
    // the repr's own digits, not the exact binary value, so 0.1 stays "0.1".
    const Python_Output out = run_python(R"(
import random, struct
from decimal import Decimal
random.seed(20240613)
for _ in range(20000):
    bits = random.getrandbits(64)
    v = struct.unpack("<d", struct.pack("<Q", bits))[0]
    if v != v or v in (float("inf"), float("-inf")):
        continue
    d = format(Decimal(repr(v)), "f")
    if d.endswith(".0"):
        d = d[:-2]
    print("%016x %s %s" % (bits, repr(v), d))
)");
    ASSERT_TRUE(out.ok);
    // Infinities and NaNs are skipped, about one pattern in 2048, so some 10 of the 20000 lines
    // are absent.
    ASSERT_GT(out.lines.size(), 19000u);
    int bad = 0;
    for (const std::string& line : out.lines) {
        uint64_t bits = 0;
        char repr[64], dec[400];
        // The widths leave one byte for the terminator in each buffer. None of the three fields
        // contains a space, so %s reads each one whole.
        ASSERT_EQ(3, sscanf(line.c_str(), "%16lx %63s %399s", &bits, repr, dec)) << line;
        double v;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        memcpy(&v, &bits, 8);
        if (repr_of(v) != repr || decimal_of(v) != dec) {
            ADD_FAILURE() << line << " gives " << repr_of(v) << " " << decimal_of(v);
            if (++bad == 5) break;
        }
    }
}

// A year below 1000 is padded with spaces, not zeros, so the date keeps its 10 characters.
// Microseconds always take six digits: 6 becomes "000006".
TEST(ValueText, DateAndTimeTexts) {
    char buf[32];
    EXPECT_EQ("2024-01-02", std::string(buf, (size_t)zq_date_text(2024, 1, 2, buf)));
    EXPECT_EQ(" 999-01-02", std::string(buf, (size_t)zq_date_text(999, 1, 2, buf)));
    EXPECT_EQ("   1-12-31", std::string(buf, (size_t)zq_date_text(1, 12, 31, buf)));
    EXPECT_EQ("03:04:05.000006", std::string(buf, (size_t)zq_time_text(3, 4, 5, 6, buf)));
    EXPECT_EQ("9999-12-31 23:59:59.999999",
              std::string(buf, (size_t)zq_datetime_text(9999, 12, 31, 23, 59, 59, 999999, buf)));
}

// A fraction is read by position, so ".5" is 500000 microseconds, and digits past the sixth are
// cut off, not rounded. Space or T may part date and time, and trailing spaces are accepted. Parts
// the text lacks are expected as 0, with has_date and has_time telling them from real values.
TEST(ValueText, DateAndTimeTextsReadBack) {
    struct Case {
        const char* text;
        bool has_date, has_time;
        int year, month, day, hour, minute, second, microsecond;
    } cases[] = {
        {"2024-01-02", true, false, 2024, 1, 2, 0, 0, 0, 0},
        {" 999-01-02", true, false, 999, 1, 2, 0, 0, 0, 0},
        {"2024-01-02 03:04:05", true, true, 2024, 1, 2, 3, 4, 5, 0},
        {"2024-01-02T03:04:05.5", true, true, 2024, 1, 2, 3, 4, 5, 500000},
        {"2024-01-02 03:04:05.123456789", true, true, 2024, 1, 2, 3, 4, 5, 123456},
        {"03:04:05.123", false, true, 0, 0, 0, 3, 4, 5, 123000},
        {"23:59:59", false, true, 0, 0, 0, 23, 59, 59, 0},
        {"2024-01-02   ", true, false, 2024, 1, 2, 0, 0, 0, 0},
    };
    // Refused texts: a stray letter after the date, a missing day, missing seconds, a point
    // without digits, nothing at all, and a year of five digits.
    for (const char* bad : {"2024-01-02x", "2024-01", "03:04", "03:04:05.", "", "12024-01-02"}) {
        Text_Fields f;
        EXPECT_FALSE(zq_parse_date_time(bad, strlen(bad), &f)) << bad;
    }
    for (const Case& c : cases) {
        Text_Fields f;
        const bool ok = zq_parse_date_time(c.text, strlen(c.text), &f);
        EXPECT_TRUE(ok) << c.text;
        // The fields mean something only after a successful parse, so a failed row reports once
        // and moves on.
        if (!ok) continue;
        EXPECT_EQ(c.has_date, f.has_date) << c.text;
        EXPECT_EQ(c.has_time, f.has_time) << c.text;
        EXPECT_EQ(c.year, f.year) << c.text;
        EXPECT_EQ(c.month, f.month) << c.text;
        EXPECT_EQ(c.day, f.day) << c.text;
        EXPECT_EQ(c.hour, f.hour) << c.text;
        EXPECT_EQ(c.minute, f.minute) << c.text;
        EXPECT_EQ(c.second, f.second) << c.text;
        EXPECT_EQ(c.microsecond, f.microsecond) << c.text;
    }
    // Zero bytes after the text, as in a padded area, end it.
    const char padded[64] = "2024-02-29 00:00:01";
    Text_Fields f;
    EXPECT_TRUE(zq_parse_date_time(padded, sizeof padded, &f));
    EXPECT_EQ(29, f.day);
}

}  // namespace
