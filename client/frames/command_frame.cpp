// Command frames: "?", the text's length, the text, a zero byte and the
// count word; or the one continuation byte.
#include "frames/command_frame.h"

#include <string.h>

#include "base/error_codes.h"
#include "base/message_kind.h"
#include "records/error_text.h"
#include "wire/transport.h"

namespace {

// A stream that a reader abandoned must not carry new commands: nothing is
// sent and the socket is shut so that the reply read fails at once. So
// must a stream on which the server sent more than the last reply: what
// the next command read would not be its reply.
bool refuse_on_broken(Conn_Attrs* conn) {
    if (conn->stream_broken) {
        rh_refuse_stream(conn);
        return true;
    }
    if (rh_bytes_waiting(conn)) {
        stream_refuse_out_of_step(conn);
        return true;
    }
    return false;
}

void write_frame(Conn_Attrs* conn, const char* text, int32_t n) {
    size_t len = strlen(text);
    // The length field is an int32; longer texts cannot be framed.
    if (len > 0x7FFFFFF0u) len = 0x7FFFFFF0u;
    const unsigned char kind = FRAME_COMMAND;
    const unsigned char nul = 0;
    rh_send(conn, &kind, 1);
    rh_send_int32(conn, (int32_t)len);
    rh_send(conn, text, (int)len);
    rh_send(conn, &nul, 1);
    rh_send_int32(conn, n);
}

}  // namespace

int sendCommand0(Conn_Attrs* conn, const char* text) {
    if (refuse_on_broken(conn)) return 0;
    write_frame(conn, text, 0);
    rh_flush(conn);
    return 0;
}

int sendCommand_n(Conn_Attrs* conn, const char* text, int32_t n) {
    if (refuse_on_broken(conn)) return 0;
    write_frame(conn, text, n);
    return 0;
}

int sendContinuation(Conn_Attrs* conn) {
    // Sent inside a reply, whose later rows may well be waiting already.
    if (conn->stream_broken) {
        rh_refuse_stream(conn);
        return 0;
    }
    const unsigned char dot = FRAME_CONTINUE;
    rh_send(conn, &dot, 1);
    rh_flush(conn);
    return 0;
}

int stream_usable(Conn_Attrs* conn) {
    if (!conn->stream_broken) return 0;
    return stream_refuse_out_of_step(conn);
}

int stream_refuse_out_of_step(Conn_Attrs* conn) {
    rh_refuse_stream(conn);
    conn_set_error(conn, error_text(EC_OUT_OF_STEP));
    return ZQC_NET_ERR;
}
