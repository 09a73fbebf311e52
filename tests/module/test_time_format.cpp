// Calendar fields of the module's datetime values, against the fixed
// points of the calendar and an independent conversion (days to civil
// date by eras of 400 years) over every day from 0001-01-01 to 9999-12-31.
#include <stdint.h>

#include <gtest/gtest.h>

#include "time_format.h"

namespace {

struct Civil {
    int64_t y;
    int m, d;
};

// Days since 1970-01-01 to a proleptic Gregorian date: eras of 146097
// days starting on 1 March.
Civil civil_from_days(int64_t z) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day is the last day of its
    // year, so it shifts no other month.
    z += 719468;
    // Division truncates toward zero, so negative days are first lowered to get the floor: z = -1
    // gives era -1 and doe 146096, not a negative day of era 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far, so that 365 divides evenly: doe 1460, a 29 February,
    // gives 1459 / 365 = 3, still the fourth year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: doy 30 gives 152 / 153 = 0, and doy 31 gives 157 / 153 = 1,
    // the first of April.
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = (int)(doy - (153 * mp + 2) / 5 + 1);
    const int m = (int)(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year:
    // day 0 has yoe 369 in era 4, and 1600 + 369 + 1 = 1970.
    return {yoe + era * 400 + (m <= 2), m, d};
}

int weekday_of(int64_t days) {  // 0 Sunday; 1970-01-01 was a Thursday
    // The remainder is negative before the epoch: day -5 gives -1, raised to 6, a Saturday.
    int64_t w = (days + 4) % 7;
    return (int)(w < 0 ? w + 7 : w);
}

TEST(TimeFormat, FixedPoints) {
    // The rows take both ends of a day, the leap day of 2000, a century year divisible by 400, and
    // -1 ms, which must fall on the day before the epoch.
    struct Case {
        int64_t ms;
        int32_t year;
        int month, day, weekday;
        int32_t ms_of_day;
    } cases[] = {
        {0, 1970, 1, 1, 4, 0},
        {-1, 1969, 12, 31, 3, 86399999},
        {951782400000LL, 2000, 2, 29, 2, 0},
        {951868799999LL, 2000, 2, 29, 2, 86399999},
        {-62135596800000LL, 1, 1, 1, 1, 0},
        {253402300799999LL, 9999, 12, 31, 5, 86399999},
        {1234567890123LL, 2009, 2, 13, 5, 84690123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        time_fields f{};
        EXPECT_EQ(c.ms_of_day, time_format(c.ms, &f));
        EXPECT_EQ(c.year, f.year);
        EXPECT_EQ(c.month, f.month);
        EXPECT_EQ(c.day, f.day);
        EXPECT_EQ(c.weekday, f.weekday);
        EXPECT_EQ(c.ms_of_day, f.ms_of_day);
    }
}

TEST(TimeFormat, EveryDayOfYears1To9999AtBothEnds) {
    const int64_t first = -719162, last = 2932896;  // 0001-01-01, 9999-12-31
    for (int64_t day = first; day <= last; ++day) {
        const Civil want = civil_from_days(day);
        // The first and the last millisecond of the day, where rounding to the wrong day would
        // show.
        for (int64_t ms : {day * 86400000, day * 86400000 + 86399999}) {
            time_fields f{};
            time_format(ms, &f);
            // A plain comparison over millions of days, and FAIL leaves the test at the first
            // mismatch.
            if (f.year != want.y || f.month != want.m || f.day != want.d ||
                f.weekday != weekday_of(day) || f.ms_of_day != (int32_t)(ms - day * 86400000)) {
                FAIL() << "ms " << ms << ": " << f.year << "-" << (int)f.month << "-" << (int)f.day
                       << " weekday " << (int)f.weekday << ", want " << want.y << "-" << want.m
                       << "-" << want.d << " weekday " << weekday_of(day);
            }
        }
    }
}

TEST(TimeFormat, FarOutsideTheRangeStaysInsideTheTables) {
    // No date is expected this far out; only the month is held within 0 to 12.
    for (int64_t ms : {INT64_MIN / 2, (int64_t)-9e15, (int64_t)9e15, INT64_MAX / 2}) {
        time_fields f{};
        time_format(ms, &f);
        EXPECT_GE(f.month, 0);
        EXPECT_LE(f.month, 12);
    }
}

}  // namespace
