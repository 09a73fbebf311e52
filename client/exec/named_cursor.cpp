// The calls on named cursors: CLOSE, FETCH of a batch, the head of a
// procedure's cursor, and a DECLARE over a statement; with the marks of the
// cursors whose last FETCH ran short.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/error_codes.h"
#include "exec/identifier.h"
#include "exec/server_cursor.h"
#include "frames/command_frame.h"
#include "frames/statement_send.h"
#include "records/error_text.h"
#include "records/param_set.h"
#include "replies/ack_reply.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "replies/result_reply.h"
#include "zqc_prepared.h"

namespace {

// Names of cursors to fetch from or close: besides the caller's own, the
// ones the server gives a procedure's cursor and the ones made for a
// cursor over a statement, which may be longer.
int check_open_cursor_name(Conn_Attrs* conn, const char* name) {
    return identifier_check(conn, name, CURSOR_NAME_MAX, "cursor");
}

}  // namespace

bool cursor_is_exhausted(const Conn_Attrs* conn, const char* name) {
    if (strlen(name) > CURSOR_NAME_MAX) return false;
    for (const auto& slot : conn->exhausted_cursors)
        if (slot[0] && strcmp(slot, name) == 0) return true;
    return false;
}

void cursor_mark_exhausted(Conn_Attrs* conn, const char* name) {
    conn->cursor_exhausted = 1;
    // A name too long to keep is simply fetched again: the server answers
    // an empty block for a used-up cursor.
    if (strlen(name) > CURSOR_NAME_MAX || cursor_is_exhausted(conn, name)) return;
    auto& marks = conn->exhausted_cursors;
    const size_t n = sizeof marks / sizeof marks[0];
    memmove(marks[1], marks[0], (n - 1) * sizeof marks[0]);
    memcpy(marks[0], name, strlen(name) + 1);
}

void cursor_forget_exhausted(Conn_Attrs* conn, const char* name) {
    for (auto& slot : conn->exhausted_cursors)
        if (slot[0] && strcmp(slot, name) == 0) slot[0] = '\0';
}

int cursor_open(Conn_Attrs* conn, const char* name) {
    const std::string open = std::string("OPEN ") + name + " ;";
    sendCommand0(conn, open.c_str());
    char* error = nullptr;
    int r = ack_reply_read(conn, kCursorAckReply, &error);
    if (r == ZQC_ERR) conn_set_error_owned(conn, error);
    else free(error);
    return r;
}

int cursor_close(Conn_Attrs* conn, const char* name) {
    if (const int bad = check_open_cursor_name(conn, name)) return bad;
    if (stream_usable(conn) != 0) return ZQC_NET_ERR;
    const std::string close = std::string("CLOSE ") + name + " ";
    sendCommand0(conn, close.c_str());
    char* error = nullptr;
    int r = ack_reply_read(conn, kCursorAckReply, &error);
    if (r == 0) {
        cursor_forget_exhausted(conn, name);
        return 0;
    }
    if (r == ZQC_ERR)
        conn_set_error_owned(conn, error_format(EC_CLOSE_CURSOR, error ? error : "", name));
    free(error);
    return r;
}

int cursor_fetch(Conn_Attrs* conn, const char* name, Result** out) {
    if (const int bad = check_open_cursor_name(conn, name)) return bad;
    // A used-up cursor is not asked again; other cursors are unaffected.
    if (cursor_is_exhausted(conn, name)) return ZQC_ERR;
    int status = stream_usable(conn);
    if (status != 0) return status;
    const std::string fetch = "FETCH  " + std::to_string((int)RS_BATCH_ROWS) + "  FROM  " + name + " ";
    sendCommand0(conn, fetch.c_str());
    Result* res = nullptr;
    status = recv_Query_Cursor(conn, &res);
    if (!exchange_lost(status)) *out = res;
    if (status < RS_BATCH_ROWS) cursor_mark_exhausted(conn, name);
    return status;
}

int cursor_fetch_command(Conn_Attrs* conn, const char* command, Result** result) {
    if (*result && (*result)->Handle_Kind == ZQC_HK_RESULT) free_Result(*result);
    *result = nullptr;
    int status = stream_usable(conn);
    if (status != 0) return status;
    sendCommand0(conn, command);
    Result* res = nullptr;
    status = recv_Query_Cursor(conn, &res);
    *result = res;
    return status;
}

int cursor_fetch_head(Conn_Attrs* conn, const char* name, Result** out, int* ncols,
                      long long* nrows, int count) {
    if (const int bad = check_open_cursor_name(conn, name)) return bad;
    // A FETCH of no rows, or of fewer than none, asks the server nothing.
    if (count < 1) return ZQC_BAD_HANDLE;
    int status = stream_usable(conn);
    if (status != 0) {
        *out = nullptr;
        return status;
    }
    const std::string fetch = "FETCH " + std::to_string(count) + "  FROM " + name + " ";
    sendCommand0(conn, fetch.c_str());
    Result* res = nullptr;
    status = recv_Query_Rs(conn, &res);
    // A reply that failed, was cut or never came is no head of the cursor:
    // rows that came before the failure are not handed out as if whole.
    if (status < 0) {
        free_result_chain(res);
        *out = nullptr;
        return status;
    }
    *out = res;
    if (res) {
        if (ncols) *ncols = res->col_count;
        if (nrows) *nrows = res->row_count;
    }
    return 0;
}

int cursor_declare(Conn_Attrs* conn, const char* sql, const char* name, Result** out, int* ncols) {
    if (const int bad = identifier_check(conn, name, ZQC_MAX_STMT_NAME, "cursor")) {
        params_consume_bound(conn);
        return bad;
    }
    const std::string declare = std::string("DECLARE ") + name + " CURSOR FOR " + sql + " ";
    int status = statement_send(conn, declare.c_str(), SET_CONSUMED);
    if (status != 0) return status;
    // The OPEN goes whatever the DECLARE's answer (the server answers the
    // OPEN of a refused cursor with an error, which is then the call's); a
    // refused DECLARE fails the call even when the OPEN is answered 'K'.
    Result* described = nullptr;
    const int declared = recv_Query_Rs(conn, &described);
    if (exchange_lost(declared)) return declared;
    cursor_forget_exhausted(conn, name);
    std::string declare_error;
    if (declared < 0 && conn->Error_Text) declare_error = conn->Error_Text;
    status = cursor_open(conn, name);
    if (status < 0) {
        free_result_chain(described);
        return status;
    }
    if (declared < 0) {
        // An OPEN the server accepted after refusing the DECLARE: the
        // refusal is the call's answer.
        free_result_chain(described);
        conn_set_error(conn, declare_error.empty() ? nullptr : declare_error.c_str());
        return declared;
    }
    *out = described;
    if (described) {
        if (ncols) *ncols = described->col_count;
        dependent_attach(conn, &described->owner_link, &described->owner_conn);
    }
    return 0;
}
