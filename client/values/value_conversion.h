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

#include <string.h>

#include "base/wire_type.h"
#include "records/result.h"
#include "zqc_types.h"

// handle: address of a Result pointer. Statuses 0, -3, -11, -12, -13, -15,
// -18, and for the LOB kinds in descriptor mode the fetch's failure.
int ZQGetData(char** handle, int column, int kind, void* buf, int size, int* length);

// A text of n characters: fits when n < size (terminated); otherwise
// size-1 characters and a zero, and the length left over.
inline int value_copy_text(const char* t, int n, char* buf, int size, int* length) {
    if (n < size) {
        memcpy(buf, t, (size_t)n);
        buf[n] = 0;
        if (length) *length = n;
        return ZQC_OK;
    }
    memcpy(buf, t, (size_t)(size - 1));
    buf[size - 1] = 0;
    if (length) *length = n - size + 1;
    return ZQC_TRUNCATED;
}

// Raw bytes as text: a value of exactly size bytes is copied unterminated.
inline int value_copy_raw(const char* v, int n, char* buf, int size, int* length) {
    if (n <= size) {
        memcpy(buf, v, (size_t)n);
        if (n < size) buf[n] = 0;
        if (length) *length = n;
        return ZQC_OK;
    }
    return value_copy_text(v, n, buf, size, length);
}

// value_direct's answer when the value is not one it takes.
enum { VALUE_NOT_DIRECT = 1 };

// Width of the values of a wire type that the kind takes as the slot's
// bytes are (its own type), 0 for every other pair.
inline int direct_width(int wire, int kind) {
    switch (kind) {
    case ZQC_C_INTEGER: return wire == WIRE_INTEGER ? 4 : 0;
    case ZQC_C_SMALLINT: return wire == WIRE_SMALLINT ? 2 : 0;
    case ZQC_C_BIGINT: return wire == WIRE_BIGINT ? 8 : 0;
    case ZQC_C_DOUBLE: return wire == WIRE_DOUBLE ? 8 : 0;
    case ZQC_C_DATETIME_MS: return wire == WIRE_DATETIME ? 8 : 0;
    case ZQC_C_INTERVAL_YM: return wire == WIRE_INTERVAL_YM ? 4 : 0;
    case ZQC_C_INTERVAL_DS: return wire == WIRE_INTERVAL_DS ? 8 : 0;
    default: return 0;
    }
}

// ZQGetData's answer for the values that are most of every large result,
// without its general path: a present value in its own fixed type, and a
// VARCHAR value as text. VALUE_NOT_DIRECT for everything else (NULLs,
// conversions, a handle or column that is not right, an area smaller than
// the fixed width), which ZQGetData then answers.
inline int value_direct(Result* r, int column, int kind, void* buf, int size, int* length) {
    RhRow* row = r->cur_row;
    if (row == nullptr || buf == nullptr || column < 1 || column > r->col_count || !r->fields)
        return VALUE_NOT_DIRECT;
    const int i = column - 1;
    const FieldInfo& f = r->fields[i];
    const unsigned flags = (row_bitmap(row)[i >> 2] >> (2 * (i & 3))) & 3u;
    const unsigned char* slot = row_slot(row, r->fields, i);
    if (flags == 0) {
        const int w = direct_width(f.wire_type, kind);
        if (w == 0 || w != f.value_width || size < w) return VALUE_NOT_DIRECT;
        if (w == 8) memcpy(buf, slot, 8);
        else if (w == 4) memcpy(buf, slot, 4);
        else memcpy(buf, slot, 2);
        if (length) *length = w;
        return ZQC_OK;
    }
    // Out of line: a VARCHAR's bytes as they came.
    if (flags != 2 || kind != ZQC_C_VARCHAR || f.wire_type != WIRE_VARCHAR || size < 1)
        return VALUE_NOT_DIRECT;
    int n;
    const char* v;
    memcpy(&n, slot, 4);
    memcpy(&v, slot + 8, sizeof v);
    return value_copy_raw(v, n < 0 ? 0 : n, static_cast<char*>(buf), size, length);
}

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
