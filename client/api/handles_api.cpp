// Entry points of zqc_handles.h: releasing and resetting handles of any
// kind, the result getters and the column accessors.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "api/handle_check.h"
#include "records/conn_release.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "values/columns.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_handles.h"

namespace {

// Longest name copied into a caller's buffer: the callers' buffers hold 128
// bytes, and the last one keeps their zero.
const size_t kNameCopyMax = 127;

void copy_name(char* dst, const char* name) {
    if (dst == nullptr || name == nullptr) return;
    memcpy(dst, name, strnlen(name, kNameCopyMax));
}

// The Result whose shape a getter reports: NULL for another kind and for a
// reader without a batch.
Result* shape_of(void** handle) {
    void* rec = handle_check(handle, KIND_ROWS);
    return rec != nullptr ? handle_rows(rec) : nullptr;
}

// A column of a Result or of a reader's current batch: -3 for another kind,
// the answer for a column out of range otherwise (*f NULL).
int column_lookup(void** handle, int column, int out_of_range, const FieldInfo** f) {
    void* rec = handle_check(handle, KIND_ROWS);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    *f = column_of(handle_rows(rec), column);
    return *f != nullptr ? ZQC_OK : out_of_range;
}

}  // namespace

extern "C" {

void ZQC_Drop(void** handle) {
    void* rec = handle_check(handle, KIND_ANY);
    if (rec == nullptr) return;
    switch (handle_kind(rec)) {
    case ZQC_HK_CONNECTION:
        ZQC_CloseConn(reinterpret_cast<Conn_Attrs**>(handle));
        return;
    case ZQC_HK_PARAMS: {
        ZQCSParam* set = static_cast<ZQCSParam*>(rec);
        // A set the library made belongs to its connection.
        if (set->origin != PO_CALLER) return;
        params_free_record(set);
        *handle = nullptr;
        return;
    }
    case ZQC_HK_RESULT:
        // The handle holds the head of what is left of a reply's results,
        // so everything after it is the caller's too.
        free_result_chain(static_cast<Result*>(rec));
        *handle = nullptr;
        return;
    case ZQC_HK_LOB:
        lob_free(static_cast<ZelqaLob_*>(rec));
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
    void* rec = handle_check(handle, KIND_ROWS);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    if (handle_kind(rec) == ZQC_HK_RESULT) free_result_chain(static_cast<Result*>(rec));
    // The owner may be gone: nothing of it is touched.
    else reader_free(static_cast<Cursor_Reader*>(rec));
    *handle = nullptr;
    return ZQC_OK;
}

int ZQC_Reset(void** handle) {
    void* rec = handle_check(handle, KIND_ANY);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    switch (handle_kind(rec)) {
    case ZQC_HK_CONNECTION: conn_reset(static_cast<Conn_Attrs*>(rec)); break;
    case ZQC_HK_PARAMS: params_reset(static_cast<ZQCSParam*>(rec)); break;
    case ZQC_HK_LOB: lob_empty(static_cast<ZelqaLob_*>(rec)); break;
    default: break;
    }
    return ZQC_OK;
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

int ZQC_getResultcolType(void** handle, int column, int* c_type) {
    const FieldInfo* f;
    const int st = column_lookup(handle, column, ZQC_BAD_COLUMN, &f);
    if (st != ZQC_OK) return st;
    if (c_type != nullptr) *c_type = f->c_type;
    return ZQC_OK;
}

int ZQC_getResultcolmodi(void** handle, int column, int* modifier) {
    const FieldInfo* f;
    const int st = column_lookup(handle, column, ZQC_BAD_COLUMN, &f);
    if (st != ZQC_OK) return st;
    if (modifier != nullptr) *modifier = f->modifier;
    return ZQC_OK;
}

int ZQC_getResultcolname(void** handle, int column, char* buf) {
    const FieldInfo* f;
    const int st = column_lookup(handle, column, ZQC_ERR, &f);
    if (st != ZQC_OK) return st;
    copy_name(buf, identifying_name(f));
    return ZQC_OK;
}

int ZQC_getResultcolname2(void** handle, int column, char* buf, int buf_size, int* name_len) {
    if (buf_size < 0 || (buf == nullptr && buf_size > 0)) return ZQC_BAD_HANDLE;
    // A handle of another kind gives ZQC_BAD_HANDLE here too.
    const FieldInfo* f;
    const int st = column_lookup(handle, column, ZQC_ERR, &f);
    if (st != ZQC_OK) return st;
    const char* name = identifying_name(f);
    const size_t len = name != nullptr ? strlen(name) : 0;
    if (name_len != nullptr) *name_len = len > (size_t)INT32_MAX ? INT32_MAX : (int)len;
    // No room even for the terminator: a request for the length alone.
    if (buf_size == 0) return ZQC_TRUNCATED;
    const size_t room = (size_t)buf_size - 1;
    const size_t n = len < room ? len : room;
    if (n > 0) memcpy(buf, name, n);
    buf[n] = '\0';
    return n == len ? ZQC_OK : ZQC_TRUNCATED;
}

int ZQC_getResultcolseq(void** handle, const char* name) {
    void* rec = handle_check(handle, KIND_ROWS);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    return column_number(handle_rows(rec), name);
}

int ZQC_getResultColInfo(void** handle, int column, char* table, char* column_name,
                         char* alias, int* c_type, int* modifier, int* flags) {
    const FieldInfo* f;
    const int st = column_lookup(handle, column, ZQC_ERR, &f);
    if (st != ZQC_OK) return st;
    for (char* b : {table, column_name, alias})
        if (b != nullptr) memset(b, 0, kNameCopyMax + 1);
    copy_name(table, f->table_name);
    copy_name(column_name, f->column_name);
    copy_name(alias, f->alias_name);
    if (c_type != nullptr) *c_type = f->c_type;
    if (modifier != nullptr) *modifier = f->modifier;
    if (flags != nullptr) *flags = f->flags;
    return ZQC_OK;
}

}  // extern "C"
