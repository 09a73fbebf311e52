// Calendar fields of a point in time, by whole-number steps from a day
// number whose origin lies far enough back that no division sees a
// negative number.
#include "time_format.h"

#include <stddef.h>

#include <array>

namespace {

using Day_Table = std::array<std::array<int32_t, 2>, 366>;

// {month, day} of each day of the year counted from 0; a common year's
// table ends with {0, 0}.
constexpr Day_Table make_day_table(bool leap) {
    const int32_t lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Day_Table t{};
    int32_t i = 0;
    for (int32_t m = 0; m < 12; ++m) {
        for (int32_t d = 1; d <= lengths[m]; ++d) {
            t[(size_t)i][0] = m + 1;
            t[(size_t)i][1] = d;
            ++i;
        }
    }
    return t;
}

constexpr Day_Table day2md = make_day_table(false);
constexpr Day_Table day2md_rn = make_day_table(true);

static_assert(day2md[0][0] == 1 && day2md[0][1] == 1, "1 January");
static_assert(day2md[59][0] == 3 && day2md[59][1] == 1, "1 March in a common year");
static_assert(day2md[365][0] == 0 && day2md[365][1] == 0, "a common year has 365 days");
static_assert(day2md_rn[59][0] == 2 && day2md_rn[59][1] == 29, "29 February");
static_assert(day2md_rn[365][0] == 12 && day2md_rn[365][1] == 31, "31 December of a leap year");

constexpr bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 40896202 days before 1970-01-01, in milliseconds.
constexpr int64_t kOriginShift = 3533431852800000LL;

}  // namespace

int32_t time_format(int64_t ms, time_fields* f) {
    const int64_t x = ms + kOriginShift;
    const int32_t b = (int32_t)(x / 86400000);
    const int32_t c = b - 10;
    const int32_t q400 = c / 146097;
    int32_t r = c % 146097;
    const int32_t q100 = r / 36524;
    r = r % 36524;
    const int32_t q4 = r / 1461;
    r = r % 1461;
    const int32_t q1 = r / 365;
    int32_t y = 400 * q400 + 100 * q100 + 4 * q4 + q1;
    int32_t d = b - 365 * y - (y - 1) / 4 + (y - 1) / 100 - (y - 1) / 400;
    if (d >= 365) {
        if (!is_leap(y)) {
            y += 1;
            d -= 365;
        } else if (d != 365) {
            y += 1;
            d -= 366;
        }
    }
    const bool leap = is_leap(y);
    // Far outside the calendar's range the day can fall off the tables.
    if (d < 0 || d > (leap ? 365 : 364)) d = 0;
    const Day_Table& t = leap ? day2md_rn : day2md;
    f->year = y - 110000;
    f->month = (int8_t)t[(size_t)d][0];
    f->day = (int8_t)t[(size_t)d][1];
    f->weekday = (int8_t)(b % 7);
    f->ms_of_day = (int32_t)((x / 1000 % 86400) * 1000 + x % 1000);
    return f->ms_of_day;
}
