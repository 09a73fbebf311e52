// The one sender of commands that carry the connection's bound set.
#ifndef ZQC_STATEMENT_SEND_H
#define ZQC_STATEMENT_SEND_H

#include "records/conn_attrs.h"

// What the command does with the connection's bound set.
enum Bound_Set_Use {
    SET_CONSUMED,   // a plain, one-value or cursor statement: the set lasts this one
    SET_KEPT,       // a procedure call or a prepared execution: the caller decides after the reply
    SET_AS_BATCH    // a batch: the array set's rows go in the batch block and are released
};

// Under the caller's lock: the stream's check, the set's check, the frame
// (count word: the set's entries but the RETURN ones; a batch's rows << 16
// | entries), the parameter or batch block, the flush. Without a set: the
// frame with count word 0. 0; -1 the set was refused before anything was
// sent (its text in the connection); -4 the stream was out of step (nothing
// sent) or the block could not all go (the stream is then refused). A set
// used SET_CONSUMED is consumed on every path.
int statement_send(Conn_Attrs* conn, const char* text, Bound_Set_Use use);

#endif
