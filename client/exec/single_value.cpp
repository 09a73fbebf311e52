// Queries of which only the first column of the first row is wanted: the
// connection's probe query and the server's version text.
#include "exec/single_value.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "frames/statement_send.h"
#include "records/result.h"
#include "replies/portion_rows.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "values/value_conversion.h"

namespace {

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

// Where the first value goes.
struct One_Value {
    void* value;
    int* value_type;
};

// 'A': rows in portions; the first value of a block that 'K' closes is
// handed out, a block the reply goes on after is dropped.
int on_block(Reply* rp) {
    Result* closed;
    int portion;
    const int after = reply_portioned_block(rp, &closed, &portion);
    if (after <= 0) return after;
    Result_Owner r(closed, free_Result);
    const One_Value* out = static_cast<const One_Value*>(rp->reader);
    hand_out(r.get(), out->value, out->value_type);
    reply_status_set(&rp->st, 0);
    rp->end_status = rp->st.status;
    return REPLY_ENDED;
}

const Reply_Handlers kHandlers = {on_block, nullptr, nullptr, nullptr};

}  // namespace

int recv_Query_One(Conn_Attrs* conn, void* value, int* value_type) {
    One_Value out = {value, value_type};
    Reply rp;
    reply_init(&rp, conn, kOneValueReply, &out);
    return reply_read(&rp, kHandlers);
}
