// datetime64 values to calendar fields: the count is widened to 128 bits,
// so that no unit and multiplier can overflow it, split into days and the
// microsecond of the day, and the days go through the module's own
// calendar.
#include "datetime64.h"

#include "time_format.h"

namespace {

using i128 = __int128;

// Days from 1970-01-01 to 0001-01-01 and to 9999-12-31.
const int64_t kFirstDay = -719162;
const int64_t kLastDay = 2932896;
const int64_t kUsPerDay = 86400000000LL;

i128 floor_div(i128 a, i128 b) {
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Units per day of the units from hours down, and microseconds per unit
// (0 when a unit is finer than a microsecond).
struct Unit_Scale {
    i128 per_day;
    int64_t us_per_unit;
    int64_t units_per_us;
};

bool scale_of(int unit, Unit_Scale* s) {
    const int64_t k = 1000;
    switch (unit) {
    case DT64_HOURS: *s = {24, 3600 * k * k, 0}; return true;
    case DT64_MINUTES: *s = {1440, 60 * k * k, 0}; return true;
    case DT64_SECONDS: *s = {86400, k * k, 0}; return true;
    case DT64_MILLISECONDS: *s = {86400 * k, k, 0}; return true;
    case DT64_MICROSECONDS: *s = {(i128)86400 * k * k, 1, 0}; return true;
    case DT64_NANOSECONDS: *s = {(i128)kUsPerDay * k, 0, k}; return true;
    case DT64_PICOSECONDS: *s = {(i128)kUsPerDay * k * k, 0, k * k}; return true;
    case DT64_FEMTOSECONDS: *s = {(i128)kUsPerDay * k * k * k, 0, k * k * k}; return true;
    case DT64_ATTOSECONDS: *s = {(i128)kUsPerDay * k * k * k * k, 0, k * k * k * k}; return true;
    default: return false;
    }
}

Dt64_Status from_days(i128 days, int64_t us_of_day, Dt64_Fields* f) {
    if (days < kFirstDay || days > kLastDay) return DT64_OUT_OF_RANGE;
    time_fields t;
    time_format((int64_t)days * 86400000LL, &t);
    f->year = t.year;
    f->month = t.month;
    f->day = t.day;
    f->hour = (int32_t)(us_of_day / 3600000000LL);
    f->minute = (int32_t)(us_of_day / 60000000LL % 60);
    f->second = (int32_t)(us_of_day / 1000000 % 60);
    f->microsecond = (int32_t)(us_of_day % 1000000);
    return DT64_FIELDS;
}

}  // namespace

Dt64_Status zq_datetime64_fields(int64_t value, int unit, int num, Dt64_Fields* f) {
    if (value == DT64_NAT) return DT64_IS_NAT;
    if (num < 1) return DT64_BAD_UNIT;
    const i128 count = (i128)value * num;
    switch (unit) {
    case DT64_YEARS: {
        const i128 year = 1970 + count;
        if (year < 1 || year > 9999) return DT64_OUT_OF_RANGE;
        *f = {(int32_t)year, 1, 1, 0, 0, 0, 0};
        return DT64_FIELDS;
    }
    case DT64_MONTHS: {
        const i128 year = 1970 + floor_div(count, 12);
        if (year < 1 || year > 9999) return DT64_OUT_OF_RANGE;
        *f = {(int32_t)year, (int32_t)(count - floor_div(count, 12) * 12) + 1, 1, 0, 0, 0, 0};
        return DT64_FIELDS;
    }
    case DT64_WEEKS: return from_days(count * 7, 0, f);
    case DT64_DAYS: return from_days(count, 0, f);
    default: break;
    }
    Unit_Scale s;
    if (!scale_of(unit, &s)) return DT64_BAD_UNIT;
    const i128 days = floor_div(count, s.per_day);
    const i128 rest = count - days * s.per_day;   // 0 <= rest < per_day
    const int64_t us = s.us_per_unit > 0 ? (int64_t)(rest * s.us_per_unit)
                                         : (int64_t)(rest / s.units_per_us);
    return from_days(days, us, f);
}
