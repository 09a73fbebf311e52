// Entry points of zqc_error.h: the stored texts of connections, results,
// LOB buffers and readers, their split into code and message, and the
// attributes.
#include <limits.h>
#include <string.h>

#include <string>

#include "api/handle_check.h"
#include "base/error_item.h"
#include "exec/attributes.h"
#include "records/lob_buffer.h"
#include "zqc_error.h"

namespace {

// What a record holds as its stored text: a connection (copied under its
// lock), a result, a LOB buffer or a server-cursor reader.
enum Stored_Text { STORED_OTHER_KIND, STORED_NONE, STORED_TEXT };

// Sorts the record by its kind tag and turns the outcome into one of three answers, so that
// callers can tell a kind that carries no text from a record that has none at the moment. *out is
// assigned here only on the way to STORED_TEXT. The record must be non-null, because handle_kind
// reads its first bytes at once.
Stored_Text stored_text(void* rec, std::string* out) {
    const char* text;
    switch (handle_kind(rec)) {
    case ZQC_HK_CONNECTION:
        return conn_copy_error(static_cast<Conn_Attrs*>(rec), out) ? STORED_TEXT : STORED_NONE;
    case ZQC_HK_RESULT: text = static_cast<Result*>(rec)->Error_Text; break;
    case ZQC_HK_LOB: text = static_cast<ZelqaLob_*>(rec)->Error_Text; break;
    case ZQC_HK_CURSOR_READER: text = static_cast<Cursor_Reader*>(rec)->Error_Text; break;
    default: return STORED_OTHER_KIND;
    }
    if (text == nullptr) return STORED_NONE;
    *out = text;
    return STORED_TEXT;
}

// The text of a connection, result or LOB buffer; false when there is none
// or the record is of another kind (a server-cursor reader's text is
// handed out by the split only).
bool handed_text(void** handle, std::string* out) {
    // The mask leaves out KIND_READER, so a reader's handle yields null here even though
    // stored_text could answer for it.
    void* rec = handle_check(handle, KIND_CONNECTION | KIND_RESULT | KIND_LOB);
    return rec != nullptr && stored_text(rec, out) == STORED_TEXT;
}

// For records whose text is read without a lock. A null text means there is none and leaves *out
// as it was, while an empty string counts as a text and gives true.
bool copy_plain_text(const char* text, std::string* out) {
    if (text == nullptr) return false;
    *out = text;
    return true;
}

// The interface reports lengths as int, so a size above INT_MAX is reported as INT_MAX: 3000000000
// bytes become 2147483647 instead of wrapping to a negative number.
int clamp_len(size_t n) { return n > (size_t)INT_MAX ? INT_MAX : (int)n; }

// Copies without a terminator and sets the length.
int hand_out(const std::string& text, char* buffer, int* length) {
    // Without both pointers nothing is written, and the result is still 0. The return value
    // therefore never tells whether a text was delivered.
    if (buffer == nullptr || length == nullptr) return 0;
    int n = clamp_len(text.size());
    // The whole text is copied with no bound from the caller, so the buffer must have room for the
    // count that ZQC_GetErrorLen reports, plus one byte if the caller wants to add a terminator.
    memcpy(buffer, text.data(), (size_t)n);
    *length = n;
    return 0;
}

}  // namespace

extern "C" {

int ZQC_GetErrorLen(void** handle) {
    std::string text;
    if (!handed_text(handle, &text)) return 0;
    return clamp_len(text.size());
}

int ZQC_GetError(void** handle, char* buffer, int* length) {
    std::string text;
    if (!handed_text(handle, &text)) return 0;
    return hand_out(text, buffer, length);
}

// Takes the text through conn_copy_error into a local string, so the copy to the caller's buffer
// no longer reads the connection's own text.
int GetConError(Conn_Attrs** handle, char* buffer, int* length) {
    std::string text;
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || !conn_copy_error(conn, &text)) return 0;
    return hand_out(text, buffer, length);
}

int GetLobError(ZelqaLob_** handle, char* buffer, int* length) {
    std::string text;
    ZelqaLob_* lob = handle_check(handle, KIND_LOB);
    if (lob == nullptr || !copy_plain_text(lob->Error_Text, &text)) return 0;
    return hand_out(text, buffer, length);
}

int GetResError(Result** handle, char* buffer, int* length) {
    std::string text;
    Result* r = handle_check(handle, KIND_RESULT);
    if (r == nullptr || !copy_plain_text(r->Error_Text, &text)) return 0;
    return hand_out(text, buffer, length);
}

int ZQC_GetErrorText(void** handle, char* buffer, int size) {
    // Emptied before the first check, so that a buffer with room holds a valid string on every
    // path, including a bad handle or a missing text.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (handle == nullptr || *handle == nullptr) return ZQC_BAD_HANDLE;
    std::string text;
    if (!handed_text(handle, &text)) return 0;
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the terminator. With size 8 and a text of 10 bytes, 7 are copied,
        // buffer[7] becomes zero and the call returns 10; a result of size or more tells the
        // caller that the text was cut.
        size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
        memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return clamp_len(text.size());
}

int ZQC_GetErrorInfo(void** handle, char* code, char* message) {
    if (handle == nullptr || *handle == nullptr) return ZQC_BAD_HANDLE;
    std::string text;
    // Calls stored_text directly and not through handed_text, which lets readers in and keeps
    // "wrong kind" (0) apart from "no text" (ZQC_NO_MORE).
    switch (stored_text(*handle, &text)) {
    case STORED_OTHER_KIND: return 0;
    case STORED_NONE: return ZQC_NO_MORE;
    case STORED_TEXT: break;
    }
    Error_Item item;
    split_error_text(text.c_str(), text.size(), false, &item);
    // The code field is copied at its full fixed size whatever its content, so the caller's code
    // buffer must hold sizeof item.err_code bytes. The message buffer needs msg_len + 1.
    if (code != nullptr) memcpy(code, item.err_code, sizeof item.err_code);
    if (message != nullptr) {
        memcpy(message, item.msg, (size_t)item.msg_len);
        message[item.msg_len] = '\0';
    }
    return item.full_len > 0 ? 2 : 0;
}

int ZQC_GetErrorInfoOption(void) { return 0; }

int ZQC_GetAttr(void** handle, int code, void* value, int size, int* type, int* length) {
    void* rec = handle_check(handle, KIND_ANY);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    switch (handle_kind(rec)) {
    case ZQC_HK_CONNECTION: {
        Conn_Attrs* conn = static_cast<Conn_Attrs*>(rec);
        // Other attributes are read without a Conn_Command; just the version has to take its turn
        // among the connection's commands.
        if (code != ZQC_ATTR_SERVER_VERSION) return get_conn_attrs(conn, code, value, size, type, length);
        // The version is a command on the connection.
        Conn_Command cmd(conn);
        return get_conn_attrs(conn, code, value, size, type, length);
    }
    case ZQC_HK_RESULT:
        if (value == nullptr) return ZQC_BAD_HANDLE;
        return get_result_attr(static_cast<Result*>(rec), code, value, size, type, length);
    case ZQC_HK_CURSOR_READER:
        if (value == nullptr) return ZQC_BAD_HANDLE;
        return get_reader_attr(static_cast<Cursor_Reader*>(rec), code, value, size, type, length);
    case ZQC_HK_PARAMS:
    case ZQC_HK_LOB:
        return 0;
    // KIND_ANY lets through each tag from 0 to 31, so a tag without a case of its own still ends
    // up here.
    default:
        return ZQC_BAD_HANDLE;
    }
}

int ZQC_SetAttr(void** handle, int code, void* value, int size) {
    if (handle == nullptr || *handle == nullptr) return ZQC_BAD_HANDLE;
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(handle_check(handle, KIND_CONNECTION));
    if (conn == nullptr) return 0;
    // Negative results become ZQC_ERR and others become 0, so the finer status of set_conn_attrs
    // does not reach the caller.
    return set_conn_attrs(conn, code, value, size) < 0 ? ZQC_ERR : 0;
}

}  // extern "C"
