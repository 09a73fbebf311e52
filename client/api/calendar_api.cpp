// Entry point of zqc_calendar.h.
#include <stdio.h>

#include "values/calendar.h"
#include "zqc_calendar.h"
#include "zqc_types.h"

extern "C" int dt2dtm_Api(int64_t ms, char* buf) {
    if (buf == nullptr) return ZQC_BAD_HANDLE;
    DATETIME_STRUCT t;
    dt2dtm(ms, &t);
    // The caller's buffer holds 20 bytes; years outside 1..9999 are cut.
    snprintf(buf, 20, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    return 0;
}
