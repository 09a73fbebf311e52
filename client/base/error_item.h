// A stored text split into its bracketed code and its message.
#ifndef ZQC_ERROR_ITEM_H
#define ZQC_ERROR_ITEM_H

#include <stddef.h>
#include <stdint.h>

enum { ERROR_ITEM_MSG_MAX = 256 };

struct Error_Item {
    int32_t msg_len;
    char err_code[7];                     // five or six characters, zero-filled
    char msg[ERROR_ITEM_MSG_MAX + 1];     // terminated
    int32_t full_len;                     // > 0: msg was cut from a longer message
    char* full_text;                      // the uncut message when cut (owned)
};

// Fills item from text (n bytes). The uncut message is copied into
// full_text only when keep_full is set; full_len tells of a cut either way.
// Every index is bounded by the text's length: a short text gives a short
// code and an empty message.
void split_error_text(const char* text, size_t n, bool keep_full, Error_Item* item);

// A new item for text (NULL for a NULL text or without memory); release it
// with free_Error_Item.
Error_Item* getErrorItem(const char* text);
void free_Error_Item(Error_Item* item);

#endif
