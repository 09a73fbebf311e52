// Calendar fields against the proleptic Gregorian calendar: an exhaustive
// day-by-day walk over the years 1 to 9999, and a sample from Python.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "python_oracle.h"
#include "values/calendar.h"

namespace {

// Leap years are those divisible by 4, except centuries not divisible by 400: 1900 has no 29
// February, 2000 has one. The rule is written out here so that the walk owes nothing to the
// library's own arithmetic.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, because m - 1 indexes the table directly. The table holds common-year
// lengths, and only February of a leap year overrides its entry.
int month_days(int y, int m) {
    static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : len[m - 1];
}

// Walks the calendar one day at a time from 0001-01-01 (day -719162).
struct Day_Walker {
    int y = 1, m = 1, d = 1;
    // Carries from day to month to year. From 2000-02-28 the day becomes 29, which the month still
    // holds; one step later 30 is too many and the date turns to 03-01. After 12-31 the month
    // reaches 13 and the year moves on.
    void next() {
        if (++d > month_days(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
};

// The day number and the walker advance together in the loop header, so at each turn both stand
// for the same day. The range covers 3652059 days, 0001-01-01 to 9999-12-31.
TEST(Calendar, DaysAgreeWithADayByDayWalkOverYears1To9999) {
    Day_Walker w;
    const int64_t day_ms = 86400000;
    for (int32_t n = -719162; n <= 2932896; ++n, w.next()) {
        tarDATE_STRUCT t;
        d2dm(n, &t);
        if (t.year != w.y || t.month != w.m || t.day != w.d) {
            // FAIL leaves the test at the first disagreement; otherwise one wrong rule could print
            // millions of lines.
            FAIL() << "day " << n << ": " << t.year << "-" << t.month << "-" << t.day
                   << " expected " << w.y << "-" << w.m << "-" << w.d;
        }
        // Datetimes on that day: its first and its last millisecond.
        DATETIME_STRUCT a, b;
        // day_ms is 64 bits wide, so the product is too: -719162 * 86400000 is -62135596800000,
        // far outside 32 bits. Before 1970 the last millisecond of a day also shows that the
        // division rounds down and not toward zero.
        dt2dtm(n * day_ms, &a);
        dt2dtm(n * day_ms + day_ms - 1, &b);
        if (a.year != w.y || a.month != w.m || a.day != w.d || a.hour || a.minute || a.second ||
            a.millisecond || b.year != w.y || b.month != w.m || b.day != w.d || b.hour != 23 ||
            b.minute != 59 || b.second != 59 || b.millisecond != 999) {
            FAIL() << "datetime on day " << n;
        }
    }
    // The loop steps the walker once more after the last day, so it must stand on 10000-01-01.
    // This ties the walker's own count to the day numbers.
    EXPECT_EQ(w.y, 10000);
}

TEST(Calendar, SampleAgreesWithPython) {
    // Python counts ordinals from 0001-01-01 as 1, so adding the ordinal of 1970-01-01 turns day
    // numbers into ordinals. The step of 997 stops at 2932849, which is why the last day is
    // appended.
    const Python_Output out = run_python(
        "import datetime\n"
        "e=datetime.date(1970,1,1).toordinal()\n"
        "for n in list(range(-719162,2932897,997))+[2932896]:\n"
        " d=datetime.date.fromordinal(n+e); print(n,d.year,d.month,d.day)\n");
    ASSERT_TRUE(out.ok);
    int n, y, m, d, count = 0;
    for (const std::string& line : out.lines) {
        ASSERT_EQ(4, sscanf(line.c_str(), "%d %d %d %d", &n, &y, &m, &d)) << line;
        tarDATE_STRUCT t;
        d2dm(n, &t);
        ASSERT_EQ(t.year, y) << n;
        ASSERT_EQ(t.month, m) << n;
        ASSERT_EQ(t.day, d) << n;
        ++count;
    }
    // The script prints 3665 lines: 3664 from the range and the appended one. The bound keeps a
    // cut or empty output from passing.
    EXPECT_GT(count, 3600);
}

// Day 11016 is 10957 + 59, which is 29 February in 2000, while in 1900 day -25508 goes straight
// from 28 February to 1 March. The largest 32-bit day lies far beyond the walk and shows that the
// year does not overflow.
TEST(Calendar, DayVectors) {
    struct {
        int32_t n;
        int y, m, d;
    } cases[] = {
        {0, 1970, 1, 1},         {-1, 1969, 12, 31},      {59, 1970, 3, 1},
        {10957, 2000, 1, 1},     {11016, 2000, 2, 29},    {-25509, 1900, 2, 28},
        {-25508, 1900, 3, 1},    {-25567, 1900, 1, 1},    {-719162, 1, 1, 1},
        {2932896, 9999, 12, 31}, {2147483647, 5881580, 7, 11},
    };
    for (auto& c : cases) {
        tarDATE_STRUCT t;
        d2dm(c.n, &t);
        EXPECT_EQ(t.year, c.y) << c.n;
        EXPECT_EQ(t.month, c.m) << c.n;
        EXPECT_EQ(t.day, c.d) << c.n;
    }
}

// Negative times round down: -1 is the last millisecond of 1969, not a time in 1970 with a
// negative part. 951868799999 is 11016 * 86400000 + 86399999, the end of a leap day.
TEST(Calendar, DatetimeVectors) {
    struct {
        int64_t ms;
        DATETIME_STRUCT e;
    } cases[] = {
        {-1, {1969, 12, 31, 23, 59, 59, 999}},
        {-1000, {1969, 12, 31, 23, 59, 59, 0}},
        {-86400000, {1969, 12, 31, 0, 0, 0, 0}},
        {951868799999LL, {2000, 2, 29, 23, 59, 59, 999}},
        {1234567890123LL, {2009, 2, 13, 23, 31, 30, 123}},
        {-62135596800000LL, {1, 1, 1, 0, 0, 0, 0}},
        {253402300799999LL, {9999, 12, 31, 23, 59, 59, 999}},
    };
    for (auto& c : cases) {
        DATETIME_STRUCT t;
        dt2dtm(c.ms, &t);
        EXPECT_EQ(0, memcmp(&t, &c.e, sizeof t)) << c.ms << " gave " << t.year << "-" << t.month
                                                 << "-" << t.day << " " << t.hour << ":"
                                                 << t.minute << ":" << t.second << "."
                                                 << t.millisecond;
    }
}

// Unlike datetimes, a time of day divides toward zero and does not wrap: -1 keeps its sign in the
// milliseconds and 90000000 gives hour 25. 45296789 is 12 h (43200000) + 34 min (2040000) + 56 s +
// 789 ms.
TEST(Calendar, TimeOfDayTruncates) {
    struct {
        int32_t ms;
        TIME_STRUCT e;
    } cases[] = {
        {45296789, {12, 34, 56, 789}},
        {86399999, {23, 59, 59, 999}},
        {90000000, {25, 0, 0, 0}},
        {-1, {0, 0, 0, -1}},
        {0, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        TIME_STRUCT t;
        t2tm(c.ms, &t);
        EXPECT_EQ(0, memcmp(&t, &c.e, sizeof t)) << c.ms;
    }
}

TEST(Calendar, DatetimeText) {
    char buf[32];
    // The filler shows whether the call writes its own terminator and where it stops writing.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(dt2dtm_Api(0, buf), 0);
    EXPECT_STREQ(buf, "1970-01-01 00:00:00");
    // The text ends at whole seconds; the 123 milliseconds are dropped.
    EXPECT_EQ(dt2dtm_Api(1234567890123LL, buf), 0);
    EXPECT_STREQ(buf, "2009-02-13 23:31:30");

    // Years outside 1..9999 never write past the 20 bytes.
    const int64_t extremes[] = {253402300800000LL, -62135596800001LL, INT64_MAX, INT64_MIN,
                                -100000000000000LL};
    // The first two values lie one millisecond outside either end of the years 1 to 9999. What the
    // text says is left open; it only has to end within 20 bytes.
    for (int64_t ms : extremes) {
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(dt2dtm_Api(ms, buf), 0);
        EXPECT_LE(strlen(buf), 19u) << ms;
        for (size_t k = 20; k < sizeof buf; ++k) EXPECT_EQ(buf[k], 'x') << ms;
    }
}

}  // namespace
