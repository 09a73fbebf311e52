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

#ifdef __cplusplus
}
#endif

#endif
