// Entry points of zqc_exec_one.h: procedure and function calls, and queries
// of which only the first value is wanted.
#include "api/handle_check.h"
#include "exec/procedure_exec.h"
#include "exec/single_value.h"
#include "frames/statement_send.h"
#include "zqc_exec_one.h"

extern "C" {

int ZQC_Execute_procesure(Conn_Attrs** handle, const char* sql, Result* result) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return procedure_call(conn, sql, result);
}

int ZQC_Execute_query_with_one(Conn_Attrs** handle, const char* sql, void* value,
                               int* value_type) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    const int sent = statement_send(conn, sql, SET_CONSUMED);
    return sent != 0 ? sent : recv_Query_One(conn, value, value_type);
}

int ZQC_GetFunReturnType(Conn_Attrs**, int*) { return ZQC_ERR; }

}  // extern "C"
