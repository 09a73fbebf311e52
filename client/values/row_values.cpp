/*
 * Hands out the leading columns of the current row as pointer and length pairs without copying
 * value bytes: a NULL gives a null pointer, an inline value points into the row's own slot, and an
 * out-of-line one passes on the pointer stored there.
 */
#include "values/row_values.h"

#include <string.h>

#include "zqc_types.h"

int row_values(const Result* r, ZQC_Row_Value* out, int count) {
    RhRow* row = r->cur_row;
    if (row == nullptr || r->fields == nullptr) return ZQC_NULL_VALUE;
    const int n = count < r->col_count ? count : r->col_count;
    // getData's reading, with the fixed widths from the layout.
    const unsigned char* bitmap = row_bitmap(row);
    const FieldInfo* fields = r->fields;
    for (int i = 0; i < n; ++i) {
        // Two flag bits per column, four columns to a byte: index 5 reads bits 2 and 3 of byte 1.
        const unsigned flags = (bitmap[i >> 2] >> (2 * (i & 3))) & 3u;
        const char* slot = reinterpret_cast<const char*>(bitmap + fields[i].slot_offset);
        if (flags & 1u) {
            out[i].data = nullptr;
            out[i].length = 0;
        } else if (flags == 0) {
            out[i].data = slot;
            out[i].length = fields[i].value_width ? fields[i].value_width : RH_SLOT_PTR;
        } else {
            int32_t len;
            const char* p;
            memcpy(&len, slot, 4);
            memcpy(&p, slot + 8, sizeof p);
            out[i].data = p;
            out[i].length = len > 0 ? len : 0;
        }
    }
    return n;
}
