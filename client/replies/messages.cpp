/*
 * Decodes the body of one reply message from the connection, once the reply loop has taken its
 * kind byte. Output values need two calls in order: read_out_header gives type and size, then
 * read_out_value takes exactly that many bytes. Each success leaves the stream at the next kind
 * byte, which is why unwanted bytes are read and dropped rather than left behind.
 */
#include "replies/messages.h"

#include <stdlib.h>
#include <string.h>

#include "base/error_codes.h"
#include "base/message_kind.h"
#include "base/wire_type.h"
#include "records/error_text.h"
#include "replies/reply.h"
#include "wire/transport.h"

int read_text_message(Conn_Attrs* conn, char** text) { return rh_recv_str(conn, text); }

bool read_count_message(Conn_Attrs* conn, int32_t* count) { return rh_recv_int32(conn, count); }

int reply_read_insert_id(Conn_Attrs* conn, bool keep) {
    int32_t n;
    if (!rh_recv_int32(conn, &n)) return ZQC_NET_ERR;
    if (n < 0 || n > RH_MAX_STR_LEN) return ZQC_ERR;
    char id[32];
    // At most 31 characters and a zero fit in id. A 40-byte id keeps 31 and has the other 9
    // skipped.
    const int kept = n < 31 ? n : 31;
    if (!rh_recv(conn, id, kept) || !reply_skip(conn, n - kept)) return ZQC_NET_ERR;
    // last_insert_id changes only after the whole id has come, so a failed read leaves the earlier
    // one in place.
    if (keep) {
        id[kept] = '\0';
        memcpy(conn->last_insert_id, id, (size_t)kept + 1);
    }
    return 0;
}

bool reply_skip(Conn_Attrs* conn, int64_t count) {
    char scratch[4096];
    while (count > 0) {
        // 10000 bytes go in pieces of 4096, 4096 and 1808. A count of zero or less reads nothing
        // and succeeds.
        int piece = count > (int64_t)sizeof scratch ? (int)sizeof scratch : (int)count;
        if (!rh_recv(conn, scratch, piece)) return false;
        count -= piece;
    }
    return true;
}

int read_out_header(Conn_Attrs* conn, char kind, Out_Header* h) {
    h->index = 0;
    if ((kind == MSG_OUT_VALUE && !rh_recv_int32(conn, &h->index)) ||
        !rh_recv_int32(conn, &h->wire) || !rh_recv_int32(conn, &h->size))
        return reply_broken(conn, ZQC_NET_ERR);
    // Checked before a caller allocates or skips by this size.
    if (h->size < 0 || h->size > RH_MAX_STR_LEN) return reply_protocol_fault(conn);
    return 0;
}

namespace {

// Bytes a fixed wire type must carry in an 'O' or 'P' value; 0 for the
// types that are kept as their bytes.
int out_value_width(int wire) {
    switch (wire) {
    case WIRE_TINYINT: return 1;
    case WIRE_SMALLINT: return 2;
    case WIRE_INTEGER: case WIRE_FLOAT: case WIRE_DATE: case WIRE_TIME: return 4;
    case WIRE_BIGINT: case WIRE_DOUBLE: case WIRE_DATETIME: return 8;
    default: return 0;
    }
}

}  // namespace

int read_out_value(Conn_Attrs* conn, const Out_Header& h, Out_Value* v) {
    v->wire = h.wire;
    v->is_null = h.size == 0;
    v->len = 0;
    v->raw = nullptr;
    if (h.size == 0) return 0;
    const int width = out_value_width(h.wire);
    if (width != 0 && h.size != width) {
        // The stream stays in step because the bytes are dropped first: an INTEGER sent with 8
        // bytes loses all 8, and the next message can still be read.
        if (!reply_skip(conn, h.size)) return reply_broken(conn, ZQC_NET_ERR);
        conn_set_error_owned(conn, error_format(EC_OUT_SIZE, h.wire, h.size));
        return ZQC_ERR;
    }
    bool ok = true;
    switch (h.wire) {
    case WIRE_TINYINT: {
        char c;
        ok = rh_recv_char(conn, &c);
        v->host.i8 = (int8_t)c;
        break;
    }
    case WIRE_SMALLINT: ok = rh_recv_int16(conn, &v->host.i16); break;
    case WIRE_INTEGER: case WIRE_DATE: case WIRE_TIME: ok = rh_recv_int32(conn, &v->host.i32); break;
    case WIRE_FLOAT: ok = rh_recv_r4(conn, &v->host.f32); break;
    case WIRE_BIGINT: case WIRE_DATETIME: ok = rh_recv_int64(conn, &v->host.i64); break;
    case WIRE_DOUBLE: ok = rh_recv_r8(conn, &v->host.f64); break;
    default:
        // raw is set before the bytes are read, so the caller has it to free even when the read
        // fails.
        v->raw = static_cast<char*>(malloc((size_t)h.size + 1));
        // The value cannot be held: the rest of the reply stays unread.
        if (!v->raw) return reply_broken(conn, ZQC_NO_MEMORY);
        ok = rh_recv(conn, v->raw, h.size);
        v->raw[h.size] = 0;
        break;
    }
    v->len = width != 0 ? width : h.size;
    return ok ? 0 : reply_broken(conn, ZQC_NET_ERR);
}
