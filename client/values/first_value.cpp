// The one-value formatter: the first column of a reply's first row as a
// short text, the raw bytes, or an int32 length and a pointer to a copy.
#include <stdlib.h>
#include <string.h>

#include "values/value_conversion.h"
#include "values/value_text.h"

namespace {

inline void write_null(char* dst) { memset(dst, 0, 4); }

inline bool is_copy_type(int w) {
    return w == WIRE_TEXT_45 || is_byte_type(w);
}

}  // namespace

bool Get_first_one(Result* r, char* dst, int* form) {
    RhRow* row = nullptr;
    if (r->row_cursor >= 0 && r->row_cursor < r->row_count) {
        RhRow** s = nthR(r, r->row_cursor);
        if (s) row = *s;
    }
    r->cur_row = row;
    if (!row || r->col_count < 1 || !r->fields) {
        write_null(dst);
        return true;
    }
    int len = 0;
    const char* v = getData(row, r->fields, 0, &len);
    if (!v || len <= 0) {
        write_null(dst);
        return true;
    }
    const int wire = r->fields[0].wire_type;
    if (wire == WIRE_NUMERIC) {  // the text, cut to the area
        size_t n = strnlen(v, (size_t)len);
        if (n > VALUE_WORK_AREA - 1) n = VALUE_WORK_AREA - 1;
        memcpy(dst, v, n);
        *form = 0;
        return true;
    }
    char work[VALUE_WORK_AREA];
    int n = wire == WIRE_TEXT_29 || wire == WIRE_TEXT_45 ? -1 : value_text(wire, v, len, work, true);
    if (n >= 0) {
        memcpy(dst, work, (size_t)n);
        *form = 0;
        return true;
    }
    if ((wire == WIRE_VARCHAR || wire == WIRE_TEXT_45) && len < VALUE_WORK_AREA) {
        memcpy(dst, v, (size_t)len);
        *form = 0;
        return true;
    }
    if (!is_copy_type(wire)) return true;
    char* copy = static_cast<char*>(malloc((size_t)len + 1));
    if (!copy) {
        write_null(dst);
        return true;
    }
    memcpy(copy, v, (size_t)len);
    copy[len] = 0;
    memcpy(dst, &len, 4);
    memcpy(dst + 4, &copy, sizeof copy);
    *form = 1;
    return true;
}
