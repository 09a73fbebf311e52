// Names go into command texts: anything but an identifier could change the
// command.
#include "exec/identifier.h"

#include "base/error_codes.h"
#include "records/error_text.h"
#include "zqc_types.h"

bool identifier_valid(const char* name, size_t max_len) {
    if (name == nullptr) return false;
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        // Spelled-out ranges do not depend on the locale, and bytes outside ASCII are refused.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_';
        // n counts the characters already accepted: with max_len 3, a fourth one arrives at n = 3
        // and fails.
        if (!ok || n >= max_len) return false;
    }
    return n > 0;
}

// Callers can return a nonzero result directly, as the refusal text is already stored.
int identifier_check(Conn_Attrs* conn, const char* name, size_t max_len, const char* what) {
    if (identifier_valid(name, max_len)) return 0;
    conn_set_error_owned(conn, error_format(EC_BAD_NAME, what, max_len));
    return error_status(EC_BAD_NAME);
}
