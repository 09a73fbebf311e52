// The rules of every reply the library reads, side by side in one table
// (reply_rules.cpp), so that what one reader does differently from another
// is a field, not a copy of the loop.
#ifndef ZQC_REPLY_RULES_H
#define ZQC_REPLY_RULES_H

#include "replies/reply.h"

extern const Reply_Rules kNoQueryReply;       // recv_noQuery: statements without rows
extern const Reply_Rules kProcedureReply;     // recv_noQuery_OP: procedure calls
extern const Reply_Rules kOneValueReply;      // recv_Query_One: one-value queries
extern const Reply_Rules kResultSetReply;     // recv_Query_Rs: statements with rows
extern const Reply_Rules kFetchReply;         // recv_Query_Cursor: FETCH of a named cursor
extern const Reply_Rules kPrepareReply;       // PREPARE
extern const Reply_Rules kAckReply;           // DEALLOCATE, the OPEN of a prepared cursor
extern const Reply_Rules kCursorAckReply;     // OPEN and CLOSE of server cursors
extern const Reply_Rules kLobReply;           // "get lob"

#endif
