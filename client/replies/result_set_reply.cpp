// The replies whose 'A' blocks become results: statements, and FETCHes of
// named cursors.
#include "replies/result_reply.h"

#include "base/error_codes.h"
#include "records/error_text.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "replies/rows.h"

namespace {

// Each block of a statement reply becomes a Result of the chain.
int statement_block(Reply* rp) {
    Result* r = new_Result(ZQC_RK_ROWS, rp->conn);
    if (!r) return reply_broken(rp->conn, ZQC_NO_MEMORY);
    reply_chain(rp, r);
    // A description that failed leaves the rows unreadable.
    if (recv_fields_info(rp->conn, r) != 0) return reply_protocol_fault(rp->conn);
    int rs;
    recv_rows(rp->conn, r, -1, &rs);
    if (exchange_lost(rs)) return reply_broken(rp->conn, rs);
    if (rs != 0) reply_status_set(&rp->st, ZQC_ERR);
    reply_status_set(&rp->st, (int)(r->row_count % RS_BATCH_ROWS));
    return REPLY_GOES_ON;
}

bool same_layout(const Result* a, const Result* b) {
    if (a->col_count != b->col_count) return false;
    for (int i = 0; i < a->col_count; ++i)
        if (a->fields[i].wire_type != b->fields[i].wire_type) return false;
    return true;
}

// A FETCH reply holds one Result: a later block of the same layout
// continues it; one of another layout is read, dropped, and fails the reply.
int fetch_block(Reply* rp) {
    Conn_Attrs* conn = rp->conn;
    Result* blk = new_Result(ZQC_RK_ROWS, conn);
    if (!blk) return reply_broken(conn, ZQC_NO_MEMORY);
    if (recv_fields_info(conn, blk) != 0) {
        free_Result(blk);
        return reply_protocol_fault(conn);
    }
    Result* target = blk;
    bool drop = false;
    if (!rp->first) {
        reply_chain(rp, blk);
    } else if (same_layout(rp->first, blk)) {
        free_Result(blk);
        blk = nullptr;
        target = rp->first;
    } else {
        drop = true;
    }
    int rs;
    recv_rows(conn, target, -1, &rs);
    if (drop) {
        free_Result(blk);
        reply_status_set(&rp->st, ZQC_ERR);
        conn_set_error(conn, error_text(EC_SECOND_LAYOUT));
    }
    if (exchange_lost(rs)) return reply_broken(conn, rs);
    if (rs != 0) reply_status_set(&rp->st, ZQC_ERR);
    reply_status_set(&rp->st, (int)rp->first->row_count);
    return REPLY_GOES_ON;
}

const Reply_Handlers kStatementHandlers = {statement_block, nullptr, nullptr, nullptr};
const Reply_Handlers kFetchHandlers = {fetch_block, nullptr, nullptr, nullptr};

// The chain is handed out only when the reply was read to its end.
int read_into(Conn_Attrs* conn, const Reply_Rules& rules, const Reply_Handlers& h, Result** out) {
    Reply rp;
    reply_init(&rp, conn, rules);
    const int status = reply_read(&rp, h);
    if (rp.ended) {
        *out = rp.first;
        rp.first = rp.last = nullptr;
    }
    reply_release(&rp);
    return status;
}

}  // namespace

int recv_Query_Rs(Conn_Attrs* conn, Result** out) {
    return read_into(conn, kResultSetReply, kStatementHandlers, out);
}

int recv_Query_Cursor(Conn_Attrs* conn, Result** out) {
    return read_into(conn, kFetchReply, kFetchHandlers, out);
}
