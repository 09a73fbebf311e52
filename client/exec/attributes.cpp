// Attributes of connections, results and server-cursor readers.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/error_codes.h"
#include "exec/attributes.h"
#include "exec/server_version.h"
#include "records/cursor_reader.h"
#include "records/error_text.h"
#include "records/ips_attrs.h"
#include "records/result.h"
#include "zqc_error.h"

namespace {

// The caller's output arguments bundled for the helpers below. type and length may be NULL; value
// must be writable for size bytes.
struct Attr_Out {
    void* value;
    int size;
    int* type;
    int* length;
};

// The put helpers call this before they check the size, so a caller whose buffer was too small
// still learns the type and the full length.
void report(const Attr_Out& out, int type, int length) {
    if (out.type) *out.type = type;
    if (out.length) *out.length = length;
}

// A text without terminator, cut to the caller's size.
int put_text(const Attr_Out& out, const char* text, size_t n) {
    int len = n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
    report(out, ZQC_ATTR_TEXT, len);
    // A negative size counts as no room, which keeps the cast to size_t below from turning it into
    // a huge copy.
    int room = out.size > 0 ? out.size : 0;
    if (len <= room) {
        memcpy(out.value, text, (size_t)len);
        return 0;
    }
    // With a 9-byte text and size 4, four bytes are copied, length says 9 and the status is
    // ZQC_TRUNCATED.
    memcpy(out.value, text, (size_t)room);
    return ZQC_TRUNCATED;
}

// A fixed-size text field of the record.
int put_field(const Attr_Out& out, const char* field, size_t field_size) {
    // strnlen stops at the end of the field, so a field filled to its last byte without a
    // terminator is not read past.
    return put_text(out, field, strnlen(field, field_size));
}

// A number is written whole or not at all.
int put_number(const Attr_Out& out, const void* v, int width, int type) {
    report(out, type, width);
    if (out.size < width) return ZQC_TRUNCATED;
    memcpy(out.value, v, (size_t)width);
    return 0;
}

int put_i32(const Attr_Out& out, int32_t v) { return put_number(out, &v, 4, ZQC_ATTR_INT32); }
int put_i64(const Attr_Out& out, int64_t v) { return put_number(out, &v, 8, ZQC_ATTR_INT64); }

// "<count>:" and the addresses joined by ',', at whatever length they have.
std::string address_list_text(const Ips_Artrs* list) {
    // Two addresses a and b give "2:a,b". A NULL entry keeps its comma, as in "3:a,,c", and a
    // missing array leaves just the count and the colon.
    std::string s = std::to_string(list->addr_count) + ":";
    for (int32_t i = 0; i < list->addr_count && list->addrs; ++i) {
        if (i > 0) s += ',';
        if (list->addrs[i]) s += list->addrs[i];
    }
    return s;
}

// Asks the server through server_version_query, unlike the other attributes, which come from the
// record or are constants.
int server_version_attr(Conn_Attrs* conn, const Attr_Out& out) {
    std::string version;
    int status = server_version_query(conn, &version);
    if (version.empty()) {
        // Nothing came: no stale or unterminated bytes for the caller.
        if (out.size > 0) memset(out.value, 0, (size_t)out.size);
        report(out, ZQC_ATTR_TEXT, 0);
        return status;
    }
    int put = put_text(out, version.data(), version.size());
    // A truncated copy outranks the query's status; otherwise that status is returned even though
    // a text was delivered.
    return put != 0 ? put : status;
}

// Result codes shared by results and readers; false for an unknown code.
bool result_attr(const Result* r, int code, const Attr_Out& out, int* status) {
    switch (code) {
    case ZQC_ATTR_COLUMNS: *status = put_i32(out, r->col_count); return true;
    // The row count is the one 64-bit value here: it needs 8 bytes of room, the other codes 4.
    case ZQC_ATTR_ROWS: *status = put_i64(out, r->row_count); return true;
    case ZQC_ATTR_AFFECTED: *status = put_i32(out, r->affected); return true;
    case ZQC_ATTR_RESULT_KIND: *status = put_i32(out, r->result_kind); return true;
    default: return false;
    }
}

}  // namespace

// Tries the shared codes first, then the two a plain result answers itself. An unknown code leaves
// its text in the result, replacing the earlier one.
int get_result_attr(Result* r, int code, void* value, int size, int* type, int* length) {
    const Attr_Out out = {value, size, type, length};
    int status;
    if (result_attr(r, code, out, &status)) return status;
    if (code == ZQC_ATTR_HANDLE_KIND) return put_i32(out, ZQC_HK_RESULT);
    if (code == ZQC_ATTR_NEXT_RESULT) return put_i32(out, r->next_result != nullptr ? 1 : 0);
    free(r->Error_Text);
    r->Error_Text = strdup(error_text(EC_RESULT_ATTR));
    return ZQC_BAD_HANDLE;
}

// Answers from the current batch, so the values change when the reader moves to another one.
// Without a batch there is also no record to hold an error text.
int get_reader_attr(Cursor_Reader* rd, int code, void* value, int size, int* type, int* length) {
    const Attr_Out out = {value, size, type, length};
    Result* r = rd->batch;
    if (r == nullptr) return ZQC_BAD_HANDLE;
    int status;
    if (result_attr(r, code, out, &status)) return status;
    // Names the reader's own kind, not that of the batch; this is why result_attr leaves the code
    // to its callers.
    if (code == ZQC_ATTR_HANDLE_KIND) return put_i32(out, ZQC_HK_CURSOR_READER);
    free(r->Error_Text);
    r->Error_Text = strdup(error_text(EC_READER_ATTR));
    return ZQC_BAD_HANDLE;
}


int get_conn_attrs(Conn_Attrs* conn, int code, void* value, int size, int* type, int* length) {
    if (conn == nullptr || value == nullptr) return ZQC_BAD_HANDLE;
    const Attr_Out out = {value, size, type, length};
    switch (code) {
    case ZQC_ATTR_SERVER_VERSION: return server_version_attr(conn, out);
    case ZQC_ATTR_DATABASE: return put_field(out, conn->database, sizeof conn->database);
    case ZQC_ATTR_CONSTANT_2: return put_i32(out, 2);
    case ZQC_ATTR_ENCODING: return put_text(out, "UTF-8", 5);
    case ZQC_ATTR_CHAR_SET: return put_field(out, conn->char_set, sizeof conn->char_set);
    case ZQC_ATTR_USE_SSL: return put_i32(out, conn->use_ssl);
    case ZQC_ATTR_ADDRESS_LIST: {
        // A connection without an address list gets the status alone; no error text is set.
        if (conn->ips == nullptr) return ZQC_BAD_HANDLE;
        std::string s = address_list_text(conn->ips);
        return put_text(out, s.data(), s.size());
    }
    case ZQC_ATTR_TIME_ZONE: return put_text(out, "GTM+8", 5);
    case ZQC_ATTR_LOB_RET: return put_i32(out, conn->lob_ret);
    case ZQC_ATTR_AUTO_COMMIT_OFF: return put_i32(out, conn->auto_commit_off);
    case ZQC_ATTR_SRVCURSOR_OFF: return put_i32(out, conn->srvcursor_off);
    default:
        conn_set_error(conn, error_text(EC_CONN_ATTR_GET));
        return ZQC_BAD_HANDLE;
    }
}

int set_conn_attrs(Conn_Attrs* conn, int code, void* value, int /*size*/) {
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    switch (code) {
    case ZQC_ATTR_AUTO_COMMIT_OFF: {
        if (value == nullptr) return ZQC_BAD_HANDLE;
        const char* v = static_cast<const char*>(value);
        // Any other text, "1" included, switches the flag to 0. The value must be a terminated
        // string, since the size argument is not used.
        conn->auto_commit_off = strcasecmp(v, "ON") == 0 || strcasecmp(v, "TRUE") == 0 ? 1 : 0;
        return 0;
    }
    case ZQC_ATTR_SRVCURSOR_OFF: {
        if (value == nullptr) return ZQC_BAD_HANDLE;
        int32_t v;
        // Copying the bytes lets the caller's value be unaligned; it must hold four bytes, and the
        // number is stored as given.
        memcpy(&v, value, sizeof v);
        conn->srvcursor_off = v;
        return 0;
    }
    default:
        conn_set_error(conn, error_text(EC_CONN_ATTR_SET));
        return ZQC_BAD_HANDLE;
    }
}
