// The 200-row grain of the procedure and one-value readers.
#include "replies/portion_rows.h"

#include "base/message_kind.h"
#include "frames/command_frame.h"
#include "replies/reply.h"
#include "replies/rows.h"
#include "wire/transport.h"
#include "zqc_types.h"

int read_portioned_rows(Conn_Attrs* conn, Result* r, int* last_portion, bool* rows_failed) {
    *last_portion = 0;
    *rows_failed = false;
    int st;
    int64_t total = recv_rows(conn, r, PORTION_ROWS, &st);
    if (exchange_lost(st)) return reply_broken(conn, st);
    if (st < 0) *rows_failed = true;
    if (total == PORTION_ROWS) {
        char c;
        if (!rh_recv_char(conn, &c)) return reply_broken(conn, ZQC_NET_ERR);
        // 'K' right after a full portion is the end of the reply: reading
        // one more byte would wait for the next reply.
        if (c == MSG_END) {
            *last_portion = PORTION_ROWS;
            return 1;
        }
        rh_push_back(conn, (unsigned char)c);
        sendContinuation(conn);
        // Everything that follows is read, so that no row is left for the
        // next command to take as its reply.
        total += recv_rows(conn, r, -1, &st);
        if (exchange_lost(st)) return reply_broken(conn, st);
        if (st < 0) *rows_failed = true;
    }
    *last_portion = total == 0 ? 0 : (int)((total - 1) % PORTION_ROWS) + 1;
    return reply_after_block(conn);
}

int reply_portioned_block(Reply* rp, Result** closed, int* last_portion) {
    Conn_Attrs* conn = rp->conn;
    *closed = nullptr;
    *last_portion = 0;
    Result* r = new_Result(ZQC_RK_ROWS, conn);
    if (!r) return reply_broken(conn, ZQC_NO_MEMORY);
    bool rows_failed = false;
    const int after = recv_fields_info(conn, r) != 0
                          ? reply_protocol_fault(conn)
                          : read_portioned_rows(conn, r, last_portion, &rows_failed);
    if (rows_failed) reply_status_set(&rp->st, ZQC_ERR);
    if (after == 1) *closed = r;
    else free_Result(r);
    return after;
}
