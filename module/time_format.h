// Milliseconds since 1970-01-01 00:00 split into calendar fields
// (proleptic Gregorian, astronomical year numbering).
#ifndef PYZQ_TIME_FORMAT_H
#define PYZQ_TIME_FORMAT_H

#include <stdint.h>

struct time_fields {
    int32_t year;
    int8_t month;       // 1..12
    int8_t day;         // 1..31
    int8_t weekday;     // 0 Sunday .. 6 Saturday
    int32_t ms_of_day;  // 0..86399999
};

// Fills f and returns its ms_of_day.
int32_t time_format(int64_t ms, time_fields* f);

#endif
