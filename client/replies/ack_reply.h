// Short replies: 'K', after any texts (OPEN, CLOSE, DEALLOCATE).
#ifndef ZQC_ACK_REPLY_H
#define ZQC_ACK_REPLY_H

#include "records/conn_attrs.h"
#include "replies/reply.h"

// 0 'K' without an error; -1 a server error came; -4 / -5 the reply could
// not be read. With rules that keep the error's text for the caller, *error
// receives it (owned; NULL when none). *answered tells whether the server
// answered at all (a first kind byte arrived).
int ack_reply_read(Conn_Attrs* conn, const Reply_Rules& rules, char** error = nullptr,
             bool* answered = nullptr);

#endif
