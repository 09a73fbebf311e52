// Entry points of zqc_value.h: a value, or all values, of the current row.
#include "api/handle_check.h"
#include "values/row_values.h"
#include "values/value_conversion.h"
#include "zqc_value.h"

extern "C" int ZQC_GetData(void** handle, int column, int c_type, void* buf, int buf_size,
                           int* length) {
    void* rec = handle_check(handle, KIND_ROWS);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    Result* rows = handle_rows(rec);
    // A handle that passes the kind check may still have no rows behind it.
    if (rows == nullptr) return ZQC_BAD_HANDLE;
    const int st = value_direct(rows, column, c_type, buf, buf_size, length);
    // Only VALUE_NOT_DIRECT leads on to ZQGetData; any other status, failures included, is final.
    if (st != VALUE_NOT_DIRECT) return st;
    // ZQGetData takes a pointer to the result pointer, so it gets the address of the local rows,
    // which ends with this call.
    return ZQGetData(reinterpret_cast<char**>(&rows), column, c_type, buf, buf_size, length);
}

extern "C" int ZQC_GetRowValues(void** handle, ZQC_Row_Value* values, int count) {
    void* rec = handle_check(handle, KIND_ROWS);
    // A count of 0 passes, but values must not be null even then.
    if (rec == nullptr || values == nullptr || count < 0) return ZQC_BAD_HANDLE;
    const Result* rows = handle_rows(rec);
    if (rows == nullptr) return ZQC_BAD_HANDLE;
    return row_values(rows, values, count);
}
