// Converting one stored value to the client type a caller asks for.
#include "values/value_conversion.h"

#include <stdlib.h>
#include <string.h>

#include "values/value_text.h"

namespace {

// Copies the bytes out instead of casting the pointer, so v needs no particular alignment.
template <typename T>
inline T slot(const char* v) {
    T x;
    memcpy(&x, v, sizeof x);
    return x;
}

// A fixed-width value is written whole or not at all: a buffer the caller
// says is smaller gets nothing, and the length it would need.
template <typename T>
inline int put(void* buf, int size, int* length, T x, int st = 0) {
    // Set before the size check, so a caller whose buffer is too small still learns the width
    // needed.
    if (length) *length = (int)sizeof x;
    if (size < (int)sizeof x) return ZQC_TRUNCATED;
    memcpy(buf, &x, sizeof x);
    return st;
}

// Zeroes the length and leaves the caller's buffer untouched.
inline int unsupported(int* length) {
    if (length) *length = 0;
    return ZQC_NO_CONVERSION;
}

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading decimal integer of a NUMERIC text (blanks and a sign allowed,
// stops at the first non-digit); clamps to the int64 range, *over then set.
int64_t numeric_int(const char* v, int len, bool* over) {
    // Text without leading digits gives 0 and leaves *over alone; "  -7.9" gives -7, the fraction
    // dropped without a status.
    int i = 0;
    while (i < len && is_space(v[i])) ++i;
    bool neg = false;
    if (i < len && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    // The negative range reaches one further than the positive, so INT64_MIN itself parses without
    // being flagged as clamped.
    const uint64_t limit = neg ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    uint64_t acc = 0;
    for (; i < len && v[i] >= '0' && v[i] <= '9'; ++i) {
        unsigned d = (unsigned)(v[i] - '0');
        // Tested before multiplying, because acc * 10 + d could wrap. With the positive limit and
        // acc at 922337203685477580, a next digit 7 still fits, while 8 lowers the quotient to
        // 922337203685477579 and clamps.
        if (acc > (limit - d) / 10) {
            *over = true;
            acc = limit;
            break;
        }
        acc = acc * 10 + d;
    }
    // Negating while unsigned keeps a magnitude of 2^63 clear of signed overflow.
    return neg ? (int64_t)(0 - acc) : (int64_t)acc;
}

// Only ever sets *over, so a clamp already made by numeric_int stays reported. 3000000000 becomes
// 2147483647 with the flag set.
int32_t clamp32(int64_t x, bool* over) {
    if (x > INT32_MAX) { *over = true; return INT32_MAX; }
    if (x < INT32_MIN) { *over = true; return INT32_MIN; }
    return (int32_t)x;
}

// The NUMERIC text as a double. Out-of-line values carry a zero after their
// bytes, so long ones are parsed in place; short ones through a copy so the
// parse never depends on it.
double numeric_real(const char* v, int len) {
    char tmp[128];
    // Strictly less, which keeps one byte for the zero: 127 characters is the longest text that
    // goes through the copy.
    if (len < (int)sizeof tmp) {
        memcpy(tmp, v, (size_t)len);
        tmp[len] = 0;
        return strtod(tmp, nullptr);
    }
    return strtod(v, nullptr);
}

// Picks a source text t and its length n by wire type, then copies once at the end. raw decides
// the exact fit: 10 bytes into a buffer of 10 are copied whole without a zero when raw, otherwise
// as 9 characters and a zero with 1 reported as left over.
int text_kind(int wire, const char* v, int len, char* buf, int size, int* length) {
    // Declared at function level because t may point into it until the final copy.
    char work[VALUE_WORK_AREA];
    const char* t;
    int n;
    bool raw;
    if (wire == WIRE_NUMERIC) {  // the whole text, never cut silently
        t = v;
        n = (int)strnlen(v, (size_t)len);
        raw = false;
    } else if (wire == WIRE_TEXT_29 || wire == WIRE_TEXT_45) {
        t = v;
        n = (int)strnlen(v, (size_t)len);
        raw = true;
    } else {
        // A negative result means the type has no text form, and the value's own bytes are used
        // instead.
        n = value_text(wire, v, len, work, false);
        if (n >= 0) {
            t = work;
            raw = false;
        } else {
            // Out-of-line types without a text form of their own.
            t = v;
            n = len;
            raw = true;
        }
    }
    // The copy helpers compute size - 1 as an unsigned count, so a size below 1 must not reach
    // them. The length given here is the full n, not a remainder.
    if (size < 1) {
        if (length) *length = n;
        return ZQC_TRUNCATED;
    }
    return raw ? value_copy_raw(t, n, buf, size, length) : value_copy_text(t, n, buf, size, length);
}

}  // namespace

// Chooses by requested kind first, then by wire type; a pair not listed ends in unsupported.
// Expects v to be non-null and len not negative, which ZQGetData ensures before calling.
int convert_value(int wire, const char* v, int len, int kind, void* buf, int size,
                  int* length, Conn_Attrs* owner) {
    switch (kind) {
    case ZQC_C_BOOLEAN: case ZQC_C_INTEGER: {
        bool over = false;
        int32_t x;
        switch (wire) {
        // The cast makes the byte signed even where plain char is unsigned, so 0xFF reads as -1.
        case WIRE_BOOLEAN: case WIRE_TINYINT: x = (signed char)v[0]; break;
        case WIRE_SMALLINT: x = slot<int16_t>(v); break;
        case WIRE_INTEGER: x = slot<int32_t>(v); break;
        case WIRE_NUMERIC: x = clamp32(numeric_int(v, len, &over), &over); break;
        // BIGINT lands here too: a wider binary integer is refused rather than narrowed, and only
        // NUMERIC text is clamped.
        default: return unsupported(length);
        }
        // A clamped value is still written in full, so the truncated status can come with a filled
        // buffer; when the buffer is too small, nothing is written.
        return put(buf, size, length, x, over ? ZQC_TRUNCATED : ZQC_OK);
    }
    case ZQC_C_SMALLINT: {
        int16_t x;
        switch (wire) {
        case WIRE_BOOLEAN: case WIRE_TINYINT: x = (signed char)v[0]; break;
        case WIRE_SMALLINT: x = slot<int16_t>(v); break;
        default: return unsupported(length);
        }
        return put(buf, size, length, x);
    }
    case ZQC_C_BIGINT: {
        bool over = false;
        int64_t x;
        switch (wire) {
        case WIRE_BOOLEAN: case WIRE_TINYINT: x = (signed char)v[0]; break;
        case WIRE_SMALLINT: x = slot<int16_t>(v); break;
        case WIRE_INTEGER: x = slot<int32_t>(v); break;
        case WIRE_BIGINT: x = slot<int64_t>(v); break;
        case WIRE_NUMERIC: x = numeric_int(v, len, &over); break;
        default: return unsupported(length);
        }
        return put(buf, size, length, x, over ? ZQC_TRUNCATED : ZQC_OK);
    }
    case ZQC_C_FLOAT: case ZQC_C_DOUBLE: {
        double x;
        switch (wire) {
        case WIRE_TINYINT: x = (signed char)v[0]; break;
        case WIRE_SMALLINT: x = slot<int16_t>(v); break;
        case WIRE_INTEGER: x = slot<int32_t>(v); break;
        case WIRE_BIGINT: x = (double)slot<int64_t>(v); break;
        case WIRE_NUMERIC: x = numeric_real(v, len); break;
        case WIRE_FLOAT: x = slot<float>(v); break;
        case WIRE_DOUBLE: x = slot<double>(v); break;
        default: return unsupported(length);
        }
        // An int64 goes to float32 directly, not through a double rounding.
        if (kind == ZQC_C_FLOAT) {
            float f = wire == WIRE_BIGINT ? (float)slot<int64_t>(v) : (float)x;
            return put(buf, size, length, f);
        }
        return put(buf, size, length, x);
    }
    case ZQC_C_DATETIME_MS:
        if (wire != WIRE_DATETIME) return unsupported(length);
        return put(buf, size, length, slot<int64_t>(v));
    case ZQC_C_INTERVAL_YM:
        switch (wire) {
        case WIRE_INTERVAL_YM: return put(buf, size, length, slot<int32_t>(v));
        case WIRE_INTEGER: return put(buf, size, length, (int64_t)slot<int32_t>(v));
        case WIRE_BIGINT: return put(buf, size, length, slot<int64_t>(v));
        default: return unsupported(length);
        }
    case ZQC_C_INTERVAL_DS:
        switch (wire) {
        case WIRE_INTERVAL_DS: case WIRE_BIGINT: return put(buf, size, length, slot<int64_t>(v));
        // Widened first, so this kind writes 8 bytes whichever wire type it came from.
        case WIRE_INTEGER: return put(buf, size, length, (int64_t)slot<int32_t>(v));
        default: return unsupported(length);
        }
    case ZQC_C_TINYINT: case ZQC_C_CHAR2:
        if (length) *length = 1;
        if (size < 1) return ZQC_TRUNCATED;
        *static_cast<char*>(buf) = len > 0 ? v[0] : 0;
        return ZQC_OK;
    case ZQC_C_NUMERIC: {
        if (size < 1) {
            if (length) *length = len;
            return ZQC_TRUNCATED;
        }
        return value_copy_text(v, len, static_cast<char*>(buf), size, length);
    }
    case ZQC_C_INTERVAL:
        return wire == WIRE_INTERVAL_YM || wire == WIRE_INTERVAL_DS ? ZQC_OK : unsupported(length);
    case ZQC_C_VARCHAR: case ZQC_C_DATE: case ZQC_C_TIME: case ZQC_C_TIME2: case ZQC_C_DATETIME:
    case ZQC_C_DATETIME2:
        return text_kind(wire, v, len, static_cast<char*>(buf), size, length);
    case ZQC_C_BINARY: {
        if (!is_byte_type(wire)) return unsupported(length);
        // A negative size would turn into a huge count once cast to size_t for the copy.
        if (size < 0) size = 0;
        char* out = static_cast<char*>(buf);
        if (len <= size) {
            memcpy(out, v, (size_t)len);
            if (len < size) out[len] = 0;
            if (length) *length = len;
            return ZQC_OK;
        }
        memcpy(out, v, (size_t)size);
        // Reports the bytes left over, not the total: 10 bytes into a buffer of 4 copy 4 and give
        // 6.
        if (length) *length = len - size;
        return ZQC_TRUNCATED;
    }
    // Reads a value in pieces, with *length as the offset going in and the byte count coming out.
    // For 10 bytes and a buffer of 4, offsets 0, 4 and 8 give 4, 4 and 2, and offset 10 gives 0.
    // The caller must keep the running offset itself, since the count overwrites it.
    case ZQC_C_BINARY2: {
        if (!length) return ZQC_OK;
        int off = *length;
        if (off < 0 || off > len) return ZQC_BAD_OFFSET;
        // Comes before the type check, so an empty value read from offset 0 succeeds with length 0
        // for any wire type.
        if (off == len) {
            *length = 0;
            return ZQC_OK;
        }
        if (!is_byte_type(wire)) return unsupported(length);
        if (size < 0) size = 0;
        // Cannot go negative, as off was checked against len above.
        int n = len - off < size ? len - off : size;
        char* out = static_cast<char*>(buf);
        memcpy(out, v + off, (size_t)n);
        if (n < size) out[n] = 0;
        *length = n;
        return ZQC_OK;
    }
    case ZQC_C_CLOB2: case ZQC_C_BLOB: case ZQC_C_CLOB3: case ZQC_C_CLOB4:
        // size is not passed on, because buf here is the address of a LOB pointer and not a byte
        // area.
        return convert_lob(wire, v, len, kind, buf, length, owner);
    default:
        return unsupported(length);
    }
}

int ZQGetData(char** handle, int column, int kind, void* buf, int size, int* length) {
    // Both a null handle and a handle holding a null Result end as a bad handle.
    Result* r = handle ? reinterpret_cast<Result*>(*handle) : nullptr;
    if (!r || !buf) return ZQC_BAD_HANDLE;
    if (column < 1 || column > r->col_count || !r->fields) return ZQC_BAD_COLUMN;
    int i = column - 1;
    int len = 0;
    const char* v = r->cur_row ? getData(r->cur_row, r->fields, i, &len) : nullptr;
    // Answered before the kind is examined, so a missing row or value gives the null status even
    // when the kind is unknown.
    if (!v) {
        if (length) *length = 0;
        return ZQC_NULL_VALUE;
    }
    if (len < 0) len = 0;
    if (kind < ZQC_C_BOOLEAN || kind > ZQC_C_CHAR2) return unsupported(length);
    // Descriptors would be fetched through the connection, which was closed.
    if (kind >= ZQC_C_CLOB2 && kind <= ZQC_C_CLOB4 && r->owner_link.lost_lob_fetch) return ZQC_NET_ERR;
    return convert_value(r->fields[i].wire_type, v, len, kind, buf, size, length, r->owner_conn);
}
