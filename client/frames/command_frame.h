// Command frames to the server: the one frame writer, the continuation
// byte, and the broken-stream rule that every sender follows.
#ifndef ZQC_COMMAND_FRAME_H
#define ZQC_COMMAND_FRAME_H

#include <stdint.h>

#include "records/conn_attrs.h"

// A frame with count word 0, flushed. Always 0: a failed send shows as a
// failed read of the reply.
int sendCommand0(Conn_Attrs* conn, const char* text);
// A frame with count word n, not flushed: the parameter or batch block that
// follows shares the send buffer and the caller flushes.
int sendCommand_n(Conn_Attrs* conn, const char* text, int32_t n);

// The continuation request of the 200-row readers, flushed.
int sendContinuation(Conn_Attrs* conn);

// 0 when the connection's stream can carry an exchange; -4 with a text when
// an earlier reply left it out of step.
int stream_usable(Conn_Attrs* conn);

// The stream is out of step with the server: it is refused from now on
// (rh_refuse_stream) and the connection's text says so. -4.
int stream_refuse_out_of_step(Conn_Attrs* conn);

#endif
