// Binding values into a parameter set: single values by position or name,
// and the column arrays of a batch.
#include "values/param_binding.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/error_codes.h"
#include "base/out_sink.h"
#include "base/wire_type.h"
#include "records/param_set.h"

namespace {

// The first entry whose name matches, ignoring case; -1 when none does.
int described_entry(const ZQCSParam* set, const char* name) {
    for (int i = 0; i < set->param_count; ++i)
        if (set->param_names != nullptr && set->param_names[i] != nullptr &&
            strcasecmp(set->param_names[i], name) == 0)
            return i;
    return -1;
}

// ---- per-entry arrays --------------------------------------------------

template <typename T>
bool grow(T** arr, int old_n, int new_n) {
    T* p = static_cast<T*>(realloc(*arr, sizeof(T) * (size_t)new_n));
    if (p == nullptr) return false;
    if (new_n > old_n) memset(p + old_n, 0, sizeof(T) * (size_t)(new_n - old_n));
    *arr = p;
    return true;
}

// Every per-entry array of a single set (value row 0 only) from old_n to
// new_n entries, new entries zeroed; param_names only when present, or
// when with_names asks for it.
bool grow_single(ZQCSParam* set, int old_n, int new_n, bool with_names) {
    if (set->value_rows == nullptr) {
        set->value_rows = static_cast<void***>(calloc(1, sizeof(void**)));
        if (set->value_rows == nullptr) return false;
    }
    if (!grow(&set->value_rows[0], old_n, new_n)) return false;
    if (!grow(&set->c_types, old_n, new_n) || !grow(&set->buf_sizes, old_n, new_n) ||
        !grow(&set->lengths, old_n, new_n) || !grow(&set->directions, old_n, new_n))
        return false;
    if (set->param_names != nullptr || with_names) {
        // A name list made now for a set bound by position so far.
        const int have = set->param_names != nullptr ? old_n : 0;
        if (set->param_names == nullptr) {
            set->param_names = static_cast<char**>(calloc((size_t)new_n, sizeof(char*)));
            if (set->param_names == nullptr) return false;
        } else if (!grow(&set->param_names, have, new_n)) {
            return false;
        }
    }
    return true;
}

// A fresh single set of 128 entries, whatever the set held before.
int start_single(ZQCSParam* set, bool with_names) {
    zqc_free_re_outparams(set);
    set->array_rows = 0;
    if (!grow_single(set, 0, ZQC_PARAM_GROWTH, with_names)) {
        zqc_free_re_outparams(set);
        return ZQC_NO_MEMORY;
    }
    set->param_capacity = ZQC_PARAM_GROWTH;
    return ZQC_OK;
}

// A described set gets its value row, lengths and directions at the first
// bind that needs them.
int ensure_described_rows(ZQCSParam* set) {
    if (set->value_rows != nullptr) return ZQC_OK;
    const int n = set->param_count;
    set->value_rows = static_cast<void***>(calloc(1, sizeof(void**)));
    if (set->value_rows == nullptr) return ZQC_NO_MEMORY;
    set->value_rows[0] = static_cast<void**>(calloc((size_t)n, sizeof(void*)));
    if (set->lengths == nullptr) set->lengths = static_cast<int32_t**>(calloc((size_t)n, sizeof(int32_t*)));
    if (set->directions == nullptr) set->directions = static_cast<int32_t*>(calloc((size_t)n, sizeof(int32_t)));
    if (set->value_rows[0] == nullptr || set->lengths == nullptr || set->directions == nullptr)
        return ZQC_NO_MEMORY;
    return ZQC_OK;
}

// A buffer size cannot be negative. An IN length must be readable and the
// bytes it announces present: inside the buffer when the caller gave its
// size (0: the length alone says how many bytes there are).
int check_in_value(int direction, const void* buf, int buf_size, const int* length) {
    if (buf_size < 0) return ZQC_BIND_BAD_VALUE;
    if (direction != PD_IN) return ZQC_OK;
    if (length == nullptr || *length < 0) return ZQC_BIND_BAD_VALUE;
    if (*length > 0 && buf == nullptr) return ZQC_BIND_BAD_VALUE;
    if (buf_size > 0 && *length > buf_size) return ZQC_BIND_BAD_VALUE;
    return ZQC_OK;
}

// Fills entry e of a single set. An earlier IN value of the entry was the
// set's own copy and is freed first.
int fill_single(ZQCSParam* set, int e, int direction, int c_type, void* buf, int buf_size,
                int* length, bool set_in_size) {
    if (set->directions[e] == PD_IN) {
        free(set->value_rows[0][e]);
        free(set->lengths[e]);
    }
    set->value_rows[0][e] = nullptr;
    set->lengths[e] = nullptr;
    set->directions[e] = 0;
    set->c_types[e] = c_type;
    if (direction == PD_IN) {
        const int n = *length;
        char* copy = static_cast<char*>(malloc((size_t)n + 1));
        int32_t* len = static_cast<int32_t*>(malloc(sizeof(int32_t)));
        if (copy == nullptr || len == nullptr) {
            free(copy);
            free(len);
            return ZQC_NO_MEMORY;
        }
        if (n > 0) memcpy(copy, buf, (size_t)n);
        copy[n] = 0;
        *len = n;
        set->value_rows[0][e] = copy;
        set->lengths[e] = len;
        if (set_in_size) set->buf_sizes[e] = buf_size;
        set->owns_copies = 1;
    } else {
        set->value_rows[0][e] = buf;
        set->lengths[e] = length;
        set->buf_sizes[e] = buf_size;
    }
    set->directions[e] = direction;
    return ZQC_OK;
}

// ---- array binding -----------------------------------------------------

// Fixed element widths of the batch layouts; -1 for the others. NUMERIC
// goes back to back like the texts: its rows may be longer than any slot.
int batch_element_width(int c_type) {
    return c_type == ZQC_C_NUMERIC ? -1 : getDbTypeLen(c_type);
}

// Types with a batch encoding: the others would put the server out of step.
bool array_type_ok(int c_type, bool by_name) {
    if (c_type == ZQC_C_FLOAT) return !by_name;
    return (c_type >= ZQC_C_BOOLEAN && c_type <= ZQC_C_TIME) || c_type == ZQC_C_DATETIME ||
           c_type == ZQC_C_BINARY || c_type == ZQC_C_DATETIME_MS || c_type == ZQC_C_CHAR ||
           c_type == ZQC_C_CHAR2;
}

// Makes the arrays of a set's first array binding: rows x cap value
// pointers and cap entries of every per-entry array. Entries a described
// set already holds (names, types, sizes) are kept.
int start_array(ZQCSParam* set, int rows, int cap) {
    const bool described = set->origin == PO_DESCRIBED && set->param_count > 0 && set->value_rows == nullptr;
    if (!described) {
        zqc_free_re_outparams(set);
    } else if (cap < set->param_count) {
        cap = set->param_count;
    }
    const int old_n = described ? set->param_count : 0;
    set->value_rows = static_cast<void***>(calloc((size_t)(rows > 0 ? rows : 1), sizeof(void**)));
    if (set->value_rows == nullptr) return ZQC_NO_MEMORY;
    set->array_rows = rows;
    for (int r = 0; r < (rows > 0 ? rows : 1); ++r) {
        set->value_rows[r] = static_cast<void**>(calloc((size_t)cap, sizeof(void*)));
        if (set->value_rows[r] == nullptr) return ZQC_NO_MEMORY;
    }
    if (!grow(&set->c_types, old_n, cap) || !grow(&set->buf_sizes, old_n, cap) ||
        !grow(&set->lengths, 0, cap) || !grow(&set->directions, 0, cap) ||
        !grow(&set->array_copies, 0, cap))
        return ZQC_NO_MEMORY;
    if (set->param_names != nullptr && !grow(&set->param_names, old_n, cap)) return ZQC_NO_MEMORY;
    set->param_capacity = cap;
    return ZQC_OK;
}

// Copies one column of rows values and points each row's value into the
// copy. Every row must lie inside the size bytes the caller declared.
int fill_array(ZQCSParam* set, int e, int c_type, int rows, const char* data, int64_t size,
               const int* lengths) {
    if (rows > 0 && (lengths == nullptr || data == nullptr)) return ZQC_BIND_BAD_VALUE;
    if (size < 0 || size > INT32_MAX) return ZQC_BIND_BAD_VALUE;
    const int width = batch_element_width(c_type);
    for (int r = 0; r < rows; ++r) {
        if (lengths[r] < 0) return ZQC_BIND_BAD_VALUE;
        // Bytes sent as they are must stay inside their element.
        if (width == 1 && lengths[r] > 1) return ZQC_BIND_BAD_VALUE;
    }
    const int64_t copy_len = width > 0 ? (int64_t)width * rows : size;
    // Offsets of each row's element, checked against the copy.
    int64_t* offsets = static_cast<int64_t*>(malloc(sizeof(int64_t) * (size_t)(rows > 0 ? rows : 1)));
    if (offsets == nullptr) return ZQC_NO_MEMORY;
    int64_t off = 0;
    for (int r = 0; r < rows; ++r) {
        offsets[r] = off;
        int64_t step;
        if (width > 0) {
            step = width;
        } else if (c_type == ZQC_C_VARCHAR || c_type == ZQC_C_CHAR) {
            int32_t count;
            if (off + 4 > size) { free(offsets); return ZQC_BIND_BAD_VALUE; }
            memcpy(&count, data + off, 4);
            if (count < 0 || lengths[r] > count) { free(offsets); return ZQC_BIND_BAD_VALUE; }
            step = 4 + (int64_t)count;
        } else if (c_type == ZQC_C_BINARY) {
            step = 4 + (int64_t)lengths[r];
        } else {
            step = lengths[r];
        }
        if (width <= 0 && off + step > size) { free(offsets); return ZQC_BIND_BAD_VALUE; }
        off += step;
    }
    char* copy = static_cast<char*>(malloc((size_t)(copy_len > 0 ? copy_len : 1)));
    int32_t* lens = static_cast<int32_t*>(malloc(sizeof(int32_t) * (size_t)(rows > 0 ? rows : 1)));
    if (copy == nullptr || lens == nullptr) {
        free(copy);
        free(lens);
        free(offsets);
        return ZQC_NO_MEMORY;
    }
    if (copy_len > 0) memcpy(copy, data, (size_t)copy_len);
    if (rows > 0) memcpy(lens, lengths, sizeof(int32_t) * (size_t)rows);
    free(set->array_copies[e]);
    free(set->lengths[e]);
    set->array_copies[e] = copy;
    set->lengths[e] = lens;
    for (int r = 0; r < rows; ++r) set->value_rows[r][e] = copy + offsets[r];
    free(offsets);
    set->c_types[e] = c_type;
    set->buf_sizes[e] = (int32_t)size;
    set->directions[e] = PD_IN;
    return ZQC_OK;
}

int refuse_type(ZQCSParam* set, int c_type) {
    out_line("bindparam unsurpported datatype");
    params_set_error(set, EC_BIND_TYPE, c_type);
    return ZQC_BIND_BAD_TYPE;
}

// The checks both array routines share; 0 to go on.
int check_array_call(ZQCSParam* set, int paramnum, int direction, int rows) {
    if (paramnum < 1 || paramnum > ZQC_MAX_PARAM_POS) return ZQC_BIND_BAD_NUMBER;
    if (rows < 0 || rows > ZQC_MAX_BATCH_ROWS) return ZQC_BIND_BAD_NUMBER;
    if (!param_direction_valid(direction)) return ZQC_BIND_BAD_DIRECTION;
    // A set of single values cannot take a column, nor the reverse.
    if (set->param_count > 0 && set->array_rows == 0 && set->value_rows != nullptr) return ZQC_BIND_BAD_NUMBER;
    if (set->param_count > 0 && set->array_rows > 0 && rows != set->array_rows) return ZQC_BIND_BAD_NUMBER;
    return ZQC_OK;
}

}  // namespace

int zqc_bindparamsbypos(ZQCSParam* set, int position, int direction, int c_type, void* buf,
                        int buf_size, int* length) {
    if (position > ZQC_MAX_PARAM_POS) return ZQC_BIND_BAD_NUMBER;
    if (!param_direction_valid(direction)) return ZQC_BIND_BAD_DIRECTION;
    if (position <= 0) return ZQC_BIND_BAD_VALUE;
    int st = check_in_value(direction, buf, buf_size, length);
    if (st != ZQC_OK) return st;
    if (set->array_rows > 0 && set->param_count > 0) return ZQC_BIND_BAD_NUMBER;
    const bool described = set->origin == PO_DESCRIBED && set->param_count > 0;
    // Entries a server did not describe have no name to go out with.
    if (described && position > set->param_count) return ZQC_BIND_BAD_NUMBER;

    if (set->param_count == 0) {
        st = start_single(set, false);
        if (st != ZQC_OK) return st;
    }
    if (position > set->param_count) {
        if (position > set->param_capacity) {
            if (position > set->param_capacity + ZQC_PARAM_GROWTH) return ZQC_BIND_JUMP_TOO_LONG;
            if (!grow_single(set, set->param_capacity, set->param_capacity + ZQC_PARAM_GROWTH, false))
                return ZQC_NO_MEMORY;
            set->param_capacity += ZQC_PARAM_GROWTH;
        }
        for (int i = set->param_count; i < position; ++i) {
            set->value_rows[0][i] = nullptr;
            set->lengths[i] = nullptr;
            set->directions[i] = 0;
        }
        set->param_count = position;
    }
    if (described) {
        st = ensure_described_rows(set);
        if (st != ZQC_OK) return st;
    }
    return fill_single(set, position - 1, direction, c_type, buf, buf_size, length, false);
}

int zqc_bindparamsbyname(ZQCSParam* set, const char* name, int direction, int c_type, void* buf,
                         int buf_size, int* /*reserved*/, int* length) {
    if (name == nullptr) return ZQC_BAD_HANDLE;
    if (!param_direction_valid(direction)) return ZQC_BIND_BAD_DIRECTION;
    if (strlen(name) > ZQC_MAX_PARAM_NAME) return ZQC_BIND_BAD_VALUE;
    int st = check_in_value(direction, buf, buf_size, length);
    if (st != ZQC_OK) return st;
    if (set->array_rows > 0 && set->param_count > 0) return ZQC_BIND_BAD_NUMBER;
    const bool described = set->origin == PO_DESCRIBED && set->param_count > 0;

    int e;
    if (described) {
        st = ensure_described_rows(set);
        if (st != ZQC_OK) return st;
        e = described_entry(set, name);
        if (e < 0) return ZQC_BIND_NO_SUCH_NAME;
    } else {
        if (set->param_count == 0) {
            st = start_single(set, true);
            if (st != ZQC_OK) return st;
        } else if (set->param_count >= set->param_capacity || set->param_names == nullptr) {
            const int cap = set->param_count >= set->param_capacity
                                ? set->param_capacity + ZQC_PARAM_GROWTH
                                : set->param_capacity;
            if (!grow_single(set, set->param_capacity, cap, true)) return ZQC_NO_MEMORY;
            set->param_capacity = cap;
        }
        char* copy = strdup(name);
        if (copy == nullptr) return ZQC_NO_MEMORY;
        e = set->param_count;
        set->param_names[e] = copy;
        set->directions[e] = 0;
        set->param_count++;
    }
    return fill_single(set, e, direction, c_type, buf, buf_size, length, true);
}

int zqc_bindparamarraybypos(ZQCSParam* set, int position, int paramnum, int direction, int c_type,
                            int rows, char* data, int64_t size, int* lengths) {
    if (position <= 0) return ZQC_BIND_BAD_VALUE;
    if (position > ZQC_MAX_PARAM_POS) return ZQC_BIND_BAD_NUMBER;
    int st = check_array_call(set, paramnum, direction, rows);
    if (st != ZQC_OK) return st;
    if (direction == PD_OUT || direction == PD_INOUT) return ZQC_CANT_CONNECT;  // -8
    if (direction == PD_RETURN) return ZQC_BIND_BAD_DIRECTION;  // a batch has no reply slot for it
    if (rows > 0 && !array_type_ok(c_type, false)) return refuse_type(set, c_type);
    if (set->param_count == 0 || set->value_rows == nullptr) {
        st = start_array(set, rows, paramnum);
        if (st != ZQC_OK) return st;
    }
    if (position > set->param_capacity) return ZQC_BIND_BAD_NUMBER;
    st = fill_array(set, position - 1, c_type, rows, data, size, lengths);
    if (st != ZQC_OK) return st;
    if (position > set->param_count) set->param_count = position;
    return ZQC_OK;
}

int zqc_bindparamarraybyname(ZQCSParam* set, const char* name, int paramnum, int direction,
                             int c_type, int rows, char* data, int size, int* lengths) {
    if (name == nullptr) return ZQC_BAD_HANDLE;
    if (strlen(name) > ZQC_MAX_PARAM_NAME) return ZQC_BIND_BAD_VALUE;
    int st = check_array_call(set, paramnum, direction, rows);
    if (st != ZQC_OK) return st;
    if (direction == PD_RETURN) return ZQC_BIND_BAD_DIRECTION;
    const bool described = set->origin == PO_DESCRIBED && set->param_count > 0;
    if (set->param_count == 0 || set->value_rows == nullptr) {
        st = start_array(set, rows, paramnum);
        if (st != ZQC_OK) return st;
    }
    int e = -1;
    if (described) {
        e = described_entry(set, name);
        if (e < 0) return ZQC_BIND_NO_SUCH_NAME;
    } else {
        int bound = 0;
        for (int i = 0; i < set->param_count; ++i) {
            if (set->param_names != nullptr && set->param_names[i] != nullptr) {
                if (strcasecmp(set->param_names[i], name) == 0) return ZQC_BIND_NO_SUCH_NAME;
                bound = i + 1;
            }
        }
        e = bound;
    }
    if (e >= set->param_capacity) {
        out_print("params bind num %d beyanged given num %d \n", e + 1, set->param_capacity);
        return ZQC_BIND_BAD_NUMBER;
    }
    if (direction != PD_IN) return ZQC_OK;
    if (rows > 0 && !array_type_ok(c_type, true)) return refuse_type(set, c_type);
    if (!described && set->param_names == nullptr) {
        set->param_names = static_cast<char**>(calloc((size_t)set->param_capacity, sizeof(char*)));
        if (set->param_names == nullptr) return ZQC_NO_MEMORY;
    }
    st = fill_array(set, e, c_type, rows, data, size, lengths);
    if (st != ZQC_OK) return st;
    if (!described) {
        free(set->param_names[e]);
        set->param_names[e] = strdup(name);
        if (set->param_names[e] == nullptr) return ZQC_NO_MEMORY;
    }
    if (e + 1 > set->param_count) set->param_count = e + 1;
    return ZQC_OK;
}
