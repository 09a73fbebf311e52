// Prepared statements: PREPARE with its parameter and column descriptions,
// executing by name, a server cursor over a statement, DEALLOCATE, and the
// connection's default statement.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/error_codes.h"
#include "exec/identifier.h"
#include "exec/prepared_statement.h"
#include "exec/server_cursor.h"
#include "frames/command_frame.h"
#include "frames/param_encoding.h"
#include "frames/statement_send.h"
#include "records/conn_record.h"
#include "records/error_text.h"
#include "records/param_set.h"
#include "records/result.h"
#include "replies/ack_reply.h"
#include "replies/prepare_reply.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "replies/result_reply.h"
#include "wire/transport.h"
#include "zqc_prepared.h"

namespace {

// The command with the bound set and its reply, the connection's lock
// held: recv_Query_Rs's status, or the stream's refusal.
int send_and_read(Conn_Attrs* conn, const std::string& command, Result** res) {
    const int status = statement_send(conn, command.c_str(), SET_KEPT);
    if (status != 0) return status;
    return recv_Query_Rs(conn, res);
}

// -59 with its text when the bound set was described but given no values;
// -1 with its text when a value cannot go out. Nothing is sent and the set
// stays bound.
int refuse_bound_set(Conn_Attrs* conn) {
    if (params_unbound_described(conn->bound_params)) {
        conn_set_error(conn, error_text(EC_UNBOUND_DESCRIBED));
        return error_status(EC_UNBOUND_DESCRIBED);
    }
    return params_sendable(conn, conn->bound_params);
}

// Wraps the connection's text of a failed execution of a named statement.
void wrap_error(Conn_Attrs* conn, const std::string& command) {
    if (conn->Error_Text == nullptr) return;
    std::string text = "sql:" + command + " errinfo: " + conn->Error_Text + " \n";
    conn_set_error(conn, text.c_str());
}

void hand_out(Result* res, Result** out) {
    if (out != nullptr) *out = res;
    else free_result_chain(res);
}

}  // namespace

int zqc_cmd_Prepare(Conn_Attrs* conn, const char* sql, const char* name) {
    const std::string command = std::string("PREPARE ") + name + " AS " + sql;
    const int status = stream_usable(conn);
    if (status != 0) return status;
    sendCommand0(conn, command.c_str());
    return recv_prepare_reply(conn);
}

int zqc_cmd_Unprepare(Conn_Attrs* conn, const char* name) {
    const std::string command = std::string("DEALLOCATE ") + name + " ";
    const int status = stream_usable(conn);
    if (status != 0) return status;
    sendCommand0(conn, command.c_str());
    // Whatever the server answered, it no longer keeps the statement for us.
    bool answered = false;
    const int r = ack_reply_read(conn, kAckReply, nullptr, &answered);
    if (answered) conn->has_default_stmt = 0;
    return r;
}

void Conn_free_server_resources(Conn_Attrs* conn) {
    if (!conn->has_default_stmt) return;
    zqc_cmd_Unprepare(conn, conn->default_stmt_name);
    conn->has_default_stmt = 0;
}

int prepare_default(Conn_Attrs* conn, const char* sql) {
    if (conn->has_default_stmt) {
        const int r = zqc_cmd_Unprepare(conn, conn->default_stmt_name);
        if (r < 0) return r;
        conn->default_stmt_name[0] = '\0';
    }
    snprintf(conn->default_stmt_name, sizeof conn->default_stmt_name, "STC%u",
             conn_take_stmt_number(conn));
    return zqc_cmd_Prepare(conn, sql, conn->default_stmt_name);
}

int prepare_named(Conn_Attrs* conn, const char* sql, char* name_out) {
    const int32_t had_default = conn->has_default_stmt;
    snprintf(name_out, 15, "STC%u", conn_take_stmt_number(conn));
    const int status = zqc_cmd_Prepare(conn, sql, name_out);
    conn->has_default_stmt = had_default;
    return status;
}

int execute_default(Conn_Attrs* conn, Result** out) {
    if (!conn->has_default_stmt) {
        conn_set_error(conn, error_text(EC_NO_DEFAULT_STMT));
        return ZQC_ERR;
    }
    if (const int refused = refuse_bound_set(conn)) return refused;
    const std::string command = std::string("? ") + conn->default_stmt_name + " ";
    Result* res = nullptr;
    const int status = send_and_read(conn, command, &res);
    hand_out(res, out);
    params_consume_bound(conn);
    return status;
}

int execute_named(Conn_Attrs* conn, const char* name, char* cursor_name, Result** out) {
    if (name == nullptr && cursor_name == nullptr) return execute_default(conn, out);
    if (const int bad = identifier_check(conn, name, ZQC_MAX_STMT_NAME, "statement")) return bad;
    if (const int refused = refuse_bound_set(conn)) return refused;

    if (cursor_name == nullptr) {
        const std::string command = std::string("? ") + name + " ";
        Result* res = nullptr;
        const int status = send_and_read(conn, command, &res);
        if (status < 0) {
            wrap_error(conn, command);
            // The set stays bound; its values already went with the block.
            free_result_chain(res);
            return status;
        }
        hand_out(res, out);
        params_consume_bound(conn);
        return status;
    }

    const std::string cursor = std::string(name) + "_CUR";
    memcpy(cursor_name, cursor.c_str(), cursor.size() + 1);
    const std::string declare = "DECLARE  " + cursor + " CURSOR FOR " + name + " ";
    Result* described = nullptr;
    int status = send_and_read(conn, declare, &described);
    if (status < 0) {
        wrap_error(conn, declare);
        free_result_chain(described);
        return status;
    }
    conn->cursor_exhausted = 0;
    cursor_forget_exhausted(conn, cursor.c_str());
    sendCommand0(conn, (std::string("OPEN ") + cursor + " ;").c_str());
    status = ack_reply_read(conn, kAckReply);
    if (exchange_lost(status)) {
        free_result_chain(described);
        described = nullptr;
    }
    hand_out(described, out);
    params_consume_bound(conn);
    return status;
}

int unprepare(Conn_Attrs* conn, const char* name) {
    if (name == nullptr) {
        // Sent even when there is no default statement: the server answers
        // for the (possibly empty) name.
        const int status = zqc_cmd_Unprepare(conn, conn->default_stmt_name);
        conn->has_default_stmt = 0;
        return status;
    }
    if (const int bad = identifier_check(conn, name, ZQC_MAX_STMT_NAME, "statement")) return bad;
    const int32_t had_default = conn->has_default_stmt;
    const int status = zqc_cmd_Unprepare(conn, name);
    conn->has_default_stmt = had_default ? 1 : 0;
    return status;
}
