// Entry points of zqc_exec.h: plain statements, SELECT readers, named
// cursors and stepping through results.
#include <string.h>

#include "api/handle_check.h"
#include "exec/server_cursor.h"
#include "exec/statement_kind.h"
#include "frames/statement_send.h"
#include "replies/non_query.h"
#include "zqc_exec.h"

extern "C" {

int fun_sql_type(const char* sql) { return sql == nullptr ? ZQC_BAD_HANDLE : statement_classify(sql); }

// Sends the statement and then reads its reply. A non-zero result of the send is returned as it
// is, and no reply is awaited, since recv_noQuery would then wait on a statement that did not go
// out properly.
int ZQC_Execute_no_query(Conn_Attrs** handle, const char* sql) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr) return ZQC_BAD_HANDLE;
    // Lives until the function returns, so it covers both the send and the reading of the reply.
    // Ending it between the two would let another thread's command come in before this reply is
    // read.
    Conn_Command cmd(conn);
    const int sent = statement_send(conn, sql, SET_CONSUMED);
    return sent != 0 ? sent : recv_noQuery(conn);
}

int ZQC_GetLastInsertId(Conn_Attrs** handle, char* dst) {
    if (dst == nullptr) return ZQC_BAD_HANDLE;
    const Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    // The search stops one byte short of the field, so a field without a terminator is not
    // overrun. With the zero added below, dst needs at most sizeof conn->last_insert_id bytes.
    size_t n = strnlen(conn->last_insert_id, sizeof conn->last_insert_id - 1);
    memcpy(dst, conn->last_insert_id, n);
    dst[n] = '\0';
    return 0;
}

int ZQC_ExecwithDataReader(Conn_Attrs** handle, const char* sql, void** out, int* ncols,
                           long long* nrows, int* naffected) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr || out == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return select_reader_run(conn, sql, out, ncols, nrows, naffected);
}

// A Result steps through the rows it already holds. A reader does the same with its current batch,
// and goes to the server for another one only when that batch is used up and more_rows is set.
int ZQC_ReadNext(void** handle) {
    void* rec = handle_check(handle, KIND_ROWS);
    if (rec == nullptr) return ZQC_ERR;
    if (handle_kind(rec) == ZQC_HK_RESULT) return record_next(static_cast<Result*>(rec));
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(rec);
    const int s = record_next(rd->batch);
    // Any status but ZQC_NO_MORE, errors included, is final here. The end of a batch is the end of
    // the rows only when more_rows is clear.
    if (s != ZQC_NO_MORE || !rd->more_rows) return s;
    // More rows wait on the server, but the connection was closed.
    if (rd->owner == nullptr) return ZQC_ERR;
    Conn_Command cmd(rd->owner);
    return reader_fetch_next(rd);
}

// Moves the caller's handle along a reply's chain and frees what it leaves behind. With no
// following result it returns ZQC_NO_MORE and changes nothing, so the current result stays usable
// and still has to be freed.
int ZQC_NextResult(void** handle) {
    if (handle == nullptr || *handle == nullptr) return ZQC_NO_MORE;
    void* rec = handle_check(handle, KIND_ROWS);
    if (rec == nullptr) return 0;
    if (handle_kind(rec) == ZQC_HK_RESULT) {
        Result* r = static_cast<Result*>(rec);
        if (!r->next_result) return ZQC_NO_MORE;
        *handle = r->next_result;
        // Comes after the handle has taken next_result, because r can no longer be read once it is
        // freed.
        free_Result(r);
        return 0;
    }
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(rec);
    if (!rd->batch || !rd->batch->next_result) return ZQC_NO_MORE;
    // The handle moves to the next result; the reader and its cursor go.
    Result* next = rd->batch->next_result;
    // Cut off before the reader goes: the following result now belongs to the caller, and the
    // batch must not lead to it while the reader is being freed.
    rd->batch->next_result = nullptr;
    if (rd->open_on_server && rd->owner) {
        Conn_Command cmd(rd->owner);
        // The status is not looked at, unlike in ZQC_FreeRowset: a CLOSE that fails does not keep
        // the handle from moving on.
        reader_close(rd, false);
    }
    reader_free(rd);
    *handle = next;
    return 0;
}

int ZQC_CloseCursor(void** handle, const char* cursor_name) {
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(handle_check(handle, KIND_CONNECTION));
    if (conn == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return cursor_close(conn, cursor_name);
}

int ZQC_FetchServerCursorRowset(Conn_Attrs** handle, const char* cursor_name, Result** out) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || out == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return cursor_fetch(conn, cursor_name, out);
}

int ZQC_FetchServerCursorRowset_V2(Conn_Attrs** handle, const char* command, Result** result) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || command == nullptr || result == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return cursor_fetch_command(conn, command, result);
}

int ZQC_FetchRefCursorHead(Conn_Attrs** handle, const char* cursor_name, Result** out,
                           int* ncols, long long* nrows, const int* count) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    // count is a required input passed by address and is read below, so it is checked here; ncols
    // and nrows are handed on as they came.
    if (conn == nullptr || out == nullptr || count == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return cursor_fetch_head(conn, cursor_name, out, ncols, nrows, *count);
}

int ZQC_ExecwithServerCursorReader(Conn_Attrs** handle, const char* sql, const char* cursor_name,
                                   Result** out, int* ncols) {
    Conn_Attrs* conn = handle_check(handle, KIND_CONNECTION);
    if (conn == nullptr || sql == nullptr || out == nullptr) return ZQC_BAD_HANDLE;
    Conn_Command cmd(conn);
    return cursor_declare(conn, sql, cursor_name, out, ncols);
}

// Works for a Result and for a reader. A reader whose cursor is open and whose connection still
// exists is closed on the server first; with owner null that step is skipped and only the local
// memory is released.
int ZQC_FreeRowset(void** handle) {
    if (handle == nullptr || *handle == nullptr) return ZQC_ERR;
    void* rec = handle_check(handle, KIND_ROWS);
    // Connections, parameter sets and LOB buffers have their own release;
    // emptying the handle here would lose them.
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    if (handle_kind(rec) == ZQC_HK_RESULT) {
        // The handle holds the head of what is left of the reply: the rest
        // of the chain is the caller's too.
        free_result_chain(static_cast<Result*>(rec));
    } else {
        Cursor_Reader* rd = static_cast<Cursor_Reader*>(rec);
        if (rd->open_on_server && rd->owner) {
            Conn_Command cmd(rd->owner);
            // Leaves before reader_free and before the handle is emptied, so after a failed CLOSE
            // the caller still holds the reader, can read its error text and can call again.
            if (reader_close(rd, true) != 0) return ZQC_ERR;
        }
        reader_free(rd);
    }
    *handle = nullptr;
    return 0;
}

}  // extern "C"
