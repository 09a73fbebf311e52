#include "values/calendar.h"

// Civil date of a day count from 1970-01-01, exact for any int64 count whose
// year fits int32. Works on 400-year eras starting on March 1st, so that the
// leap day is the last day of its year; all intermediates are 64-bit.
static void civil_from_days(int64_t days, int32_t* year, int32_t* month, int32_t* day) {
    int64_t z = days + 719468;  // days from 0000-03-01
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;                                  // 0..146096
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // 0..365
    int64_t mp = (5 * doy + 2) / 153;                                 // 0..11, from March
    *day = (int32_t)(doy - (153 * mp + 2) / 5 + 1);
    *month = (int32_t)(mp < 10 ? mp + 3 : mp - 9);
    *year = (int32_t)(y + (*month <= 2 ? 1 : 0));
}

void d2dm(int32_t days, tarDATE_STRUCT* out) {
    civil_from_days(days, &out->year, &out->month, &out->day);
}

void dt2dtm(int64_t ms, DATETIME_STRUCT* out) {
    const int64_t day_ms = 86400000;
    int64_t days = ms / day_ms;
    int64_t rest = ms % day_ms;
    if (rest < 0) {
        rest += day_ms;
        days -= 1;
    }
    civil_from_days(days, &out->year, &out->month, &out->day);
    int32_t s = (int32_t)(rest / 1000);
    out->millisecond = (int32_t)(rest % 1000);
    out->hour = s / 3600;
    out->minute = (s % 3600) / 60;
    out->second = s % 60;
}

void t2tm(int32_t ms, TIME_STRUCT* out) {
    out->hour = ms / 3600000;
    int32_t s = ms / 1000 - out->hour * 3600;
    out->minute = s / 60;
    out->second = s - out->minute * 60;
    out->millisecond = ms - (ms / 1000) * 1000;
}
