// Parameter values on the wire: the parameter block after a command frame
// and the batch block after a batch frame.
#ifndef ZQC_PARAM_ENCODING_H
#define ZQC_PARAM_ENCODING_H

#include "records/conn_attrs.h"

extern "C" {
// Writes the parameter block of set (not flushed). 0, or -1 when a LOB
// chunk could not be sent.
int send_params(Conn_Attrs* conn, ZQCSParam* set);
// Writes the batch block of an array set and releases its contents.
void zqc_sendparamS(Conn_Attrs* conn, ZQCSParam* set);
int getDBTYPE(int c_type);
void zqc_sendparam(void);
}

// Count word of a single command's frame for set: its parameter count
// (0 for none). procedure_call leaves out a trailing return-value entry.
int zqc_frame_param_count(const ZQCSParam* set, bool procedure_call);

// 0 when set can go out; -1 with the text in the connection when one of
// its values cannot (nothing sent, the stream untouched).
int zqc_params_sendable(Conn_Attrs* conn, const ZQCSParam* set);

// A command that carries the connection's bound set: the frame, the
// parameter block, the set consumed, flushed; without a set, the frame with
// count word 0. 0; -1 the set was refused before anything was sent (the
// text in the connection, the set consumed); -4 the block could not be
// sent (the stream is out of step).
int zqc_send_with_bound_params(Conn_Attrs* conn, const char* text);

// A statement with the connection's bound set, under the caller's lock:
// what zqc_send_with_bound_params returns, or -4 with the text above when
// the stream is out of step (nothing sent, the set consumed).
int zqc_send_statement(Conn_Attrs* conn, const char* text);

#endif
