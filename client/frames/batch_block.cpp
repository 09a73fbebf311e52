// The batch block after a batch frame: row 0 as IN entries, then the later
// rows in chunks (int32 length, bytes) of whole rows.
#include <stdlib.h>
#include <string.h>

#include "frames/command_frame.h"
#include "frames/param_encoding.h"
#include "frames/param_entries.h"
#include "wire/transport.h"

namespace {

enum {
    kChunkBuffer = 512000,
    kChunkReserve = 64000
};

// Bytes of row r of entry e, as the batch layouts hold them.
struct Element {
    const unsigned char* value;
    int len;
};

Element element(const ZQCSParam* set, int r, int e) {
    Element el{nullptr, 0};
    if (entry_unbound(set, e) || set->lengths[e] == nullptr) return el;
    el.value = static_cast<const unsigned char*>(set->value_rows[r][e]);
    el.len = set->lengths[e][r];
    if (el.value == nullptr || el.len < 0) el.len = 0;
    const int c = set->c_types[e];
    // Packed layouts carry a 4-byte count in front of the bytes.
    if (el.value != nullptr && (c == ZQC_C_VARCHAR || c == ZQC_C_CHAR || c == ZQC_C_BINARY))
        el.value += 4;
    return el;
}

void put_row0(Block_Writer* w, const ZQCSParam* set) {
    for (int e = 0; e < set->param_count; ++e) {
        const bool unbound = entry_unbound(set, e);
        if (!unbound && set->directions[e] == PD_RETURN) continue;
        const Element el = element(set, 0, e);
        const int c = unbound ? ZQC_C_NULL : set->c_types[e];
        put_head(w, set, e, PD_IN, getDBTYPE(c));
        bw_put32(w, el.len);
        if (el.len <= 0) continue;
        switch (c) {
        case ZQC_C_SMALLINT: bw_put16(w, read_fixed<int16_t>(el.value, 2)); break;
        case ZQC_C_INTEGER: case ZQC_C_FLOAT: bw_put32(w, read_fixed<int32_t>(el.value, 4)); break;
        case ZQC_C_BIGINT: case ZQC_C_DOUBLE: case ZQC_C_DATETIME_MS:
            bw_put64(w, read_fixed<int64_t>(el.value, 8));
            break;
        default: bw_put(w, el.value, (size_t)el.len); break;
        }
    }
}

// The chunk buffer of the later rows.
struct Chunk_Buffer {
    unsigned char* data;
    int cap;
    int pos;
    int row_start;   // bytes of complete rows
};

bool put_chunk(Block_Writer* w, Chunk_Buffer* b, int n) {
    bw_put32(w, n);
    bw_put_ref(w, b->data, (size_t)n);
    return !w->failed;
}

// Room for one more element: need bytes. When they are missing, complete
// rows go out first; a row that alone outgrows the buffer grows it by the
// room it needs.
bool make_room(Block_Writer* w, Chunk_Buffer* b, int need) {
    if ((int64_t)b->pos + need <= b->cap) return true;
    if (b->row_start > 0) {
        if (!put_chunk(w, b, b->row_start)) return false;
        memmove(b->data, b->data + b->row_start, (size_t)(b->pos - b->row_start));
        b->pos -= b->row_start;
        b->row_start = 0;
        if ((int64_t)b->pos + need <= b->cap) return true;
    }
    int64_t cap = (int64_t)b->cap + need;
    if (cap > INT32_MAX) cap = INT32_MAX;
    if ((int64_t)b->pos + need > cap) return false;
    unsigned char* p = static_cast<unsigned char*>(realloc(b->data, (size_t)cap));
    if (p == nullptr) return false;
    b->data = p;
    b->cap = (int)cap;
    return true;
}

// Bytes of a later row's element after its type byte and length.
int value_bytes(int c_type, int len) {
    if (len <= 0) return 0;
    switch (c_type) {
    case ZQC_C_SMALLINT: return 2;
    case ZQC_C_INTEGER: case ZQC_C_FLOAT: return 4;
    case ZQC_C_BIGINT: case ZQC_C_DOUBLE: case ZQC_C_DATETIME_MS: return 8;
    default: return len;
    }
}

bool put_later_row(Block_Writer* w, Chunk_Buffer* b, const ZQCSParam* set, int r, bool type_byte) {
    for (int e = 0; e < set->param_count; ++e) {
        const bool unbound = entry_unbound(set, e);
        const int c = unbound ? ZQC_C_NULL : set->c_types[e];
        const Element el = element(set, r, e);
        // The flush rule reserves the length and 5 bytes (type byte and
        // length); a fixed-width value bound with a shorter length takes
        // more, and gets that.
        const int64_t takes = (type_byte ? 1 : 0) + 4 + value_bytes(c, el.len);
        const int64_t room = (int64_t)el.len + 5 > takes ? (int64_t)el.len + 5 : takes;
        if (room > INT32_MAX || !make_room(w, b, (int)room)) return false;
        if (type_byte) b->data[b->pos++] = (unsigned char)getDBTYPE(c);
        if (el.len <= 0) {
            rh_put_cache_int32(b->data, b->pos, 0);
            continue;
        }
        switch (c) {
        case ZQC_C_SMALLINT:
            rh_put_cache_int32(b->data, b->pos, el.len);
            rh_put_cache_int16(b->data, b->pos, read_fixed<int16_t>(el.value, 2));
            break;
        case ZQC_C_INTEGER: case ZQC_C_FLOAT:
            rh_put_cache_int32(b->data, b->pos, 4);
            rh_put_cache_int32(b->data, b->pos, read_fixed<int32_t>(el.value, 4));
            break;
        case ZQC_C_BIGINT: case ZQC_C_DOUBLE: case ZQC_C_DATETIME_MS:
            rh_put_cache_int32(b->data, b->pos, el.len);
            rh_put_cache_int64(b->data, b->pos, read_fixed<int64_t>(el.value, 8));
            break;
        default:
            rh_put_cache_int32(b->data, b->pos, el.len);
            rh_put_cache(b->data, b->pos, el.value, el.len);
            break;
        }
    }
    b->row_start = b->pos;
    if (b->pos > b->cap - kChunkReserve || b->pos > kChunkBuffer) {
        if (!put_chunk(w, b, b->pos)) return false;
        b->pos = 0;
        b->row_start = 0;
    }
    return true;
}

}  // namespace

bool write_batch_block(const ZQCSParam* set, bool type_byte, Block_Writer* w) {
    put_row0(w, set);
    if (set->array_rows > 1 && !w->failed) {
        Chunk_Buffer b{static_cast<unsigned char*>(malloc(kChunkBuffer)), kChunkBuffer, 0, 0};
        if (b.data == nullptr) {
            w->failed = true;
        } else {
            for (int r = 1; r < set->array_rows && !w->failed; ++r)
                if (!put_later_row(w, &b, set, r, type_byte)) w->failed = true;
            if (!w->failed && b.pos > 0) put_chunk(w, &b, b.pos);
        }
        free(b.data);
    }
    return bw_finish(w);
}

void zqc_sendparamS(Conn_Attrs* conn, ZQCSParam* set) {
    if (set == nullptr || set->array_rows <= 0) return;
    Block_Writer w;
    bw_init(&w, transport_block_sink(conn));
    if (!write_batch_block(set, conn_batch_type_bytes(conn), &w)) stream_refuse_out_of_step(conn);
    params_reset(set);
}
