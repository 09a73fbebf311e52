// Calendar fields of numpy datetime64 values, by unit and multiplier,
// against the interpreter's datetime arithmetic: fixed cases, the edges of
// the years 1 to 9999, and random counts of every unit.
#include <stdint.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "datetime64.h"
#include "python_oracle.h"

namespace {

// Folds status and fields into one string, so a single string comparison checks both. The fields
// are read only under DT64_FIELDS, and any status without a name here comes out as "bad".
std::string fields_text(Dt64_Status st, const Dt64_Fields& f) {
    if (st == DT64_IS_NAT) return "nat";
    if (st == DT64_OUT_OF_RANGE) return "out";
    if (st != DT64_FIELDS) return "bad";
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", f.year, f.month, f.day, f.hour,
             f.minute, f.second, f.microsecond);
    return buf;
}

// The fields are passed on by reference, so fields_text reads what the conversion stored,
// whichever argument is evaluated first.
std::string convert(int64_t v, int unit, int num) {
    Dt64_Fields f{};
    return fields_text(zq_datetime64_fields(v, unit, num, &f), f);
}

TEST(Datetime64, FixedCases) {
    EXPECT_EQ("1970-01-01 00:00:00.000000", convert(0, DT64_MICROSECONDS, 1));
    EXPECT_EQ("2024-01-02 03:04:05.123456", convert(1704164645123456LL, DT64_MICROSECONDS, 1));
    EXPECT_EQ("1969-12-31 23:59:59.999999", convert(-1, DT64_NANOSECONDS, 1000));
    // Less than a microsecond before the epoch must round down, not toward zero: -1 ns becomes -1
    // microsecond, the last one of 1969, and not 1970-01-01.
    EXPECT_EQ("1969-12-31 23:59:59.999999", convert(-1, DT64_NANOSECONDS, 1));
    EXPECT_EQ("2024-01-01 00:00:00.000000", convert(54, DT64_YEARS, 1));
    EXPECT_EQ("1969-11-01 00:00:00.000000", convert(-2, DT64_MONTHS, 1));
    // 360 months are 30 years, to January 2000, and 2 more give March.
    EXPECT_EQ("2000-03-01 00:00:00.000000", convert(360 + 2, DT64_MONTHS, 1));
    EXPECT_EQ("1970-01-15 00:00:00.000000", convert(2, DT64_WEEKS, 1));
    EXPECT_EQ("0001-01-01 00:00:00.000000", convert(-719162, DT64_DAYS, 1));
    EXPECT_EQ("9999-12-31 00:00:00.000000", convert(2932896, DT64_DAYS, 1));
    // One day beyond each of the two edges above, so a limit that is off by one shows on either
    // side.
    EXPECT_EQ("out", convert(-719163, DT64_DAYS, 1));
    EXPECT_EQ("out", convert(2932897, DT64_DAYS, 1));
    EXPECT_EQ("out", convert(-1970, DT64_YEARS, 1));
    // Beyond 64 bits on the way, and still 1970.
    EXPECT_EQ("1970-01-01 02:33:43.372036", convert(INT64_MAX, DT64_ATTOSECONDS, 1000));
    // The product of count and multiplier does not fit 64 bits, so a wrapped result could look
    // like a valid year.
    EXPECT_EQ("out", convert(INT64_MAX, DT64_YEARS, 1000));   // no overflow on the way
    EXPECT_EQ("nat", convert(DT64_NAT, DT64_SECONDS, 1));
    EXPECT_EQ("bad", convert(5, DT64_GENERIC, 1));
    EXPECT_EQ("bad", convert(5, 3, 1));
}

TEST(Datetime64, AgreesWithTheInterpreter) {
    // Each line printed is count, unit, multiplier and expected text. Python's integers do not
    // overflow and its // rounds down, so -1 ns gives -1 // 1000 = -1 microsecond. Years and
    // months have no fixed length and are worked out from a month count instead.
    const Python_Output out = run_python(R"(
import datetime, random
random.seed(99)
EPOCH = datetime.datetime(1970, 1, 1)
# unit number, units per microsecond as a fraction (num, den), span of counts
UNITS = [(2, 7 * 86400 * 10**6, 1), (4, 86400 * 10**6, 1), (5, 3600 * 10**6, 1),
         (6, 60 * 10**6, 1), (7, 10**6, 1), (8, 1000, 1), (9, 1, 1), (10, 1, 1000),
         (11, 1, 10**6), (12, 1, 10**9), (13, 1, 10**12)]
def text(us):
    try:
        t = EPOCH + datetime.timedelta(microseconds=us)
    except OverflowError:
        return "out"
    return "%04d-%02d-%02d %02d:%02d:%02d.%06d" % (t.year, t.month, t.day, t.hour, t.minute,
                                                   t.second, t.microsecond)
for unit, mul, div in UNITS:
    for num in (1, 7):
        for _ in range(300):
            # Most within the years 1 to 9999, some beyond.
            span = 320000 * 86400 * 10**6 * div // mul // num
            v = random.randint(-span, span)
            v = max(-2**63 + 1, min(2**63 - 1, v))
            print(v, unit, num, text(v * num * mul // div))
for unit in (0, 1):
    for num in (1, 5):
        for v in range(-2500, 8500, 97):
            m = v * num * (12 if unit == 0 else 1)
            y, mo = 1970 + m // 12, m % 12 + 1
            print(v, unit, num, "%04d-%02d-01 00:00:00.000000" % (y, mo) if 1 <= y <= 9999 else "out")
)");
    ASSERT_TRUE(out.ok);
    // The script prints 11 * 2 * 300 + 2 * 2 * 114 = 7056 lines, so output cut short fails here
    // instead of passing with few cases.
    ASSERT_GT(out.lines.size(), 6000u);
    int bad = 0;
    for (const std::string& line : out.lines) {
        long long v = 0;
        int unit = 0, num = 0;
        char want[64];
        // The last conversion reads up to the line end because the expected text has a space
        // between date and time; 63 leaves room for the terminator.
        ASSERT_EQ(4, sscanf(line.c_str(), "%lld %d %d %63[^\n]", &v, &unit, &num, want)) << line;
        const std::string got = convert(v, unit, num);
        if (got != want) {
            ADD_FAILURE() << line << " gives " << got;
            // Five mismatches are enough to show a pattern without flooding the log.
            if (++bad == 5) break;
        }
    }
}

}  // namespace
