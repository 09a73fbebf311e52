// Names go into command texts: anything but an identifier could change the
// command.
#include "exec/identifier.h"

#include "base/error_codes.h"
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
    set_conn_error_owned(conn, error_format(EC_BAD_NAME, what, max_len));
    return error_status(EC_BAD_NAME);
}
