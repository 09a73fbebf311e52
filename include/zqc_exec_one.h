// Procedure and function calls with OUT, INOUT and return values, and
// queries of which only the first value is wanted.
#ifndef ZQC_EXEC_ONE_H
#define ZQC_EXEC_ONE_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Conn_Attrs;
struct Result;

// Runs a call with the connection's bound set and writes the OUT, INOUT
// and return values that come back into the bound buffers. result is not
// used: rows the reply carries are read and dropped. The set stays bound,
// emptied unless the caller made it.
int ZQC_Execute_procesure(struct Conn_Attrs** handle, const char* sql, struct Result* result);

// Runs sql (consuming the bound set) and hands out the first column of the
// first row: value (at least 64 bytes) gets the text, the bytes, or an
// int32 length and the address of a malloc'ed copy; *value_type the
// column's wire type, plus 100 for the copy form.
int ZQC_Execute_query_with_one(struct Conn_Attrs** handle, const char* sql, void* value,
                               int* value_type);

// No function's return type is recorded: always -1.
int ZQC_GetFunReturnType(struct Conn_Attrs** handle, int* type);

#ifdef __cplusplus
}
#endif

#endif
