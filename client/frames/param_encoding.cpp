// Parameter values on the wire: the parameter block after a command frame
// and the batch block after a batch frame.
#include "frames/param_encoding.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/out_sink.h"
#include "frames/command_frame.h"
#include "records/error_text.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "wire/transport.h"

namespace {

enum {
    kChunkBuffer = 512000,
    kChunkReserve = 64000,
    kWireNull = 30
};

// ---- writing with failure tracking ---------------------------------------

// Collects the first failed send of a block: once a send failed the server
// holds a partial block, so nothing more is written and the stream is out
// of step.
struct Block_Writer {
    Conn_Attrs* conn;
    bool failed;
};

void put(Block_Writer* w, const void* bytes, int n) {
    if (w->failed || n <= 0) return;
    if (rh_send(w->conn, bytes, n) == -1) w->failed = true;
}
void put16(Block_Writer* w, int16_t v) {
    if (!w->failed && rh_send_int16(w->conn, v) == -1) w->failed = true;
}
void put32(Block_Writer* w, int32_t v) {
    if (!w->failed && rh_send_int32(w->conn, v) == -1) w->failed = true;
}
void put64(Block_Writer* w, int64_t v) {
    if (!w->failed && rh_send_int64(w->conn, v) == -1) w->failed = true;
}

// The server waits for entries that will never come: fail the exchange
// at once instead of waiting out the receive time-out.
int abandon(Conn_Attrs* conn) {
    zqc_refuse_out_of_step(conn);
    return -1;
}

// Reads a fixed-width host value from at most avail bytes (the rest zero),
// so that a short IN copy is never read past its end.
template <typename T>
T read_fixed(const void* p, int avail) {
    T v;
    memset(&v, 0, sizeof v);
    if (p == nullptr) return v;
    size_t n = avail < 0 ? 0 : (size_t)avail;
    if (n > sizeof v) n = sizeof v;
    memcpy(&v, p, n);
    return v;
}

// ---- the parameter block ---------------------------------------------------

// A single command sends BOOLEAN as wire 2 and also carries the LOB and
// REFCURSOR kinds; every other type maps as in a batch.
int single_wire_type(int c_type) {
    switch (c_type) {
    case 1: return 2;
    case 40: case 42: return 34;
    case 41: return 32;
    case 43: return 47;
    case 44: return 64;
    case 58: return 1008;
    default: return getDBTYPE(c_type);
    }
}

bool is_lob_type(int c_type) { return c_type >= 40 && c_type <= 44; }

void put_name(Block_Writer* w, const ZQCSParam* set, int i) {
    const char* name = set->param_names != nullptr ? set->param_names[i] : nullptr;
    size_t n = name != nullptr ? strlen(name) : 0;
    // The count is an int16; a longer (server-described) name is cut.
    if (n > ZQC_MAX_PARAM_NAME) n = ZQC_MAX_PARAM_NAME;
    put16(w, (int16_t)n);
    put(w, name, (int)n);
}

// The LOB buffer a bound value designates: only a live buffer that the
// library made, handed over as the bytes of its address.
const ZelqaLob_* bound_lob(const void* value, int len) {
    if (value == nullptr || len != (int)sizeof(void*)) return nullptr;
    const void* p;
    memcpy(&p, value, sizeof p);
    return zqc_lob_is_live(p) ? static_cast<const ZelqaLob_*>(p) : nullptr;
}

// A LOB value: a complete buffer as its length and chunk bytes, any other
// state as an empty value; bytes that are no buffer go out as they are.
// false when a chunk could not be sent.
bool put_lob(Block_Writer* w, int c_type, const void* value, int len) {
    const ZelqaLob_* lob = bound_lob(value, len);
    if (lob == nullptr) {
        put32(w, len);
        put(w, value, len);
        return !w->failed;
    }
    if (lob->state != LOB_COMPLETE) {
        put32(w, 0);
        return !w->failed;
    }
    put32(w, (int32_t)lob->total_length);
    int64_t left = lob->total_length;
    for (const Lob_Chunk* c = lob->first_chunk; c != nullptr && left > 0 && !w->failed; c = c->next) {
        const int piece = left < LOB_CHUNK_SIZE ? (int)left : LOB_CHUNK_SIZE;
        put(w, c->data, piece);
        left -= piece;
    }
    if (w->failed && (c_type == 40 || c_type == 42)) {
        out_print("send param net Error for BLOB");
    }
    return !w->failed;
}

// A LOB whose length the int32 field cannot carry.
bool lob_too_long(const ZQCSParam* set, int i) {
    if (!is_lob_type(set->c_types[i]) || set->lengths == nullptr || set->lengths[i] == nullptr)
        return false;
    const ZelqaLob_* lob = bound_lob(set->value_rows[0][i], *set->lengths[i]);
    return lob != nullptr && lob->state == LOB_COMPLETE && lob->total_length > INT32_MAX;
}

bool entry_unbound(const ZQCSParam* set, int i) {
    return set->directions == nullptr || set->directions[i] == 0 || set->c_types == nullptr;
}

const char kLobTooLongText[] = "[EC099]Error a LOB parameter of 2 GiB or more cannot be sent";

// Every bound LOB's length fits the block's int32 field.
bool lobs_fit(const ZQCSParam* set) {
    for (int i = 0; i < set->param_count; ++i)
        if (!entry_unbound(set, i) && lob_too_long(set, i)) return false;
    return true;
}

void put_entry(Block_Writer* w, const ZQCSParam* set, int i) {
    const int dir = set->directions[i];
    const int c_type = set->c_types[i];
    const void* value = set->value_rows[0][i];
    int len = set->lengths[i] != nullptr ? *set->lengths[i] : 0;
    if (len < 0 || value == nullptr) len = 0;
    // The caller's own buffer holds at most its declared size.
    if (dir != PD_IN && set->buf_sizes != nullptr && set->buf_sizes[i] > 0 && len > set->buf_sizes[i])
        len = set->buf_sizes[i];
    const int avail = dir == PD_IN ? len : (set->buf_sizes[i] > 0 ? set->buf_sizes[i] : 8);

    put_name(w, set, i);
    put16(w, (int16_t)dir);
    const int wire = single_wire_type(c_type);
    put16(w, (int16_t)wire);
    switch (c_type) {
    case 0: case 58:
        put32(w, 0);
        break;
    case 4:
        put32(w, len);
        if (len > 0) put16(w, read_fixed<int16_t>(value, avail));
        break;
    case 5:
        if (len > 0) {
            put32(w, 4);
            put32(w, read_fixed<int32_t>(value, avail));
        } else {
            put32(w, 0);
        }
        break;
    case 6: case 23:
        put32(w, len);
        if (len > 0) put64(w, read_fixed<int64_t>(value, avail));
        break;
    case 7:
        put32(w, len);
        if (len > 0) put32(w, read_fixed<int32_t>(value, avail));
        break;
    case 8:
        put32(w, len);
        if (len > 0) put64(w, read_fixed<int64_t>(value, avail));
        break;
    case 40: case 41: case 42: case 43: case 44:
        put_lob(w, c_type, value, len);
        break;
    default:  // 1, 3, 15 and every text-like code
        put32(w, len);
        put(w, value, len);
        break;
    }
}

// ---- the batch block -------------------------------------------------------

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
    if (el.value != nullptr && (c == 2 || c == 62 || c == 15)) el.value += 4;
    return el;
}

void put_row0(Block_Writer* w, const ZQCSParam* set) {
    for (int e = 0; e < set->param_count; ++e) {
        const bool unbound = entry_unbound(set, e);
        if (!unbound && set->directions[e] == PD_RETURN) continue;
        const Element el = element(set, 0, e);
        put_name(w, set, e);
        put16(w, PD_IN);
        const int c = unbound ? 0 : set->c_types[e];
        put16(w, (int16_t)getDBTYPE(c));
        put32(w, el.len);
        if (el.len <= 0) continue;
        switch (c) {
        case 4: put16(w, read_fixed<int16_t>(el.value, 2)); break;
        case 5: case 7: put32(w, read_fixed<int32_t>(el.value, 4)); break;
        case 6: case 8: case 23: put64(w, read_fixed<int64_t>(el.value, 8)); break;
        default: put(w, el.value, el.len); break;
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

bool send_chunk(Block_Writer* w, Chunk_Buffer* b, int n) {
    put32(w, n);
    put(w, b->data, n);
    return !w->failed;
}

// Room for one more element of up to need bytes: complete rows go out
// first; a row that alone outgrows the buffer grows it.
bool make_room(Block_Writer* w, Chunk_Buffer* b, int need) {
    if ((int64_t)b->pos + need <= b->cap) return true;
    if (b->row_start > 0) {
        if (!send_chunk(w, b, b->row_start)) return false;
        memmove(b->data, b->data + b->row_start, (size_t)(b->pos - b->row_start));
        b->pos -= b->row_start;
        b->row_start = 0;
        if ((int64_t)b->pos + need <= b->cap) return true;
    }
    int64_t cap = (int64_t)b->pos + need;
    if (cap < (int64_t)b->cap * 2) cap = (int64_t)b->cap * 2;
    if (cap > INT32_MAX) cap = INT32_MAX;
    if ((int64_t)b->pos + need > cap) return false;
    unsigned char* p = static_cast<unsigned char*>(realloc(b->data, (size_t)cap));
    if (p == nullptr) return false;
    b->data = p;
    b->cap = (int)cap;
    return true;
}

bool put_later_row(Block_Writer* w, Chunk_Buffer* b, const ZQCSParam* set, int r, bool type_byte) {
    for (int e = 0; e < set->param_count; ++e) {
        const bool unbound = entry_unbound(set, e);
        const int c = unbound ? 0 : set->c_types[e];
        const Element el = element(set, r, e);
        // type byte + length + the longest value form
        if (!make_room(w, b, 1 + 4 + (el.len > 8 ? el.len : 8))) return false;
        if (type_byte) b->data[b->pos++] = (unsigned char)getDBTYPE(c);
        if (el.len <= 0) {
            rh_put_cache_int32(b->data, b->pos, 0);
            continue;
        }
        switch (c) {
        case 4:
            rh_put_cache_int32(b->data, b->pos, el.len);
            rh_put_cache_int16(b->data, b->pos, read_fixed<int16_t>(el.value, 2));
            break;
        case 5: case 7:
            rh_put_cache_int32(b->data, b->pos, 4);
            rh_put_cache_int32(b->data, b->pos, read_fixed<int32_t>(el.value, 4));
            break;
        case 6: case 8: case 23:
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
        if (!send_chunk(w, b, b->pos)) return false;
        b->pos = 0;
        b->row_start = 0;
    }
    return true;
}

void release_batch(ZQCSParam* set) {
    zqc_free_re_outparams(set);
    set->param_count = 0;
    set->param_capacity = 0;
    set->array_rows = 0;
}

}  // namespace

extern "C" {

int send_params(Conn_Attrs* conn, ZQCSParam* set) {
    if (set == nullptr || set->array_rows > 0) return 0;
    // Senders check before the frame; a frame already out cannot be taken
    // back, so here the stream is lost.
    if (!lobs_fit(set)) {
        abandon(conn);
        set_conn_error(conn, kLobTooLongText);
        return -1;
    }
    Block_Writer w{conn, false};
    for (int i = 0; i < set->param_count && !w.failed; ++i) {
        if (entry_unbound(set, i)) {
            // Never bound: goes out as a NULL IN value.
            put_name(&w, set, i);
            put16(&w, PD_IN);
            put16(&w, kWireNull);
            put32(&w, 0);
            continue;
        }
        if (set->directions[i] == PD_RETURN) continue;
        put_entry(&w, set, i);
    }
    if (w.failed) return abandon(conn);
    if (set->origin != PO_CALLER) zqc_freeparams(set);
    return 0;
}

void zqc_sendparamS(Conn_Attrs* conn, ZQCSParam* set) {
    if (set == nullptr || set->array_rows <= 0) return;
    Block_Writer w{conn, false};
    put_row0(&w, set);
    if (set->array_rows > 1 && !w.failed) {
        const bool type_byte = strcmp(conn->version, "201") != 0;
        Chunk_Buffer b{static_cast<unsigned char*>(malloc(kChunkBuffer)), kChunkBuffer, 0, 0};
        if (b.data == nullptr) {
            w.failed = true;
        } else {
            for (int r = 1; r < set->array_rows && !w.failed; ++r)
                if (!put_later_row(&w, &b, set, r, type_byte)) w.failed = true;
            if (!w.failed && b.pos > 0) send_chunk(&w, &b, b.pos);
        }
        free(b.data);
    }
    if (w.failed) abandon(conn);
    release_batch(set);
}

int getDBTYPE(int c_type) {
    static const unsigned char map[23] = {3, 30, 3, 4, 5, 6, 8, 9, 30, 30, 30, 30,
                                          30, 30, 33, 30, 30, 30, 30, 30, 30, 30, 13};
    if (c_type >= 1 && c_type <= 23) return map[c_type - 1];
    return 30;
}

void zqc_sendparam(void) {}

}  // extern "C"

int zqc_params_sendable(Conn_Attrs* conn, const ZQCSParam* set) {
    if (set == nullptr || set->array_rows > 0) return 0;
    if (lobs_fit(set)) return 0;
    set_conn_error(conn, kLobTooLongText);
    return ZQC_ERR;
}

int zqc_frame_param_count(const ZQCSParam* set, bool /*procedure_call*/) {
    // A single command's block holds every entry but the RETURN ones, and
    // an array set travels only in a batch.
    if (set == nullptr || set->array_rows > 0) return 0;
    int n = 0;
    for (int i = 0; i < set->param_count; ++i)
        if (entry_unbound(set, i) || set->directions[i] != PD_RETURN) ++n;
    return n;
}

int zqc_send_with_bound_params(Conn_Attrs* conn, const char* text) {
    ZQCSParam* set = conn->bound_params;
    if (set == nullptr) return sendCommand0(conn, text);
    int status = zqc_params_sendable(conn, set);
    if (status == 0) {
        sendCommand_n(conn, text, zqc_frame_param_count(set, false));
        if (send_params(conn, set) != 0) status = ZQC_NET_ERR;
        rh_flush(conn);
    }
    // The set lasts one execution, whatever becomes of it.
    zqc_consume_bound_params(conn);
    return status;
}

int zqc_send_statement(Conn_Attrs* conn, const char* text) {
    if (zqc_stream_usable(conn) != 0) {
        zqc_consume_bound_params(conn);
        return ZQC_NET_ERR;
    }
    return zqc_send_with_bound_params(conn, text);
}
