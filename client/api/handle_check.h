// The one check every entry point makes of the handle it is given: the
// address of the caller's handle variable, which holds a record whose first
// field is its Handle_Kind, or NULL.
#ifndef ZQC_HANDLE_CHECK_H
#define ZQC_HANDLE_CHECK_H

#include <stdint.h>
#include <string.h>

#include "records/conn_attrs.h"
#include "records/conn_lock.h"
#include "records/cursor_reader.h"
#include "records/error_text.h"
#include "records/result.h"
#include "zqc_types.h"

// Kinds a call accepts, or-ed together.
enum Kind_Mask : unsigned {
    KIND_CONNECTION = 1u << ZQC_HK_CONNECTION,
    KIND_PARAMS = 1u << ZQC_HK_PARAMS,
    KIND_RESULT = 1u << ZQC_HK_RESULT,
    KIND_LOB = 1u << ZQC_HK_LOB,
    KIND_READER = 1u << ZQC_HK_CURSOR_READER,
    KIND_ROWS = KIND_RESULT | KIND_READER,
    KIND_ANY = ~0u
};

// The kind of a record.
inline int32_t handle_kind(const void* record) {
    int32_t kind;
    memcpy(&kind, record, sizeof kind);
    return kind;
}

// The record the handle variable holds, when the address and the variable
// are set and the record is of one of the kinds; NULL otherwise.
inline void* handle_check(void* const* handle, unsigned kinds) {
    if (handle == nullptr || *handle == nullptr) return nullptr;
    const int32_t kind = handle_kind(*handle);
    if (kind < 0 || kind > 31 || (kinds & (1u << kind)) == 0) return nullptr;
    return *handle;
}

// The same for a typed handle variable.
template <typename T>
inline T* handle_check(T* const* handle, unsigned kinds) {
    return static_cast<T*>(handle_check(reinterpret_cast<void* const*>(handle), kinds));
}

// The Result whose rows and columns a handle of KIND_ROWS shows: a Result,
// or a reader's current batch (NULL when it has none).
inline Result* handle_rows(void* record) {
    if (handle_kind(record) == ZQC_HK_CURSOR_READER) return static_cast<Cursor_Reader*>(record)->batch;
    return static_cast<Result*>(record);
}

#endif
