// Reading the reply of a statement that returns no result set.
#ifndef ZQC_NON_QUERY_H
#define ZQC_NON_QUERY_H

#include "frames/command_frame.h"
#include "records/conn_attrs.h"

extern "C" {
// The reply status: 0 a bare 'K'; the count of 'D'/'U'; the number of 'I'
// messages; 1 after a warning or message; -1 after a server error; -56
// output values came; -4 network failure or a broken reply. The caller holds
// conn_lock.
int recv_noQuery(Conn_Attrs* conn);
}

// Reads the rest of an 'A' block (its kind byte already read) and drops it,
// up to and including the byte after the rows; an error among the rows
// fails *st with its text in the connection. 1 when 'K' ended the reply,
// 0 when another message follows, -4 (the stream is then broken).
int drain_result_block(Conn_Attrs* conn, Reply_Status* st);

#endif
