#include "values/row_values.h"

#include "zqc_types.h"

int row_values(const Result* r, ZQC_Row_Value* out, int count) {
    RhRow* row = r->cur_row;
    if (row == nullptr || r->fields == nullptr) return ZQC_NULL_VALUE;
    const int n = count < r->col_count ? count : r->col_count;
    for (int i = 0; i < n; ++i) {
        int len = 0;
        const char* v = getData(row, r->fields, i, &len);
        out[i].data = v;
        out[i].length = v != nullptr && len > 0 ? len : 0;
    }
    return n;
}
