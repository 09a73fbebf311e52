#include "records/error_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "records/conn_lock.h"
#include "records/lob_buffer.h"
#include "records/result.h"
#include "exec/server_cursor.h"

void set_conn_error_owned(Conn_Attrs* conn, char* text) {
    free(conn->Error_Text);
    conn->Error_Text = text;
}

void set_conn_error(Conn_Attrs* conn, const char* text) {
    set_conn_error_owned(conn, text ? strdup(text) : nullptr);
}

bool zqc_copy_conn_error(Conn_Attrs* conn, std::string* out) {
    Conn_Lock_Guard guard(conn);
    if (conn->Error_Text == nullptr) return false;
    *out = conn->Error_Text;
    return true;
}

Stored_Text zqc_stored_text(void* rec, std::string* out) {
    const char* text;
    switch (*static_cast<int32_t*>(rec)) {
    case ZQC_HK_CONNECTION:
        return zqc_copy_conn_error(static_cast<Conn_Attrs*>(rec), out) ? STORED_TEXT : STORED_NONE;
    case ZQC_HK_RESULT:
        text = static_cast<Result*>(rec)->Error_Text;
        break;
    case ZQC_HK_LOB:
        text = static_cast<ZelqaLob_*>(rec)->Error_Text;
        break;
    case ZQC_HK_CURSOR_READER:
        text = static_cast<Cursor_Reader*>(rec)->Error_Text;
        break;
    default:
        return STORED_OTHER_KIND;
    }
    if (text == nullptr) return STORED_NONE;
    *out = text;
    return STORED_TEXT;
}
