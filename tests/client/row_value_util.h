// The INTEGER in the first column of a reader's current row, for tests that
// step through rows: a plain result or a cursor reader's current batch.
#ifndef ZQ_ROW_VALUE_UTIL_H
#define ZQ_ROW_VALUE_UTIL_H

#include <stdint.h>
#include <string.h>

#include "exec/server_cursor.h"
#include "records/result.h"

// INT32_MIN when the value is NULL.
inline int32_t first_int(void* handle) {
    Result* r = static_cast<Result*>(handle);
    if (r->Handle_Kind == ZQC_HK_CURSOR_READER) r = static_cast<Cursor_Reader*>(handle)->batch;
    int len = 0;
    char* p = getData(r->cur_row, r->fields, 0, &len);
    if (!p) return INT32_MIN;
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

#endif
