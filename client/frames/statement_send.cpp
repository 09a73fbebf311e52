/*
 * Sends one command and, when the connection has a bound set, the block of values that belongs to
 * it. statement_send first settles whether the stream may be used, and flushes once frame and
 * block are written; send_block picks the count word and the form of the block.
 */
#include "frames/statement_send.h"

#include <stdint.h>

#include "frames/command_frame.h"
#include "frames/param_encoding.h"
#include "records/param_set.h"
#include "wire/transport.h"

namespace {

int send_block(Conn_Attrs* conn, const char* text, ZQCSParam* set, Bound_Set_Use use) {
    if (use == SET_AS_BATCH) {
        // Rows go in the high half, entries in the low: 3 rows of 2 entries give 196610.
        const uint32_t count = ((uint32_t)set->array_rows << 16) | (uint32_t)set->param_count;
        sendCommand_n(conn, text, (int32_t)count);
        // The block empties the set; without entries there is no block and
        // only the rows are left to let go of.
        if (set->param_count != 0) {
            zqc_sendparamS(conn, set);
        } else {
            params_reset(set);
        }
        // zqc_sendparamS returns nothing, so a failed batch shows only in this flag.
        return conn->stream_broken ? ZQC_NET_ERR : 0;
    }
    const int refused = params_sendable(conn, set);
    if (refused != 0) return refused;
    sendCommand_n(conn, text, params_frame_count(set, false));
    return send_params(conn, set) != 0 ? ZQC_NET_ERR : 0;
}

}  // namespace

int statement_send(Conn_Attrs* conn, const char* text, Bound_Set_Use use) {
    ZQCSParam* set = conn->bound_params;
    int status = stream_usable(conn);
    if (status == 0) {
        if (set == nullptr) {
            sendCommand0(conn, text);
        } else {
            status = send_block(conn, text, set, use);
            rh_flush(conn);
        }
    }
    if (use == SET_CONSUMED) params_consume_bound(conn);
    return status;
}
