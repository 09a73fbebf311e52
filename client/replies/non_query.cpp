// The reply of a statement without a result set.
#include "replies/non_query.h"

#include <memory>

#include "records/result.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "replies/rows.h"

namespace {

// An 'A' block nobody asked for: read to its end so that the next command
// does not take it for its own reply. An error among its rows fails the
// reply.
int drain_block(Reply* rp) {
    Conn_Attrs* conn = rp->conn;
    Result* r = new_Result(ZQC_RK_ROWS, conn);
    if (!r) return reply_broken(conn, ZQC_NET_ERR);
    std::unique_ptr<Result, int (*)(Result*)> owner(r, free_Result);
    if (recv_fields_info(conn, r) != 0) return reply_protocol_fault(conn);
    for (;;) {
        const int k = skip_record(conn, r);
        if (k == REPLY_NO_ROW) break;
        if (k != 0) return reply_broken(conn, k);
    }
    if (r->in_row_error) reply_status_set(&rp->st, ZQC_ERR);
    return reply_end_after_block(rp, rp->st.status);
}

const Reply_Handlers kHandlers = {drain_block, nullptr, nullptr, nullptr};

}  // namespace

int recv_noQuery(Conn_Attrs* conn) {
    Reply rp;
    reply_init(&rp, conn, kNoQueryReply);
    return reply_read(&rp, kHandlers);
}
