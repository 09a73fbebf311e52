// One value of a result's current row, converted to a requested client
// type (the kind).
//
// Notes for callers:
// - Kinds 3 and 63 give the first byte of the value as the row holds it,
//   so TINYINT from a wider number is the first byte of its host-order slot
//   (INTEGER 300 gives 44), not a narrowed number.
// - Kind 9 copies at most size-1 bytes and terminates; -12 when cut.
// - Text kinds (2, 10-14) pick the text by the column's wire type; values
//   of out-of-line types without a text form of their own come as their
//   raw bytes. Sizes below 1 give -12 without copying.
// - Integer kinds on a NUMERIC text out of their range clamp and give -12.
// - Kind 18 takes the read offset from *length; a negative one gives -18.
// - LOB kinds take buf as the address of a live ZelqaLob_ pointer.
#ifndef ZQC_VALUE_CONVERSION_H
#define ZQC_VALUE_CONVERSION_H

#include "base/wire_type.h"
#include "records/result.h"

// handle: address of a Result pointer. Statuses 0, -3, -11, -12, -13, -15,
// -18, and for the LOB kinds in descriptor mode the fetch's failure.
int ZQGetData(char** handle, int column, int kind, void* buf, int size, int* length);

// Converts one non-NULL value of the given wire type; owner is the
// connection for LOB fetches (NULL: none).
int convert_value(int wire_type, const char* value, int len, int kind,
                  void* buf, int size, int* length, Conn_Attrs* owner);

// LOB kinds (41-44): fills the LOB buffer at *(ZelqaLob_**)buf.
int convert_lob(int wire_type, const char* value, int len, int kind,
                void* buf, int* length, Conn_Attrs* owner);

// The one-value formatter: the first column of the row at the row cursor
// into dst (64 bytes); *form becomes 1 when dst holds an int32 length and
// the address of a malloc'ed copy (with a zero after it) for the caller.
bool Get_first_one(Result* result, char* dst, int* form);

#endif
