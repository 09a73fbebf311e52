// Procedure and function calls: the reply whose 'O' (return value) and 'P'
// (OUT value) messages are written into the bound set's buffers.
#ifndef ZQC_PROCEDURE_EXEC_H
#define ZQC_PROCEDURE_EXEC_H

#include "records/conn_attrs.h"
#include "records/result.h"

// A call with the connection's bound set (under its lock): the OUT, INOUT
// and return values that come back go into the bound buffers; rows the
// reply carries are read and dropped. The set stays bound, emptied unless
// the caller made it. result is not used.
int procedure_call(Conn_Attrs* conn, const char* sql, Result* result);

// The reply reader of a procedure call; the caller holds conn_lock. *out
// receives a result set that 'K' closed (the caller frees it).
int recv_noQuery_OP(Conn_Attrs* conn, Result** out);

#endif
