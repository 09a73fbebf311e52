// The single-address open, the reconnect and the close.
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/error_codes.h"
#include "exec/prepared_statement.h"
#include "records/conn_dependents.h"
#include "records/conn_lock.h"
#include "records/conn_record.h"
#include "records/conn_release.h"
#include "records/error_text.h"
#include "records/ips_attrs.h"
#include "records/param_set.h"
#include "session/conn_string.h"
#include "session/connection.h"
#include "session/enciphered_login.h"
#include "wire/transport.h"

namespace {

// The caller's text replaces the login's own; what the login learnt (the
// server's reason, or why it refused to send) follows it.
void set_login_error(Conn_Attrs* conn, Error_Code code, const std::string& detail) {
    const char* text = error_text(code);
    if (detail.empty()) {
        conn_set_error(conn, text);
        return;
    }
    std::string full = std::string(text) + ": " + detail;
    conn_set_error(conn, full.c_str());
}

// The connect and the login, each failure stored with the caller's text:
// 0, -8 or -9. The new stream starts clean (Build_connect resets it).
int connect_and_login(Conn_Attrs* conn, Error_Code connect_failed, Error_Code login_failed) {
    if (!Build_connect(conn)) {
        conn_set_error(conn, error_text(connect_failed));
        return ZQC_CANT_CONNECT;
    }
    std::string detail;
    if (!Login_database_detail(conn, &detail)) {
        set_login_error(conn, login_failed, detail);
        return ZQC_LOGIN_FAILED;
    }
    return 0;
}

}  // namespace

int Conn_reconnect(Conn_Attrs* conn) {
    // The new server session has none of the old one's statements and
    // cursors: the readers of those are cut off (their rows left on the
    // server are lost, and no CLOSE goes for them).
    conn->has_default_stmt = 0;
    conn_detach_server_cursors(conn);
    const int status = connect_and_login(conn, EC_RECONNECT_FAILED, EC_RELOGIN_FAILED);
    return status != 0 ? status : 1;
}

int conn_open(const char* conn_str, Conn_Attrs** handle) {
    Conn_Attrs* conn = conn_new_record();
    if (conn == nullptr) return ZQC_NO_MEMORY;
    *handle = conn;
    Phrase_conn_str(conn_str, conn);
    const int status = connect_and_login(conn, EC_CONNECT_FAILED, EC_LOGIN_FAILED);
    return status != 0 ? status : 2;
}

void conn_close(Conn_Attrs* conn) {
    {
        // Held over the teardown of the stream too: a call still in flight
        // on another thread finishes before its socket goes.
        Conn_Lock_Guard guard(conn);
        Conn_free_server_resources(conn);
        conn_close_socket(conn);
        free_turing_states(conn);
    }
    // Readers and results that outlive the connection stop pointing at it.
    conn_detach_dependents(conn);
    if (conn->conn_lock_ready) {
        sem_destroy(&conn->conn_lock);
        conn->conn_lock_ready = 0;
    }
    conn_set_error(conn, nullptr);
    if (conn->ips_present || conn->ips != nullptr) {
        ips_free(conn->ips);
        conn->ips = nullptr;
        conn->ips_present = 0;
    }
    params_drop_bound(conn);
    conn_release_prepared_desc(conn);
    explicit_bzero(conn->password, sizeof conn->password);
    free(conn);
}
