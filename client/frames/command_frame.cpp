// Command frames and the reply-message rules shared by the readers.
#include "frames/command_frame.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "base/out_sink.h"
#include "records/error_text.h"
#include "frames/param_encoding.h"
#include "records/param_set.h"
#include "wire/transport.h"
#include "zqc_types.h"

namespace {

const char kBrokenText[] =
    "[EC0113]Connection out of step with the server after a broken reply; reconnect";

// A stream that a reader abandoned must not carry new commands: nothing is
// sent and the socket is shut so that the reply read fails at once.
bool refuse_on_broken(Conn_Attrs* conn) {
    if (!conn->stream_broken) return false;
    // Dropping the buffered bytes would otherwise also clear the mark.
    rh_reset_stream(conn);
    conn->stream_broken = 1;
    if (conn->sock_fd > 0) shutdown(conn->sock_fd, SHUT_RDWR);
    return true;
}

void write_frame(Conn_Attrs* conn, const char* text, int32_t n) {
    size_t len = strlen(text);
    // The length field is an int32; longer texts cannot be framed.
    if (len > 0x7FFFFFF0u) len = 0x7FFFFFF0u;
    const unsigned char kind = FRAME_KIND;
    const unsigned char nul = 0;
    rh_send(conn, &kind, 1);
    rh_send_int32(conn, (int32_t)len);
    rh_send(conn, text, (int)len);
    rh_send(conn, &nul, 1);
    rh_send_int32(conn, n);
}

}  // namespace

extern "C" int sendCommand0(Conn_Attrs* conn, const char* text) {
    if (refuse_on_broken(conn)) return 0;
    write_frame(conn, text, 0);
    rh_flush(conn);
    return 0;
}

extern "C" int sendCommand_n(Conn_Attrs* conn, const char* text, int32_t n) {
    if (refuse_on_broken(conn)) return 0;
    write_frame(conn, text, n);
    return 0;
}

int sendContinuation(Conn_Attrs* conn) {
    if (refuse_on_broken(conn)) return 0;
    const unsigned char dot = FRAME_CONTINUE;
    rh_send(conn, &dot, 1);
    rh_flush(conn);
    return 0;
}

bool reply_read_kind(Conn_Attrs* conn, char* kind) {
    return rh_recv_char(conn, kind);
}

int reply_after_block(Conn_Attrs* conn) {
    char c;
    if (!rh_recv_char(conn, &c)) return reply_broken(conn, ZQC_NET_ERR);
    if (c == 'K') return 1;
    rh_push_back(conn, (unsigned char)c);
    return 0;
}

int reply_read_text(Conn_Attrs* conn, char kind, Reply_Status* st) {
    char* text = nullptr;
    int r = rh_recv_str(conn, &text);
    if (r != 0) return reply_broken(conn, r);
    if (kind == 'E' || kind == 'F') {
        reply_status_set(st, ZQC_ERR);
    } else {
        out_print(kind == 'W' ? "Server Warning %s \n" : "Server Message %s \n", text);
        reply_status_set(st, 1);
    }
    set_conn_error_owned(conn, text);
    return 0;
}

const char kReplyOutputNeedsParams[] =
    "[EC0056]when execute sql with output params or return value need bind_params";

int reply_read_insert_id(Conn_Attrs* conn, bool keep) {
    int32_t n;
    if (!rh_recv_int32(conn, &n)) return ZQC_NET_ERR;
    if (n < 0 || n > RH_MAX_STR_LEN) return ZQC_ERR;
    char id[32];
    const int kept = n < 31 ? n : 31;
    if (!rh_recv(conn, id, kept) || !reply_skip(conn, n - kept)) return ZQC_NET_ERR;
    if (keep) {
        id[kept] = '\0';
        memcpy(conn->last_insert_id, id, (size_t)kept + 1);
    }
    return 0;
}

namespace {

int reply_lost(Conn_Attrs* conn, const Reply_Lost_Note* note) {
    if (note) {
        out_line(note->printed);
        set_conn_error(conn, note->text);
    }
    return reply_broken(conn, ZQC_NET_ERR);
}

}  // namespace

int reply_read_count_block(Conn_Attrs* conn, int32_t* count, const Reply_Lost_Note* note) {
    if (!rh_recv_int32(conn, count)) return reply_lost(conn, note);
    return reply_after_block(conn);
}

int reply_read_insert_block(Conn_Attrs* conn, bool keep, const Reply_Lost_Note* note) {
    int r = reply_read_insert_id(conn, keep);
    if (r == ZQC_ERR) return reply_protocol_fault(conn);
    if (r != 0) return reply_lost(conn, note);
    return reply_after_block(conn);
}

int reply_read_tally(Conn_Attrs* conn, char kind, Reply_Tally* t, const Reply_Lost_Note* note,
                     int* end) {
    int after;
    if (kind == 'I') {
        after = reply_read_insert_block(conn, true, note);
        if (after < 0) return after;
        ++t->inserts;
        *end = t->st.failed ? t->st.status : t->inserts;
    } else {
        int32_t count;
        after = reply_read_count_block(conn, &count, note);
        if (after < 0) return after;
        reply_status_set(&t->st, count);
        *end = t->st.status;
    }
    return after;
}

int reply_drop_output(Conn_Attrs* conn, char kind, Reply_Status* st) {
    int32_t index, type, size;
    if ((kind == 'P' && !rh_recv_int32(conn, &index)) || !rh_recv_int32(conn, &type) ||
        !rh_recv_int32(conn, &size))
        return reply_broken(conn, ZQC_NET_ERR);
    if (size < 0) return reply_protocol_fault(conn);
    if (!reply_skip(conn, size)) return reply_broken(conn, ZQC_NET_ERR);
    set_conn_error(conn, kReplyOutputNeedsParams);
    reply_status_set(st, -56);
    return 0;
}

bool reply_skip(Conn_Attrs* conn, int64_t count) {
    char scratch[4096];
    while (count > 0) {
        int piece = count > (int64_t)sizeof scratch ? (int)sizeof scratch : (int)count;
        if (!rh_recv(conn, scratch, piece)) return false;
        count -= piece;
    }
    return true;
}

int reply_read_ack(Conn_Attrs* conn, char** error) {
    *error = nullptr;
    int status = 0;
    for (;;) {
        char kind;
        if (!rh_recv_char(conn, &kind)) return ZQC_NET_ERR;
        if (kind == 'K') return status;
        char* text = nullptr;
        int r = rh_recv_str(conn, &text);
        if (r != 0) {
            // An unreadable text leaves the stream in an unknown place.
            free(*error);
            *error = nullptr;
            if (r == ZQC_NET_ERR) conn->stream_broken = 1;
            return ZQC_NET_ERR;
        }
        if (kind == 'W' || kind == 'M') {
            set_conn_error_owned(conn, text);
        } else {
            free(*error);
            *error = text;
            status = ZQC_ERR;
        }
    }
}

int reply_protocol_fault(Conn_Attrs* conn) {
    conn->stream_broken = 1;
    refuse_on_broken(conn);
    set_conn_error(conn, kBrokenText);
    return ZQC_NET_ERR;
}

int zqc_stream_usable(Conn_Attrs* conn) {
    if (!conn->stream_broken) return 0;
    refuse_on_broken(conn);
    set_conn_error(conn, kBrokenText);
    return ZQC_NET_ERR;
}

int zqc_send_statement(Conn_Attrs* conn, const char* text) {
    if (zqc_stream_usable(conn) != 0) {
        zqc_consume_bound_params(conn);
        return ZQC_NET_ERR;
    }
    return zqc_send_with_bound_params(conn, text);
}
