// Splitting a stored text into its bracketed code and its message.
#include "base/error_item.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char kCommonCode[] = "EC0100";
const char kCommon[] = "common error\n";
const char kCutTail[] = " extern please call Option\n";

const size_t kWholeMessageMax = 254;
const size_t kCutKeep = 200;
const size_t kPlainTextMax = 242;

}  // namespace

void split_error_text(const char* text, size_t n, bool keep_full, Error_Item* item) {
    memset(item, 0, sizeof *item);
    const char* msg;
    size_t msg_n;
    if (n > 0 && text[0] == '[') {
        // A five-character code when ']' closes it at index 6, else six
        // characters, whatever they are. A text may end anywhere (server
        // texts are stored as they came): bound every index by its length.
        size_t code_n = 6, start = 8;
        if (n > 6 && text[6] == ']') {
            code_n = 5;
            start = 7;
        }
        size_t have = n - 1;
        memcpy(item->err_code, text + 1, code_n < have ? code_n : have);
        if (start > n) start = n;
        msg = text + start;
        msg_n = n - start;
        if (msg_n <= kWholeMessageMax) {
            memcpy(item->msg, msg, msg_n);
            item->msg_len = (int32_t)msg_n;
        } else {
            memcpy(item->msg, msg, kCutKeep);
            memcpy(item->msg + kCutKeep, kCutTail, sizeof kCutTail - 1);
            item->msg_len = (int32_t)(kCutKeep + sizeof kCutTail - 1);
            item->full_len = (int32_t)msg_n;
        }
    } else {
        memcpy(item->err_code, kCommonCode, sizeof kCommonCode - 1);
        memcpy(item->msg, kCommon, sizeof kCommon - 1);
        size_t len = sizeof kCommon - 1;
        msg = text;
        msg_n = n;
        if (n > kPlainTextMax) {
            item->full_len = (int32_t)n;
        } else {
            memcpy(item->msg + len, text, n);
            len += n;
        }
        item->msg_len = (int32_t)len;
    }
    if (item->full_len > 0 && keep_full) item->full_text = strndup(msg, msg_n);
}

Error_Item* getErrorItem(const char* text) {
    if (text == nullptr) return nullptr;
    Error_Item* item = static_cast<Error_Item*>(malloc(sizeof(Error_Item)));
    if (item == nullptr) return nullptr;
    split_error_text(text, strlen(text), true, item);
    return item;
}

void free_Error_Item(Error_Item* item) {
    if (item == nullptr) return;
    free(item->full_text);
    free(item);
}
