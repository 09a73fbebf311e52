// The readers of replies whose blocks become results.
#ifndef ZQC_RESULT_REPLY_H
#define ZQC_RESULT_REPLY_H

#include "records/conn_attrs.h"
#include "records/result.h"

// Statement reply: status (see the readers), *out = first Result of the
// chain or NULL; on -4/-5 nothing is handed out and the stream is broken.
int recv_Query_Rs(Conn_Attrs* conn, Result** out);
// FETCH reply of a named cursor: rows of its 'A' block, or -1/-4/-5.
int recv_Query_Cursor(Conn_Attrs* conn, Result** out);

#endif
