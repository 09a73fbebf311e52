// The "show version" query: a command frame without parameters and a
// one-value reply.
#include "server_version.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "command_frame.h"
#include "conn_lock.h"
#include "error_text.h"
#include "result.h"
#include "transport.h"
#include "value_conversion.h"
#include "value_text.h"

namespace {

const char kQuery[] = "show version";
const int kPortion = 200;

using Result_Owner = std::unique_ptr<Result, int (*)(Result*)>;

int broken(Conn_Attrs* conn, int status) {
    conn->stream_broken = 1;
    return status;
}

// The first value of a result closed by 'K' into area (64 bytes); *wire_type
// gets the column's wire type, plus 100 when area holds an int32 length and
// a pointer to a copy.
void hand_out_first(Result* r, char* area, int* wire_type) {
    if (r->row_count == 0) {
        *wire_type = 0;
        memset(area, 0, 4);
        return;
    }
    if (r->col_count < 1 || r->fields == nullptr) return;
    *wire_type = r->fields[0].wire_type;
    int form = 0;
    Get_first_one(r, area, &form);
    if (form == 1) *wire_type += 100;
}

// Rows of an 'A' block in portions of 200; after a full first portion that
// the reply does not end, one continuation request, then portions until a
// short one. The count of the last portion, or -4/-5.
int read_rows(Conn_Attrs* conn, Result* r, bool* ended) {
    *ended = false;
    int n = recvRecords200(conn, r);
    if (conn->stream_broken) return ZQC_NET_ERR;
    if (n == kPortion) {
        int after = reply_after_block(conn);
        if (after < 0) return broken(conn, after);
        if (after == 1) {
            *ended = true;
            return n;
        }
        sendContinuation(conn);
        do {
            n = recvRecords200(conn, r);
            if (conn->stream_broken) return ZQC_NET_ERR;
        } while (n == kPortion);
    }
    return n;
}

// The reply of a one-value query. area is 64 bytes; *wire_type is written
// only when a value was handed out.
int read_one_value(Conn_Attrs* conn, char* area, int* wire_type) {
    Reply_Status st = {0, false};
    Result_Owner rows(nullptr, free_Result);
    for (;;) {
        char kind;
        if (!reply_read_kind(conn, &kind)) return broken(conn, ZQC_NET_ERR);
        switch (kind) {
        case 'A': {
            rows.reset(new_Result(4, conn));
            if (!rows) return broken(conn, ZQC_NO_MEMORY);
            if (recv_fields_info(conn, rows.get()) != 0) return reply_protocol_fault(conn);
            bool ended;
            int n = read_rows(conn, rows.get(), &ended);
            if (n < 0) return n;
            if (rows->in_row_error) reply_status_set(&st, ZQC_ERR);
            reply_status_set(&st, n);
            int after = ended ? 1 : reply_after_block(conn);
            if (after < 0) return broken(conn, after);
            if (after == 1) {
                if (st.failed) return st.status;
                hand_out_first(rows.get(), area, wire_type);
                return 0;
            }
            break;
        }
        case 'D':
        case 'U': {
            int32_t count;
            if (!rh_recv_int32(conn, &count)) return broken(conn, ZQC_NET_ERR);
            reply_status_set(&st, kind == 'D' ? 3 : 2);
            int after = reply_after_block(conn);
            if (after < 0) return broken(conn, after);
            if (after == 1) return st.status;
            break;
        }
        case 'I': {
            // The row id is not kept.
            int32_t n;
            if (!rh_recv_int32(conn, &n)) return broken(conn, ZQC_NET_ERR);
            if (n < 0 || n > RH_MAX_STR_LEN) return reply_protocol_fault(conn);
            if (!reply_skip(conn, n)) return broken(conn, ZQC_NET_ERR);
            reply_status_set(&st, 1);
            int after = reply_after_block(conn);
            if (after < 0) return broken(conn, after);
            if (after == 1) return st.status;
            break;
        }
        case 'E':
        case 'F': {
            char* text = nullptr;
            int r = rh_recv_str(conn, &text);
            if (r != 0) return broken(conn, r);
            printf("Server Error %s \n", text);
            set_conn_error_owned(conn, text);
            reply_status_set(&st, ZQC_ERR);
            break;
        }
        case 'W':
        case 'M': {
            int r = reply_read_text(conn, kind, &st);
            if (r != 0) return broken(conn, r);
            break;
        }
        case 'K':
            return st.status;
        default:
            // An OUT value or an unknown message: its length is unknown
            // here, so nothing after it can be read in step.
            return reply_protocol_fault(conn);
        }
    }
}

}  // namespace

int zqc_server_version(Conn_Attrs* conn, std::string* text) {
    text->clear();
    char area[VALUE_WORK_AREA];
    memset(area, 0, sizeof area);
    int wire_type = -1;
    int status;
    {
        Conn_Lock_Guard guard(conn);
        if (conn->sock_fd < 0) return ZQC_NET_ERR;
        status = zqc_stream_usable(conn);
        if (status != 0) return status;
        sendCommand0(conn, kQuery);
        status = read_one_value(conn, area, &wire_type);
    }
    if (wire_type >= 100) {
        int32_t len;
        char* copy;
        memcpy(&len, area, sizeof len);
        memcpy(&copy, area + 4, sizeof copy);
        if (copy != nullptr && len > 0) text->assign(copy, (size_t)len);
        free(copy);
    } else if (wire_type > 0) {
        text->assign(area, strnlen(area, sizeof area));
    }
    return status;
}
