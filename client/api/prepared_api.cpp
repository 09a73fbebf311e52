// Entry points of zqc_prepared.h: prepared statements and batches.
#include "api/handle_check.h"
#include "exec/batch_execution.h"
#include "exec/prepared_statement.h"
#include "zqc_prepared.h"

extern "C" {

int ZQC_Prepare(void** handle, const char* sql) {
    // This overload of handle_check returns an untyped pointer, so the kind passed must be
    // KIND_CONNECTION for the cast to hold.
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(handle_check(handle, KIND_CONNECTION));
    // A null sql gets the same status as a bad handle, before any command begins.
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    // cmd lives until the call's result has been computed, so the whole prepare runs inside its
    // scope; it needs a checked conn.
    Conn_Command cmd(conn);
    return prepare_default(conn, sql);
}

int ZQC_Prepare2(void** handle, const char* sql, char* name_out) {
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(handle_check(handle, KIND_CONNECTION));
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    // Without name_out there is nowhere to return a name, so the call does just what ZQC_Prepare
    // does.
    return name_out == nullptr ? prepare_default(conn, sql) : prepare_named(conn, sql, name_out);
}

int ZQC_Execute(void** handle, void** out) {
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(handle_check(handle, KIND_CONNECTION));
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    // The caller's untyped slot is filled as a Result*; out itself is not checked here.
    return execute_default(conn, reinterpret_cast<Result**>(out));
}

int ZQC_Execute2(Conn_Attrs** handle, const char* name, char* cursor_name, Result** out) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return execute_named(conn, name, cursor_name, out);
}

int ZQC_UnPrepare(Conn_Attrs** handle, const char* name) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return unprepare(conn, name);
}

int ZQC_ExecBatch(Conn_Attrs** handle, const char* sql, int rows) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    // The null says that no changed-row count is wanted.
    return batch_run(conn, sql, rows, nullptr);
}

int ZQC_ExecBatch2(Conn_Attrs** handle, const char* sql, int rows, long long* changed) {
    // Set before the checks, so a refused call also leaves -1 and not an old count.
    if (changed != nullptr) *changed = -1;
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return batch_run(conn, sql, rows, changed);
}

}  // extern "C"
