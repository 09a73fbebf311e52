/*
 * Reads the reply to PREPARE by giving the shared reply loop handlers for parameter descriptions,
 * column descriptions and the end mark. Each description is built completely in a new object and
 * only then takes the place of the one on the connection, so a broken message leaves the old one
 * untouched. The final status comes from the end handler.
 */
#include "replies/prepare_reply.h"

#include <stdlib.h>

#include "records/conn_release.h"
#include "records/result.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "replies/rows.h"
#include "wire/transport.h"
#include "zqc_prepared.h"

namespace {

// '$': the description replaces the connection's bound set.
int described(Reply* rp) {
    Conn_Attrs* conn = rp->conn;
    ZQCSParam* set = params_new(PO_DESCRIBED);
    if (set == nullptr) return reply_broken(conn, ZQC_NO_MEMORY);
    const int r = recv_params_info2(conn, set);
    // The half-filled set still belongs to this function and is freed here. A field that could not
    // be read or is out of range counts as a protocol fault, other failures only mark the stream
    // broken.
    if (r != 0) {
        params_free_record(set);
        return r == ZQC_NET_ERR ? reply_protocol_fault(conn) : reply_broken(conn, r);
    }
    params_drop_bound(conn);
    conn->bound_params = set;
    return REPLY_GOES_ON;
}

// 'A': the statement's result columns, without rows.
int columns(Reply* rp) {
    Conn_Attrs* conn = rp->conn;
    Result* desc = new_Result(ZQC_RK_ROWS, conn);
    if (desc == nullptr) return reply_broken(conn, ZQC_NO_MEMORY);
    if (recv_fields_info(conn, desc) != 0) {
        free_Result(desc);
        return reply_protocol_fault(conn);
    }
    conn_release_prepared_desc(conn);
    conn->prepared_desc = desc;
    reply_status_set(&rp->st, ZQC_PREPARED_WITH_COLUMNS);
    return REPLY_GOES_ON;
}

int end(Reply* rp) {
    // A server error anywhere in the reply wins over the column status, and has_default_stmt then
    // keeps its earlier value.
    if (rp->st.failed) return ZQC_ERR;
    rp->conn->has_default_stmt = 1;
    return rp->st.status;
}

const Reply_Handlers kHandlers = {columns, nullptr, described, end};

}  // namespace

int recv_params_info2(Conn_Attrs* conn, ZQCSParam* set) {
    int32_t count;
    if (!rh_recv_int32(conn, &count)) return ZQC_NET_ERR;
    // A negative count, or more than the positions a statement can have, is
    // no description.
    if (count < 0 || count > ZQC_MAX_PARAM_POS) return ZQC_NET_ERR;
    // The set stays as params_new made it, and described() still binds it in place of the old one.
    if (count == 0) return 0;
    const int made = params_describe(set, count);
    if (made != 0) return made == ZQC_NO_MEMORY ? ZQC_NO_MEMORY : ZQC_NET_ERR;
    for (int i = 0; i < count; ++i) {
        char* name = nullptr;
        const int r = rh_recv_str(conn, &name);
        if (r != 0) return r;
        // An empty name is stored as NULL, so an unnamed parameter has one form only.
        if (name[0] == '\0') {
            free(name);
            name = nullptr;
        }
        // The set takes the name before the integers are read, so an early return below leaves it
        // within reach of the caller that frees the set.
        set->param_names[i] = name;
        // The position is not used by anything: the entry's place is its
        // position.
        int32_t position, type, size;
        if (!rh_recv_int32(conn, &position) || !rh_recv_int32(conn, &type) ||
            !rh_recv_int32(conn, &size))
            return ZQC_NET_ERR;
        set->c_types[i] = type;
        set->buf_sizes[i] = size;
    }
    return 0;
}

int recv_prepare_reply(Conn_Attrs* conn) {
    Reply rp;
    reply_init(&rp, conn, kPrepareReply);
    return reply_read(&rp, kHandlers);
}
