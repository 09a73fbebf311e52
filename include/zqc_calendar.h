// Calendar fields of the client interface and the one public formatter.
#ifndef ZQC_CALENDAR_PUBLIC_H
#define ZQC_CALENDAR_PUBLIC_H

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

// "%04d-%02d-%02d %02d:%02d:%02d" into buf (at most 20 bytes written); 0,
// or -3 for a NULL buf.
int dt2dtm_Api(int64_t ms, char* buf);

#ifdef __cplusplus
}
#endif

#endif
