// Handing out the texts stored in connections, results and LOB buffers.
#include <limits.h>
#include <string.h>

#include <string>

#include "records/error_text.h"
#include "records/lob_buffer.h"
#include "records/result.h"
#include "zqc_error.h"

namespace {

bool copy_plain_text(const char* text, std::string* out) {
    if (text == nullptr) return false;
    *out = text;
    return true;
}

// The text of a connection, result or LOB buffer; false when there is none
// or the record is of another kind (a server-cursor reader's text is
// handed out by the split only).
bool stored_text(void** handle, std::string* out) {
    if (handle == nullptr || *handle == nullptr) return false;
    if (*static_cast<int32_t*>(*handle) == ZQC_HK_CURSOR_READER) return false;
    return zqc_stored_text(*handle, out) == STORED_TEXT;
}

int clamp_len(size_t n) { return n > (size_t)INT_MAX ? INT_MAX : (int)n; }

// Copies without a terminator and sets the length.
int hand_out(const std::string& text, char* buffer, int* length) {
    if (buffer == nullptr || length == nullptr) return 0;
    int n = clamp_len(text.size());
    memcpy(buffer, text.data(), (size_t)n);
    *length = n;
    return 0;
}

}  // namespace

extern "C" {

int ZQC_GetErrorLen(void** handle) {
    std::string text;
    if (!stored_text(handle, &text)) return 0;
    return clamp_len(text.size());
}

int ZQC_GetError(void** handle, char* buffer, int* length) {
    std::string text;
    if (!stored_text(handle, &text)) return 0;
    return hand_out(text, buffer, length);
}

int GetConError(Conn_Attrs** handle, char* buffer, int* length) {
    std::string text;
    if (handle == nullptr || *handle == nullptr || !zqc_copy_conn_error(*handle, &text)) return 0;
    return hand_out(text, buffer, length);
}

int GetLobError(ZelqaLob_** handle, char* buffer, int* length) {
    std::string text;
    if (handle == nullptr || *handle == nullptr || !copy_plain_text((*handle)->Error_Text, &text))
        return 0;
    return hand_out(text, buffer, length);
}

int GetResError(Result** handle, char* buffer, int* length) {
    std::string text;
    if (handle == nullptr || *handle == nullptr || !copy_plain_text((*handle)->Error_Text, &text))
        return 0;
    return hand_out(text, buffer, length);
}

int ZQC_GetErrorText(void** handle, char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (handle == nullptr || *handle == nullptr) return ZQC_BAD_HANDLE;
    std::string text;
    if (!stored_text(handle, &text)) return 0;
    if (buffer != nullptr && size > 0) {
        size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
        memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return clamp_len(text.size());
}

}  // extern "C"
