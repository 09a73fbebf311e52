#include "error_text.h"

#include <stdlib.h>
#include <string.h>

void set_conn_error_owned(Conn_Attrs* conn, char* text) {
    free(conn->Error_Text);
    conn->Error_Text = text;
}

void set_conn_error(Conn_Attrs* conn, const char* text) {
    set_conn_error_owned(conn, text ? strdup(text) : nullptr);
}
