// Releasing and resetting handles of every kind, and the getters that
// report a result's shape.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "records/conn_release.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "records/result.h"
#include "exec/server_cursor.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_handles.h"

namespace {

int32_t kind_of(void* record) {
    int32_t kind;
    memcpy(&kind, record, sizeof kind);
    return kind;
}

// The Result whose shape a getter reports. NULL for other kinds and for a
// reader without a batch.
Result* shape_of(void** handle) {
    Result* r;
    zqc_handle_rows(handle, &r);
    return r;
}

}  // namespace

extern "C" {

void ZQC_Drop(void** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    switch (kind_of(*handle)) {
    case ZQC_HK_CONNECTION:
        ZQC_CloseConn(reinterpret_cast<Conn_Attrs**>(handle));
        return;
    case ZQC_HK_PARAMS: {
        ZQCSParam* set = static_cast<ZQCSParam*>(*handle);
        // A set the library made belongs to its connection.
        if (set->origin != PO_CALLER) return;
        zqc_params_free_record(set);
        *handle = nullptr;
        return;
    }
    case ZQC_HK_RESULT:
        // The handle holds the head of what is left of a reply's results,
        // so everything after it is the caller's too.
        free_result_chain(static_cast<Result*>(*handle));
        *handle = nullptr;
        return;
    case ZQC_HK_LOB:
        zqc_lob_free(static_cast<ZelqaLob_*>(*handle));
        *handle = nullptr;
        return;
    case ZQC_HK_CURSOR_READER:
        // A refused CLOSE keeps the reader, its text in the reader.
        ZQC_FreeRowset(handle);
        return;
    default:
        return;
    }
}

int ZQC_FreeRowset_Local(void** handle) {
    if (handle == nullptr || *handle == nullptr) return ZQC_BAD_HANDLE;
    const int32_t kind = kind_of(*handle);
    if (kind == ZQC_HK_RESULT) {
        free_result_chain(static_cast<Result*>(*handle));
    } else if (kind == ZQC_HK_CURSOR_READER) {
        // The owner may be gone: nothing of it is touched.
        zqc_free_reader(static_cast<Cursor_Reader*>(*handle));
    } else {
        return ZQC_BAD_HANDLE;
    }
    *handle = nullptr;
    return ZQC_OK;
}

int ZQC_Reset(void** handle) {
    if (handle == nullptr || *handle == nullptr) return ZQC_BAD_HANDLE;
    switch (kind_of(*handle)) {
    case ZQC_HK_CONNECTION: {
        Conn_Attrs* conn = static_cast<Conn_Attrs*>(*handle);
        zqc_drop_bound_params(conn);
        zqc_release_prepared_desc(conn);
        return ZQC_OK;
    }
    case ZQC_HK_PARAMS: {
        // Everything goes, OUT entries too: they point into caller buffers
        // that may no longer exist when the set is used again.
        ZQCSParam* set = static_cast<ZQCSParam*>(*handle);
        zqc_free_re_outparams(set);
        set->array_rows = 0;
        return ZQC_OK;
    }
    case ZQC_HK_LOB:
        zqc_lob_empty(static_cast<ZelqaLob_*>(*handle));
        return ZQC_OK;
    default:
        return ZQC_OK;
    }
}

void ZQC_FreePtr(void** p) {
    if (p == nullptr || *p == nullptr) return;
    free(*p);
    *p = nullptr;
}

int ZQC_getResultColumnsnum(void** handle, int* ncols) {
    Result* r = shape_of(handle);
    if (r == nullptr) return ZQC_BAD_HANDLE;
    if (ncols != nullptr) *ncols = r->col_count;
    return ZQC_OK;
}

int ZQC_getResultRecordnum(void** handle, int* nrows) {
    Result* r = shape_of(handle);
    if (r == nullptr) return ZQC_BAD_HANDLE;
    if (nrows != nullptr) *nrows = (int)r->row_count;
    return ZQC_OK;
}

int ZQC_getResultRet(void** handle, int* kind, int* ncols, int* nrows, int* affected,
                     char* rowid) {
    Result* r = shape_of(handle);
    if (r == nullptr) return ZQC_BAD_HANDLE;
    if (kind != nullptr) *kind = r->result_kind;
    switch (r->result_kind) {
    case ZQC_RK_INSERT_ID:
        if (rowid != nullptr) {
            // Always terminated, whatever the caller's buffer held.
            memset(rowid, 0, 32);
            memcpy(rowid, r->insert_id, strnlen(r->insert_id, 31));
        }
        if (affected != nullptr) *affected = r->affected;
        break;
    case ZQC_RK_UPDATE_COUNT:
    case ZQC_RK_DELETE_COUNT:
        if (affected != nullptr) *affected = r->affected;
        break;
    case ZQC_RK_ROWS:
        if (ncols != nullptr) *ncols = r->col_count;
        if (nrows != nullptr) *nrows = (int)r->row_count;
        break;
    default:
        break;
    }
    return ZQC_OK;
}

}  // extern "C"
