// The login: the login text, its plain exchange (or the enciphered one's
// entry) and the server's answer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/error_codes.h"
#include "base/message_kind.h"
#include "records/conn_record.h"
#include "records/error_text.h"
#include "session/connection.h"
#include "session/enciphered_login.h"
#include "wire/transport.h"

namespace {

// The plain text goes out in one piece of at most 511 bytes; the
// enciphered one must fit sixteen RSA blocks (ZQC_SSL_TEXT_MAX: the key
// block, then 14 full groups of 30 characters and one of 29 with its
// terminator).
const size_t kPlainMax = 511;

// The login text, built in an area that is wiped when it goes: it holds
// the password. A text that would not fit is refused whole, never cut
// (a cut would silently drop auto_commit or the version).
struct Login_Text {
    char area[1024];
    size_t len = 0;
    bool overflow = false;

    Login_Text() { memset(area, 0, sizeof area); }
    ~Login_Text() { explicit_bzero(area, sizeof area); }
    Login_Text(const Login_Text&) = delete;
    Login_Text& operator=(const Login_Text&) = delete;

    void add(const char* s) {
        size_t n = strlen(s);
        if (overflow || len + n >= sizeof area) {
            overflow = true;
            return;
        }
        memcpy(area + len, s, n);
        len += n;
        area[len] = '\0';
    }
    void quoted(const char* head, const char* value) {
        add(head);
        add(value);
        add("'");
    }
};

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Values go into the text unescaped, so none may end its item early or
// start another: the database name is unquoted (no blank, quote, '=' or
// control character), the others are quoted (no quote or control
// character, and no trailing backslash that an escaping server would read
// as an escaped closing quote).
bool database_ok(const char* s) {
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == ' ' || c == '\'' || c == '=' || is_control(c)) return false;
    }
    return true;
}

bool quoted_ok(const char* s) {
    size_t n = strlen(s);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == '\'' || is_control(c)) return false;
    }
    return n == 0 || s[n - 1] != '\\';
}

bool values_ok(const Conn_Attrs* c) {
    return database_ok(c->database) && quoted_ok(c->user) && quoted_ok(c->password) &&
           quoted_ok(c->char_set) && quoted_ok(c->iso_level) && quoted_ok(c->current_schema) &&
           quoted_ok(c->compatible_mode) && quoted_ok(c->keyword_filter);
}

void build_login_text(const Conn_Attrs* c, bool enciphered, Login_Text* t) {
    t->add("login database = ");
    t->add(c->database);
    t->add(" user='");
    t->add(c->user);
    t->quoted("' password='", c->password);
    if (enciphered || c->char_set[0]) t->quoted(" char_set = '", c->char_set);
    if (enciphered || c->iso_level[0]) t->quoted(" iso_level = '", c->iso_level);
    if (c->current_schema[0]) t->quoted(" current_schema = '", c->current_schema);
    if (c->compatible_mode[0]) t->quoted(" compatible_mode = '", c->compatible_mode);
    if (c->keyword_filter[0]) t->quoted(" keyword_filter='", c->keyword_filter);
    if (enciphered ? c->lock_timeout > 0 : c->lock_timeout != 0) {
        char num[32];
        snprintf(num, sizeof num, " lock_timeout = %d", c->lock_timeout);
        t->add(num);
    }
    t->add(c->auto_commit_off == 1 ? " auto_commit = 'off'" : " auto_commit = 'on'");
    if (c->return_cursor_id_off != 1) t->add(" return_cursor_id  = 'on'");
    if (c->lob_ret != 0) t->add(enciphered ? " lob_ret=descriptor" : " lob_ret  =descriptor");
    t->quoted(" version = '", login_version_text(c->login_version));
}

bool fail(Conn_Attrs* conn, Error_Code code) {
    conn_set_error(conn, error_text(code));
    conn_close_socket(conn);
    free_turing_states(conn);
    return false;
}

// Reads the answer (through the keystream when enciphered): 'K', or 'N'
// and five bytes ending with 'K'. Anything else is a refusal whose text
// the server sends after it.
bool read_answer(Conn_Attrs* conn, bool enciphered, std::string* detail) {
    unsigned char answer = 0;
    if (!rh_recv(conn, &answer, 1)) {
        if (!enciphered) return fail(conn, EC_NO_ANSWER);
        // Nothing arrived: a refused login; there is no text to wait for.
        *detail = "no answer from the server";
        return fail(conn, EC_REFUSED);
    }
    bool readable = true;
    if (answer == LOGIN_OK) {
        conn->login_version = LOGIN_V201;
        return true;
    }
    if (answer == LOGIN_NOTICE) {
        conn->login_version = LOGIN_V301;
        unsigned char more[5];
        if (rh_recv(conn, more, 5)) {
            if (more[4] == LOGIN_OK) return true;
        } else {
            readable = false;
        }
    }
    if (readable) {
        char* reason = nullptr;
        if (rh_recv_str(conn, &reason) == 0 && reason != nullptr) {
            *detail = reason;
        }
        free(reason);
    }
    return fail(conn, EC_REFUSED);
}

}  // namespace

bool Login_database_detail(Conn_Attrs* conn, std::string* detail) {
    detail->clear();
    const bool enciphered = conn->use_ssl != 0;
    // Refused before anything is sent: the server sees a connect and a reset.
    if (!values_ok(conn)) {
        *detail = "a login value holds a character the login text cannot carry";
        return fail(conn, EC_REFUSED);
    }
    Login_Text text;
    build_login_text(conn, enciphered, &text);
    if (text.overflow || text.len > (enciphered ? (size_t)ZQC_SSL_TEXT_MAX : kPlainMax)) {
        *detail = "the login text is too long";
        return fail(conn, EC_REFUSED);
    }

    if (enciphered) {
        if (!Login_ssl_exchange(conn, text.area)) {
            *detail = "the enciphered handshake failed";
            return fail(conn, EC_REFUSED);
        }
        return read_answer(conn, true, detail);
    }

    int sent = rh_sock_send_all(conn->sock_fd, text.area, text.len);
    explicit_bzero(text.area, sizeof text.area);
    if (sent < 0) return fail(conn, EC_NO_ANSWER);
    return read_answer(conn, false, detail);
}

bool Login_database(Conn_Attrs* conn) {
    std::string detail;
    return Login_database_detail(conn, &detail);
}
