// The "get lob" reply: one described block of one column, one 'R', then
// pieces (int32 flag 1, int32 length, bytes) up to a flag 0; no 'K'.
#include "exec/lob_fetch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/message_kind.h"
#include "frames/command_frame.h"
#include "records/conn_lock.h"
#include "records/result.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "replies/rows.h"
#include "wire/transport.h"

namespace {

// Reads n bytes of a piece straight into the chunks.
bool recv_into(Conn_Attrs* conn, ZelqaLob_* lob, int32_t n) {
    while (n > 0) {
        int32_t piece = n;
        unsigned char* dst = lob_room(lob, &piece);
        if (dst == nullptr) return false;
        if (!rh_recv(conn, dst, piece)) return false;
        lob->total_length += piece;
        n -= piece;
    }
    return true;
}

int contents(Reply* rp) {
    Conn_Attrs* conn = rp->conn;
    ZelqaLob_* lob = static_cast<ZelqaLob_*>(rp->reader);
    // An error reply is texts and 'K' only.
    if (rp->st.failed) return reply_broken(conn, ZQC_ERR);
    Result* r = new_Result(ZQC_RK_ROWS, conn);
    if (r == nullptr) return ZQC_BAD_HANDLE;
    const int fst = recv_fields_info(conn, r);
    free_Result(r);
    if (fst == ZQC_NO_MEMORY) return reply_broken(conn, ZQC_BAD_HANDLE);
    if (fst != 0) return reply_broken(conn, ZQC_NET_ERR);

    char kind;
    if (!rh_recv_char(conn, &kind)) return reply_broken(conn, ZQC_NET_ERR);
    if (kind != MSG_ROW) return reply_broken(conn, ZQC_NET_ERR);
    for (;;) {
        int32_t flag;
        if (!rh_recv_int32(conn, &flag)) return reply_broken(conn, ZQC_NET_ERR);
        if (flag == 0) break;
        int32_t len;
        if (!rh_recv_int32(conn, &len) || len < 0) return reply_broken(conn, ZQC_NET_ERR);
        if (!recv_into(conn, lob, len)) return reply_broken(conn, ZQC_NET_ERR);
    }
    rp->end_status = ZQC_OK;
    return REPLY_ENDED;
}

// 'K' ends an error reply; before the contents it ends nothing the
// exchange can use.
int end(Reply* rp) {
    if (rp->st.failed) return ZQC_ERR;
    return reply_broken(rp->conn, ZQC_NET_ERR);
}

const Reply_Handlers kHandlers = {contents, nullptr, nullptr, end};

}  // namespace

int ZQGetCLobDesc(Conn_Attrs* conn, ZelqaLob_* lob) {
    if (conn == nullptr || lob == nullptr || lob->descriptor == nullptr) return ZQC_BAD_HANDLE;
    // Name (13), separator, then the limit text: shorter is no descriptor.
    if (strlen(lob->descriptor) < 14) return ZQC_BAD_HANDLE;
    char text[128];
    const int n = snprintf(text, sizeof text, "get lob '%.13s' offset 0 limit %s ", lob->descriptor,
                           lob->descriptor + 14);
    if (n < 0 || n >= (int)sizeof text) return ZQC_BAD_HANDLE;

    Conn_Command cmd(conn);
    sendCommand_n(conn, text, 0);
    rh_flush(conn);

    Reply rp;
    reply_init(&rp, conn, kLobReply, lob);
    const int status = reply_read(&rp, kHandlers);
    if (rp.error_text != nullptr) {
        free(lob->Error_Text);
        lob->Error_Text = rp.error_text;
        rp.error_text = nullptr;
    }
    reply_release(&rp);
    return status;
}
