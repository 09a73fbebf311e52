// Reply readers for statements and for FETCHes of named cursors.
#include <stdlib.h>
#include <string.h>

#include "frames/command_frame.h"
#include "records/error_text.h"
#include "records/result.h"
#include "wire/transport.h"

namespace {

// The reply cannot be followed any further.
int broken(Conn_Attrs* conn, Result* chain, int status) {
    free_result_chain(chain);
    return reply_broken(conn, status);
}

// The server broke the protocol (a message no reader knows, descriptions
// that cannot be read): the connection is refused from now on.
int protocol_fault(Conn_Attrs* conn, Result* chain) {
    free_result_chain(chain);
    return reply_protocol_fault(conn);
}

// 'E', 'F', 'W' or 'M' after its kind byte: 0, or a fatal -4/-5. The text
// replaces the connection's; an error sets *failed and makes *status -1,
// any other text makes it 0.
int read_server_text(Conn_Attrs* conn, char kind, bool* failed, int* status) {
    char* text = nullptr;
    int st = rh_recv_str(conn, &text);
    if (st != 0) return st;
    const bool error = kind == 'E' || kind == 'F';
    if (error) *failed = true;
    zqc_print_recv_text(conn, kind, text);
    set_conn_error_owned(conn, text);
    *status = error ? ZQC_ERR : 0;
    return 0;
}

inline void chain_append(Result** first, Result** last, Result* r) {
    if (*last) (*last)->next_result = r;
    else *first = r;
    *last = r;
}

bool same_layout(const Result* a, const Result* b) {
    if (a->col_count != b->col_count) return false;
    for (int i = 0; i < a->col_count; ++i)
        if (a->fields[i].wire_type != b->fields[i].wire_type) return false;
    return true;
}

}  // namespace

int recv_Query_Rs(Conn_Attrs* conn, Result** out) {
    Result* first = nullptr;
    Result* last = nullptr;
    int status = 0;
    bool failed = false;  // an error anywhere fails the whole reply
    for (;;) {
        char kind;
        if (!rh_recv_char(conn, &kind)) return broken(conn, first, ZQC_NET_ERR);
        switch (kind) {
        case 'A': {
            Result* r = new_Result(ZQC_RK_ROWS, conn);
            if (!r) return broken(conn, first, ZQC_NO_MEMORY);
            chain_append(&first, &last, r);
            // A description that failed leaves the rows unreadable.
            if (recv_fields_info(conn, r) != 0) return protocol_fault(conn, first);
            int rs;
            recv_rows(conn, r, -1, &rs);
            if (rs == ZQC_NET_ERR || rs == ZQC_NO_MEMORY) return broken(conn, first, rs);
            if (rs != 0) failed = true;
            status = (int)(r->row_count % RS_BATCH_ROWS);
            break;
        }
        case 'D':
        case 'U': {
            int32_t count;
            if (!rh_recv_int32(conn, &count)) return broken(conn, first, ZQC_NET_ERR);
            Result* r = new_Result(kind == 'D' ? ZQC_RK_DELETE_COUNT : ZQC_RK_UPDATE_COUNT, nullptr);
            if (!r) return broken(conn, first, ZQC_NO_MEMORY);
            r->affected = count;
            chain_append(&first, &last, r);
            break;
        }
        case 'I': {
            if (reply_read_insert_id(conn, true) != 0) return broken(conn, first, ZQC_NET_ERR);
            Result* r = new_Result(ZQC_RK_INSERT_ID, nullptr);
            if (!r) return broken(conn, first, ZQC_NO_MEMORY);
            memcpy(r->insert_id, conn->last_insert_id, sizeof r->insert_id);
            chain_append(&first, &last, r);
            first->affected += 1;
            break;
        }
        case 'E':
        case 'F':
        case 'W':
        case 'M': {
            int st = read_server_text(conn, kind, &failed, &status);
            if (st != 0) return broken(conn, first, st);
            break;
        }
        case 'K':
            *out = first;
            return failed ? ZQC_ERR : status;
        default:
            // No reader knows this message: whatever follows is unreadable.
            return protocol_fault(conn, first);
        }
    }
}

int recv_Query_Cursor(Conn_Attrs* conn, Result** out) {
    Result* res = nullptr;
    int status = 0;
    bool failed = false;
    for (;;) {
        char kind;
        if (!rh_recv_char(conn, &kind)) return broken(conn, res, ZQC_NET_ERR);
        switch (kind) {
        case 'A': {
            Result* blk = new_Result(ZQC_RK_ROWS, conn);
            if (!blk) return broken(conn, res, ZQC_NO_MEMORY);
            if (recv_fields_info(conn, blk) != 0) {
                free_Result(blk);
                return protocol_fault(conn, res);
            }
            // Rows of one layout only share a Result: a later block of the
            // same layout continues it, one of another layout is read and
            // dropped, and the reply fails.
            Result* target = blk;
            bool drop = false;
            if (!res) {
                res = blk;
            } else if (same_layout(res, blk)) {
                free_Result(blk);
                blk = nullptr;
                target = res;
            } else {
                drop = true;
            }
            int rs;
            recv_rows(conn, target, -1, &rs);
            if (drop) {
                free_Result(blk);
                failed = true;
                set_conn_error(conn, "fetch reply with a second result layout: its rows were dropped");
            }
            if (rs == ZQC_NET_ERR || rs == ZQC_NO_MEMORY) return broken(conn, res, rs);
            if (rs != 0) failed = true;
            status = (int)res->row_count;
            break;
        }
        case 'D':
        case 'U': {
            int32_t count;
            if (!rh_recv_int32(conn, &count)) return broken(conn, res, ZQC_NET_ERR);
            break;
        }
        case 'I': {
            if (reply_read_insert_id(conn, false) != 0) return broken(conn, res, ZQC_NET_ERR);
            break;
        }
        case 'E':
        case 'F':
        case 'W':
        case 'M': {
            int st = read_server_text(conn, kind, &failed, &status);
            if (st != 0) return broken(conn, res, st);
            break;
        }
        case 'K':
            *out = res;
            return failed ? ZQC_ERR : status;
        default:
            return protocol_fault(conn, res);
        }
    }
}
