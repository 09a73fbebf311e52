// A column's identifying name copied into a caller's buffer of a given
// size, with the full length reported: names of any length can be read.
#include <string.h>

#include "result.h"
#include "server_cursor.h"
#include "zqc_handles.h"

extern "C" int ZQC_getResultcolname2(void** handle, int column, char* buf, int buf_size,
                                     int* name_len) {
    if (buf_size < 0 || (buf == nullptr && buf_size != 0)) return ZQC_BAD_HANDLE;
    Result* r;
    if (!zqc_handle_rows(handle, &r)) return ZQC_BAD_HANDLE;
    if (r == nullptr || r->fields == nullptr || column < 1 || column > r->col_count)
        return ZQC_ERR;
    const FieldInfo* f = &r->fields[column - 1];
    const char* name = f->alias_name != nullptr && f->alias_name[0] != '\0' ? f->alias_name
                                                                             : f->column_name;
    const size_t n = name != nullptr ? strlen(name) : 0;
    if (name_len != nullptr) *name_len = n > (size_t)INT32_MAX ? INT32_MAX : (int)n;
    if (buf_size == 0) return ZQC_OK;  // the length only
    const size_t room = (size_t)buf_size - 1;
    const size_t copy = n < room ? n : room;
    if (copy > 0) memcpy(buf, name, copy);
    buf[copy] = '\0';
    return copy < n ? ZQC_TRUNCATED : ZQC_OK;
}
