// Entry points of zqc_conn.h: open, reconnect, close and the address list.
#include "api/handle_check.h"
#include "records/ips_attrs.h"
#include "session/connection.h"
#include "zqc_conn.h"

extern "C" {

int ZQC_OpenConn(const char* conn_str, Conn_Attrs** handle) {
    if (conn_str == nullptr) return ZQC_ERR;
    if (handle == nullptr) return ZQC_BAD_HANDLE;
    return conn_open(conn_str, handle);
}

int ZQC_OpenConn_Ips(const char* conn_str, int seed, Ips_Artrs** list, Conn_Attrs** handle) {
    if (conn_str == nullptr || list == nullptr || handle == nullptr) return ZQC_BAD_HANDLE;
    return conn_open_ips(conn_str, seed, list, handle);
}

int Release_IpsAttrs(Ips_Artrs** list) {
    if (list == nullptr || *list == nullptr) return ZQC_ERR;
    ips_free(*list);
    *list = nullptr;
    return 0;
}

int ZQC_ReconnectConn(Conn_Attrs** handle) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    // A request of another thread must not have its socket swapped under it.
    Conn_Command cmd(conn);
    return Conn_reconnect(conn);
}

int ZQC_CloseConn(Conn_Attrs** handle) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr) return ZQC_ERR;
    conn_close(conn);
    *handle = nullptr;
    return 0;
}

int SetConnStr(void) { return 0; }
int GetConnStr(void) { return 0; }
void zqc_conn_free_server_resources(void) {}

}  // extern "C"
