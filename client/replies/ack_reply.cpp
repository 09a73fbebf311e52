#include "replies/ack_reply.h"

#include <stdlib.h>

namespace {

const Reply_Handlers kNoHandlers = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

int ack_reply_read(Conn_Attrs* conn, const Reply_Rules& rules, char** error, bool* answered) {
    Reply rp;
    reply_init(&rp, conn, rules);
    const int status = reply_read(&rp, kNoHandlers);
    if (answered) *answered = rp.kinds_read > 0;
    if (error) {
        // A reply that could not be read hands no text out.
        *error = rp.ended ? rp.error_text : nullptr;
        if (rp.ended) rp.error_text = nullptr;
    }
    reply_release(&rp);
    return status;
}
