// Day, millisecond and time-of-day counts to proleptic Gregorian fields.
#ifndef ZQC_CALENDAR_H
#define ZQC_CALENDAR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DATETIME_STRUCT {
    int32_t year, month, day, hour, minute, second, millisecond;
} DATETIME_STRUCT;

typedef struct TIME_STRUCT {
    int32_t hour, minute, second, millisecond;
} TIME_STRUCT;

typedef struct tarDATE_STRUCT {
    int32_t year, month, day;
} tarDATE_STRUCT;

// Milliseconds since 1970-01-01 00:00:00 (floor semantics for negatives).
void dt2dtm(int64_t ms, DATETIME_STRUCT* out);
// Milliseconds since midnight; truncating, hours not reduced.
void t2tm(int32_t ms, TIME_STRUCT* out);
// Days since 1970-01-01.
void d2dm(int32_t days, tarDATE_STRUCT* out);
// "%04d-%02d-%02d %02d:%02d:%02d" into buf (at most 20 bytes written); 0.
int dt2dtm_Api(int64_t ms, char* buf);

#ifdef __cplusplus
}
#endif

#endif
