// Queries of which only the first column of the first row is wanted: the
// connection's probe query and the server's version text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "command_frame.h"
#include "conn_lock.h"
#include "error_text.h"
#include "param_encoding.h"
#include "param_set.h"
#include "portion_rows.h"
#include "result.h"
#include "transport.h"
#include "value_conversion.h"
#include "zqc_exec_one.h"

namespace {

const char kOutputNeedsParams[] =
    "[EC0056]when execute sql with output params or return value need bind_params";

struct Free_Deleter {
    void operator()(void* p) const { free(p); }
};

using Result_Owner = std::unique_ptr<Result, int (*)(Result*)>;

// A read that stopped partway leaves the position in the reply unknown, so the connection is
// marked before the status goes back.
int broken(Conn_Attrs* conn, int status) {
    conn->stream_broken = 1;
    return status;
}

// The first value of a result that 'K' closed.
void hand_out(Result* r, void* value, int* value_type) {
    if (value == nullptr || value_type == nullptr) return;
    // No rows give type 0 and four zero bytes, so value needs room for four bytes even then.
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
    // Form 1 means value holds an int32 length and then a pointer to a malloc'd copy, which
    // outlives the Result and is the caller's to free. The added 100 is the only sign of it: a
    // wire type of 7 would come back as 107.
    if (form == 1) *value_type += 100;
}

// 'P' after its kind byte: nobody bound an OUT value here, so it is read
// and dropped. 0, or -4 (the stream is then marked broken).
int drop_out_value(Conn_Attrs* conn) {
    int32_t index, wire, size;
    if (!rh_recv_int32(conn, &index) || !rh_recv_int32(conn, &wire) ||
        !rh_recv_int32(conn, &size))
        return broken(conn, ZQC_NET_ERR);
    if (size < 0) return reply_protocol_fault(conn);
    if (!reply_skip(conn, size)) return broken(conn, ZQC_NET_ERR);
    return 0;
}

// 'I' after its kind byte: read whole, the id is not kept.
int drop_insert_id(Conn_Attrs* conn) {
    int32_t n;
    if (!rh_recv_int32(conn, &n)) return broken(conn, ZQC_NET_ERR);
    if (n < 0 || n > RH_MAX_STR_LEN) return reply_protocol_fault(conn);
    if (!reply_skip(conn, n)) return broken(conn, ZQC_NET_ERR);
    return 0;
}

}  // namespace

// Reads block after block: an after of 1 ends the reply, a negative one is a failure, and
// otherwise the loop takes the next kind byte. value and value_type are written only when 'K'
// closes the rows; other returns leave them alone.
extern "C" int recv_Query_One(Conn_Attrs* conn, void* value, int* value_type) {
    Reply_Status st = {0, false};
    for (;;) {
        char kind;
        if (!reply_read_kind(conn, &kind)) return broken(conn, ZQC_NET_ERR);
        switch (kind) {
        case 'A': {
            // The owner frees the Result on each way out, so the value must be handed out before
            // the return.
            Result_Owner r(new_Result(4, conn), free_Result);
            // The rest of the reply is still unread, so running out of memory breaks the stream
            // too.
            if (!r) return broken(conn, ZQC_NO_MEMORY);
            if (recv_fields_info(conn, r.get()) != 0) return reply_protocol_fault(conn);
            int portion;
            bool rows_failed;
            int after = read_portioned_rows(conn, r.get(), &portion, &rows_failed);
            if (after < 0) return after;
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
            // The count is read to keep the stream in step and then dropped; the caller learns
            // only 3 for 'D' or 2 for 'U'.
            if (!rh_recv_int32(conn, &count)) return broken(conn, ZQC_NET_ERR);
            reply_status_set(&st, kind == 'D' ? 3 : 2);
            int after = reply_after_block(conn);
            if (after < 0) return broken(conn, after);
            if (after == 1) return st.status;
            break;
        }
        case 'I': {
            int r = drop_insert_id(conn);
            if (r != 0) return r;
            int after = reply_after_block(conn);
            if (after < 0) return broken(conn, after);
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
            if (r != 0) return broken(conn, r);
            printf("Server Error %s \n", text);
            set_conn_error_owned(conn, text);
            // Reading goes on after a server error, up to the closing 'K', so that the next
            // command does not meet leftovers of this reply.
            reply_status_set(&st, ZQC_ERR);
            break;
        }
        case 'W':
        case 'M': {
            int r = reply_read_text(conn, kind, &st);
            if (r != 0) return broken(conn, r);
            break;
        }
        case 'P': {
            zqc_recv_outparam(conn, conn->bound_params);
            int r = drop_out_value(conn);
            if (r != 0) return r;
            set_conn_error(conn, kOutputNeedsParams);
            reply_status_set(&st, -56);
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
    // Copied before the bound parameters are touched, so a failure here leaves them in place.
    std::unique_ptr<char, Free_Deleter> copy(strdup(sql));
    if (!copy) return ZQC_NO_MEMORY;
    // Held through the send and the whole reply, so that another call taking the lock cannot mix
    // its bytes in.
    Conn_Lock_Guard lock(conn);
    ZQCSParam* set = conn->bound_params;
    if (zqc_stream_usable(conn) != 0) {
        // A bound set serves one call, even one that sends nothing.
        if (set) zqc_consume_bound_params(conn);
        return ZQC_NET_ERR;
    }
    if (set) {
        sendCommand_n(conn, copy.get(), zqc_frame_param_count(set, false));
        int sent = send_params(conn, set);
        // Consumed before sent is looked at, so a failed send uses up the set as well.
        zqc_consume_bound_params(conn);
        if (sent != 0) return ZQC_NET_ERR;
        rh_flush(conn);
    } else {
        sendCommand0(conn, copy.get());
    }
    return recv_Query_One(conn, value, value_type);
}
