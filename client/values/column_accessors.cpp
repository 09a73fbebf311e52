// Column accessors: names, types and descriptions of a result's columns,
// on a Result or on a server-cursor reader's current batch.
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "records/result.h"
#include "exec/server_cursor.h"
#include "zqc_handles.h"

namespace {

// Longest name copied into a caller's buffer: the callers' buffers hold 128
// bytes, and the last one keeps their zero.
const size_t kNameCopyMax = 127;

// Columns count from 1: of three, column 3 is fields[2], while 0 and 4 give null. A null r is
// caught here too, so callers need no test of their own.
const FieldInfo* field_of(Result* r, int column) {
    if (r == nullptr || r->fields == nullptr || column < 1 || column > r->col_count)
        return nullptr;
    return &r->fields[column - 1];
}

const char* identifying_name(const FieldInfo* f) {
    if (f->alias_name != nullptr && f->alias_name[0] != '\0') return f->alias_name;
    return f->column_name;
}

// Writes no terminator: the text ends at zeros already in dst. A 200-byte name fills bytes 0 to
// 126 and leaves byte 127 untouched.
void copy_name(char* dst, const char* name) {
    if (dst == nullptr || name == nullptr) return;
    memcpy(dst, name, strnlen(name, kNameCopyMax));
}

// Only A to Z are folded, whatever the locale; bytes from 0x80 up must match exactly.
bool same_ascii_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
        // x equals y here, so a zero means both names ended together; "id" against "id2" has
        // already failed at 0 against '2'.
        if (x == 0) return true;
    }
}

}  // namespace

extern "C" {

// A null c_type is accepted, which makes the call a plain check that the column exists.
int ZQC_getResultcolType(void** handle, int column, int* c_type) {
    Result* r;
    if (!zqc_handle_rows(handle, &r)) return ZQC_BAD_HANDLE;
    const FieldInfo* f = field_of(r, column);
    if (f == nullptr) return ZQC_BAD_COLUMN;
    if (c_type != nullptr) *c_type = f->c_type;
    return ZQC_OK;
}

int ZQC_getResultcolmodi(void** handle, int column, int* modifier) {
    Result* r;
    if (!zqc_handle_rows(handle, &r)) return ZQC_BAD_HANDLE;
    const FieldInfo* f = field_of(r, column);
    if (f == nullptr) return ZQC_BAD_COLUMN;
    if (modifier != nullptr) *modifier = f->modifier;
    return ZQC_OK;
}

int ZQC_getResultcolname(void** handle, int column, char* buf) {
    Result* r;
    if (!zqc_handle_rows(handle, &r)) return ZQC_BAD_HANDLE;
    const FieldInfo* f = field_of(r, column);
    if (f == nullptr) return ZQC_ERR;
    copy_name(buf, identifying_name(f));
    return ZQC_OK;
}

// The first match wins: with columns a, B and b, asking for "b" gives 2. A column with an alias is
// not found by its underlying name. 0 means no match, while a bad handle has its own code.
int ZQC_getResultcolseq(void** handle, const char* name) {
    Result* r;
    if (!zqc_handle_rows(handle, &r)) return ZQC_BAD_HANDLE;
    if (r == nullptr || r->fields == nullptr || name == nullptr) return 0;
    for (int i = 0; i < r->col_count; ++i) {
        const char* id = identifying_name(&r->fields[i]);
        if (id != nullptr && same_ascii_nocase(id, name)) return i + 1;
    }
    return 0;
}

int ZQC_getResultColInfo(void** handle, int column, char* table, char* column_name,
                         char* alias, int* c_type, int* modifier, int* flags) {
    Result* r;
    if (!zqc_handle_rows(handle, &r)) return ZQC_BAD_HANDLE;
    const FieldInfo* f = field_of(r, column);
    if (f == nullptr) return ZQC_ERR;
    // Cleared only after the handle and column have passed, so a failed call leaves the buffers as
    // they were. Each buffer given needs the full 128 bytes, even for a short name.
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
