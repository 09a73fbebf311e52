// Queries of which only the first column of the first row is wanted: the
// connection's probe query and the server's version text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/out_sink.h"
#include "frames/command_frame.h"
#include "records/conn_lock.h"
#include "records/error_text.h"
#include "records/param_set.h"
#include "replies/portion_rows.h"
#include "records/result.h"
#include "wire/transport.h"
#include "values/value_conversion.h"
#include "zqc_exec_one.h"

namespace {

struct Free_Deleter {
    void operator()(void* p) const { free(p); }
};

using Result_Owner = std::unique_ptr<Result, int (*)(Result*)>;

// The first value of a result that 'K' closed.
void hand_out(Result* r, void* value, int* value_type) {
    if (value == nullptr || value_type == nullptr) return;
    if (r->row_count == 0) {
        *value_type = 0;
        memset(value, 0, 4);
        return;
    }
    if (r->col_count < 1 || r->fields == nullptr) return;
    *value_type = r->fields[0].wire_type;
    r->row_cursor = 0;
    int form = 0;
    Get_first_one(r, static_cast<char*>(value), &form);
    if (form == 1) *value_type += 100;
}


}  // namespace

extern "C" int recv_Query_One(Conn_Attrs* conn, void* value, int* value_type) {
    Reply_Status st = {0, false};
    for (;;) {
        char kind;
        if (!reply_read_kind(conn, &kind)) return reply_broken(conn, ZQC_NET_ERR);
        switch (kind) {
        case 'A': {
            Result* block;
            int portion;
            bool rows_failed;
            int after = read_portioned_block(conn, &block, &portion, &rows_failed);
            if (after < 0) return after;
            Result_Owner r(block, free_Result);
            if (rows_failed) reply_status_set(&st, ZQC_ERR);
            if (after == 1) {
                hand_out(r.get(), value, value_type);
                reply_status_set(&st, 0);
                return st.status;
            }
            // Not closed by 'K': the rows are not handed out.
            break;
        }
        case 'D':
        case 'U': {
            int32_t count;
            int after = reply_read_count_block(conn, &count, nullptr);
            if (after < 0) return after;
            reply_status_set(&st, kind == 'D' ? 3 : 2);
            if (after == 1) return st.status;
            break;
        }
        case 'I': {
            // The row id is not kept.
            int after = reply_read_insert_block(conn, false, nullptr);
            if (after < 0) return after;
            if (after == 1) {
                reply_status_set(&st, 1);
                return st.status;
            }
            break;
        }
        case 'E':
        case 'F': {
            char* text = nullptr;
            int r = rh_recv_str(conn, &text);
            if (r != 0) return reply_broken(conn, r);
            out_print("Server Error %s \n", text);
            set_conn_error_owned(conn, text);
            reply_status_set(&st, ZQC_ERR);
            break;
        }
        case 'W':
        case 'M': {
            int r = reply_read_text(conn, kind, &st);
            if (r != 0) return r;
            break;
        }
        case 'P': {
            zqc_recv_outparam(conn, conn->bound_params);
            int r = reply_drop_output(conn, kind, &st);
            if (r != 0) return r;
            break;
        }
        case 'K':
            return st.status;
        default:
            return reply_protocol_fault(conn);
        }
    }
}

extern "C" int ZQC_Execute_query_with_one(Conn_Attrs** handle, const char* sql, void* value,
                                          int* value_type) {
    Conn_Attrs* conn = *handle;
    std::unique_ptr<char, Free_Deleter> copy(strdup(sql));
    if (!copy) return ZQC_NO_MEMORY;
    Conn_Lock_Guard lock(conn);
    const int sent = zqc_send_statement(conn, copy.get());
    if (sent != 0) return sent;
    return recv_Query_One(conn, value, value_type);
}
