// Names go into command texts: anything but an identifier could change the
// command.
#include "exec/identifier.h"

#include <stdio.h>

#include "records/error_text.h"
#include "zqc_types.h"

bool zqc_is_identifier(const char* name, size_t max_len) {
    if (name == nullptr) return false;
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_';
        if (!ok || n >= max_len) return false;
    }
    return n > 0;
}

int zqc_check_name(Conn_Attrs* conn, const char* name, size_t max_len, const char* what) {
    if (zqc_is_identifier(name, max_len)) return 0;
    char text[120];
    snprintf(text, sizeof text, "[EC0110]Error a %s name is 1 to %zu letters, digits or '_' \n", what,
             max_len);
    set_conn_error(conn, text);
    return ZQC_BAD_HANDLE;
}
