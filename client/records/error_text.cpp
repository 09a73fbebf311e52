/*
 * Replaces or copies out a connection's error text.
 */
#include "records/error_text.h"

#include <stdlib.h>
#include <string.h>

#include "records/conn_lock.h"

void conn_set_error_owned(Conn_Attrs* conn, char* text) {
    free(conn->Error_Text);
    conn->Error_Text = text;
}

void conn_set_error(Conn_Attrs* conn, const char* text) {
    // The copy is made before the old text is freed, so text may be the current Error_Text.
    conn_set_error_owned(conn, text ? strdup(text) : nullptr);
}

bool conn_copy_error(Conn_Attrs* conn, std::string* out) {
    Conn_Lock_Guard guard(conn);
    if (conn->Error_Text == nullptr) return false;
    *out = conn->Error_Text;
    return true;
}
