// Day, millisecond and time-of-day counts to proleptic Gregorian fields.
#ifndef ZQC_CALENDAR_H
#define ZQC_CALENDAR_H

#include <stdint.h>

#include "zqc_calendar.h"

// Milliseconds since 1970-01-01 00:00:00 (floor semantics for negatives).
void dt2dtm(int64_t ms, DATETIME_STRUCT* out);
// Milliseconds since midnight; truncating, hours not reduced.
void t2tm(int32_t ms, TIME_STRUCT* out);
// Days since 1970-01-01.
void d2dm(int32_t days, tarDATE_STRUCT* out);

#endif
