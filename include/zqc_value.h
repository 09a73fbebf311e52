// Reading values of a result's current row.
#ifndef ZQC_VALUE_H
#define ZQC_VALUE_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// handle: address of a Result or Cursor_Reader handle; column from 1;
// c_type: the client type wanted; length may be NULL (kind 18 reads its
// offset from it). Kinds 3 and 63 (TINYINT, CHAR) give the value's first
// byte as the row holds it: on a wider number that is the first byte of
// its host-order form (INTEGER 300 gives 44), not a narrowed value. A
// number kind writes its whole width or nothing: a buf_size below the
// width answers -12 with the width in *length and buf untouched.
int ZQC_GetData(void** handle, int column, int c_type, void* buf, int buf_size, int* length);

// One value of the current row as the row holds it (ZQC_GetRowValues).
typedef struct ZQC_Row_Value {
    const char* data;   // NULL: the value is NULL
    int32_t length;     // bytes at data (0 for NULL)
} ZQC_Row_Value;

// The first count values of the current row in one call, for callers that
// turn whole rows into their own objects: values[k - 1] describes column
// k and points into the row itself; nothing is copied or converted. A
// value of a fixed-width client type (1, 3 to 8, 10, 11, 13, 21, 28, 31)
// is its binary form in host order, 1, 2, 4 or 8 bytes at any alignment
// (length gives which); every other value is its bytes as they came,
// followed by a zero byte that length does not count. The addresses stay
// valid until the next ZQC_ReadNext, ZQC_NextResult or ZQC_FreeRowset on
// the handle. Returns the number of values filled (the smaller of count
// and the column count); -3 for a handle that is not a Result or
// Cursor_Reader, values NULL or count negative; -11 with no current row.
int ZQC_GetRowValues(void** handle, ZQC_Row_Value* values, int count);

#ifdef __cplusplus
}
#endif

#endif
