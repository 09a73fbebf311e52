// Statements without a result set: the reply reader, the interface call and
// the connection's last insert id.
#include "replies/non_query.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/out_sink.h"
#include "frames/command_frame.h"
#include "records/conn_lock.h"
#include "records/error_text.h"
#include "records/result.h"
#include "wire/transport.h"
#include "values/wire_types.h"
#include "zqc_exec.h"

namespace {

const Reply_Lost_Note kUpdateLost = {"Update Prop NetError  ", "[EC004]Update Prop NetError"};
const Reply_Lost_Note kInsertLost = {"Insert Prop NetError  ", "[EC004]Insert Prop NetError"};

struct Free_Deleter {
    void operator()(void* p) const { free(p); }
};

// One row message's values, by the block's layout.
bool skip_row_values(Conn_Attrs* conn, const Result* r) {
    for (int i = 0; i < r->col_count; ++i) {
        int32_t len;
        if (!rh_recv_int32(conn, &len)) return false;
        if (len <= 0) continue;
        int width = r->fields[i].value_width;
        if (!reply_skip(conn, width ? width : len)) return false;
    }
    return true;
}

}  // namespace

int drain_result_block(Conn_Attrs* conn, Reply_Status* st) {
    Result* r = new_Result(ZQC_RK_ROWS, conn);
    if (!r) return reply_broken(conn, ZQC_NET_ERR);
    std::unique_ptr<Result, int (*)(Result*)> owner(r, free_Result);
    if (recv_fields_info(conn, r) != 0) return reply_protocol_fault(conn);
    for (;;) {
        char kind;
        if (!rh_recv_char(conn, &kind)) return reply_broken(conn, ZQC_NET_ERR);
        if (kind == 'R' || kind == '*') {
            if (kind == '*') {
                int32_t n;
                if (!rh_recv_int32(conn, &n)) return reply_broken(conn, ZQC_NET_ERR);
                if (n < 0) return reply_protocol_fault(conn);
                if (!reply_skip(conn, n)) return reply_broken(conn, ZQC_NET_ERR);
            }
            if (!skip_row_values(conn, r)) return reply_broken(conn, ZQC_NET_ERR);
        } else if (kind == 'E' || kind == 'F') {
            // A server error anywhere in the reply fails it.
            if (reply_read_text(conn, kind, st) != 0) return reply_broken(conn, ZQC_NET_ERR);
        } else if (kind == 'W' || kind == 'M') {
            char* text = nullptr;
            if (rh_recv_str(conn, &text) != 0) return reply_broken(conn, ZQC_NET_ERR);
            free(text);
        } else {
            rh_push_back(conn, (unsigned char)kind);
            break;
        }
    }
    return reply_after_block(conn);
}

extern "C" int recv_noQuery(Conn_Attrs* conn) {
    Reply_Tally t = {{0, false}, 0};
    for (;;) {
        char kind;
        if (!reply_read_kind(conn, &kind)) {
            out_print("Net Error %s \n", "recv_noQuery");
            return reply_broken(conn, ZQC_NET_ERR);
        }
        switch (kind) {
        case 'D':
        case 'U':
        case 'I': {
            int end;
            int after = reply_read_tally(conn, kind, &t, kind == 'I' ? &kInsertLost : &kUpdateLost,
                                         &end);
            if (after < 0) return after;
            if (after == 1) return end;
            break;
        }
        case 'E':
        case 'F':
        case 'W':
        case 'M': {
            int r = reply_read_text(conn, kind, &t.st);
            if (r != 0) return r;
            break;
        }
        case 'O':
        case 'P': {
            int r = reply_drop_output(conn, kind, &t.st);
            if (r != 0) return r;
            break;
        }
        case 'A': {
            // A result set nobody asked for is read to its end so that the
            // next command does not take it for its own reply.
            int after = drain_result_block(conn, &t.st);
            if (after < 0) return after;
            if (after == 1) return t.st.status;
            break;
        }
        case 'K':
            return t.st.status;
        default:
            return reply_protocol_fault(conn);
        }
    }
}

extern "C" int ZQC_Execute_no_query(Conn_Attrs** handle, const char* sql) {
    Conn_Attrs* conn = *handle;
    std::unique_ptr<char, Free_Deleter> copy(strdup(sql));
    if (!copy) return ZQC_NO_MEMORY;
    Conn_Lock_Guard lock(conn);
    const int sent = zqc_send_statement(conn, copy.get());
    if (sent != 0) return sent;
    return recv_noQuery(conn);
}

extern "C" int ZQC_GetLastInsertId(Conn_Attrs** handle, char* dst) {
    if (!dst) return ZQC_BAD_HANDLE;
    const Conn_Attrs* conn = *handle;
    size_t n = strnlen(conn->last_insert_id, sizeof conn->last_insert_id - 1);
    memcpy(dst, conn->last_insert_id, n);
    dst[n] = '\0';
    return 0;
}
