// The parameter block after a command frame: per entry its name, direction,
// wire type, int32 length and value.
#include <string.h>

#include "base/error_codes.h"
#include "base/out_sink.h"
#include "base/wire_type.h"
#include "frames/command_frame.h"
#include "frames/param_encoding.h"
#include "frames/param_entries.h"
#include "records/error_text.h"
#include "records/lob_buffer.h"

namespace {

// A single command sends BOOLEAN as its own wire type and also carries the
// LOB and REFCURSOR kinds; every other type maps as in a batch.
int single_wire_type(int c_type) {
    switch (c_type) {
    case ZQC_C_BOOLEAN: return WIRE_BOOLEAN;
    case ZQC_C_CLOB: case ZQC_C_BLOB: return WIRE_BLOB;
    case ZQC_C_CLOB2: return WIRE_CLOB;
    case ZQC_C_CLOB3: return WIRE_LOB_47;
    case ZQC_C_CLOB4: return WIRE_LOB_64;
    case ZQC_C_REFCURSOR: return WIRE_REFCURSOR;
    default: return getDBTYPE(c_type);
    }
}

bool is_lob_type(int c_type) { return c_type >= ZQC_C_CLOB && c_type <= ZQC_C_CLOB4; }

// The LOB buffer a bound value designates: only a live buffer that the
// library made, handed over as the bytes of its address.
const ZelqaLob_* bound_lob(const void* value, int len) {
    if (value == nullptr || len != (int)sizeof(void*)) return nullptr;
    const void* p;
    memcpy(&p, value, sizeof p);
    return lob_is_live(p) ? static_cast<const ZelqaLob_*>(p) : nullptr;
}

// A LOB value: a complete buffer as its length and chunk bytes (by
// reference), any other state as an empty value; bytes that are no buffer
// go out as they are.
void put_lob(Block_Writer* w, const void* value, int len) {
    const ZelqaLob_* lob = bound_lob(value, len);
    if (lob == nullptr) {
        bw_put32(w, len);
        bw_put(w, value, (size_t)(len > 0 ? len : 0));
        return;
    }
    if (lob->state != LOB_COMPLETE) {
        bw_put32(w, 0);
        return;
    }
    bw_put32(w, (int32_t)lob->total_length);
    int64_t left = lob->total_length;
    for (const Lob_Chunk* c = lob->first_chunk; c != nullptr && left > 0 && !w->failed; c = c->next) {
        const int piece = left < LOB_CHUNK_SIZE ? (int)left : LOB_CHUNK_SIZE;
        bw_put_ref(w, c->data, (size_t)piece);
        left -= piece;
    }
}

// A LOB whose length the int32 field cannot carry.
bool lob_too_long(const ZQCSParam* set, int i) {
    if (!is_lob_type(set->c_types[i]) || set->lengths == nullptr || set->lengths[i] == nullptr)
        return false;
    const ZelqaLob_* lob = bound_lob(set->value_rows[0][i], *set->lengths[i]);
    return lob != nullptr && lob->state == LOB_COMPLETE && lob->total_length > INT32_MAX;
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

    put_head(w, set, i, dir, single_wire_type(c_type));
    switch (c_type) {
    case ZQC_C_NULL: case ZQC_C_REFCURSOR:
        bw_put32(w, 0);
        break;
    case ZQC_C_SMALLINT:
        bw_put32(w, len);
        if (len > 0) bw_put16(w, read_fixed<int16_t>(value, avail));
        break;
    case ZQC_C_INTEGER:
        // Four bytes whatever length the caller gave.
        bw_put32(w, len > 0 ? 4 : 0);
        if (len > 0) bw_put32(w, read_fixed<int32_t>(value, avail));
        break;
    case ZQC_C_BIGINT: case ZQC_C_DATETIME_MS: case ZQC_C_DOUBLE:
        bw_put32(w, len);
        if (len > 0) bw_put64(w, read_fixed<int64_t>(value, avail));
        break;
    case ZQC_C_FLOAT:
        bw_put32(w, len);
        if (len > 0) bw_put32(w, read_fixed<int32_t>(value, avail));
        break;
    case ZQC_C_CLOB: case ZQC_C_CLOB2: case ZQC_C_BLOB: case ZQC_C_CLOB3: case ZQC_C_CLOB4:
        put_lob(w, value, len);
        break;
    default:  // BOOLEAN, TINYINT, BINARY and every text-like code
        bw_put32(w, len);
        bw_put(w, value, (size_t)len);
        break;
    }
}

// The server waits for entries that will never come: fail the exchange
// at once instead of waiting out the receive time-out.
int abandon(Conn_Attrs* conn) {
    stream_refuse_out_of_step(conn);
    return -1;
}

}  // namespace

bool params_lobs_fit(const ZQCSParam* set) {
    for (int i = 0; i < set->param_count; ++i)
        if (!entry_unbound(set, i) && lob_too_long(set, i)) return false;
    return true;
}

bool write_param_block(const ZQCSParam* set, Block_Writer* w, int* failed_c_type) {
    *failed_c_type = 0;
    for (int i = 0; i < set->param_count && !w->failed; ++i) {
        if (entry_unbound(set, i)) {
            put_head(w, set, i, PD_IN, WIRE_VARCHAR);
            bw_put32(w, 0);
            continue;
        }
        if (set->directions[i] == PD_RETURN) continue;
        put_entry(w, set, i);
        if (w->failed) *failed_c_type = set->c_types[i];
    }
    return bw_finish(w);
}

int send_params(Conn_Attrs* conn, ZQCSParam* set) {
    if (set == nullptr || set->array_rows > 0) return 0;
    // Senders check before the frame; a frame already out cannot be taken
    // back, so here the stream is lost.
    if (!params_lobs_fit(set)) {
        abandon(conn);
        conn_set_error(conn, error_text(EC_LOB_TOO_LONG));
        return -1;
    }
    Block_Writer w;
    bw_init(&w, transport_block_sink(conn));
    int failed_c_type;
    if (!write_param_block(set, &w, &failed_c_type)) {
        if (failed_c_type == ZQC_C_CLOB || failed_c_type == ZQC_C_BLOB)
            out_print("send param net Error for BLOB");
        return abandon(conn);
    }
    if (set->origin != PO_CALLER) zqc_freeparams(set);
    return 0;
}

int getDBTYPE(int c_type) {
    switch (c_type) {
    case ZQC_C_BOOLEAN: case ZQC_C_TINYINT: return WIRE_TINYINT;
    case ZQC_C_SMALLINT: return WIRE_SMALLINT;
    case ZQC_C_INTEGER: return WIRE_INTEGER;
    case ZQC_C_BIGINT: return WIRE_BIGINT;
    case ZQC_C_FLOAT: return WIRE_FLOAT;
    case ZQC_C_DOUBLE: return WIRE_DOUBLE;
    case ZQC_C_BINARY: return WIRE_BINARY;
    case ZQC_C_DATETIME_MS: return WIRE_DATETIME;
    default: return WIRE_VARCHAR;   // the texts, and every other code
    }
}

int params_sendable(Conn_Attrs* conn, const ZQCSParam* set) {
    if (set == nullptr || set->array_rows > 0) return 0;
    if (params_lobs_fit(set)) return 0;
    conn_set_error(conn, error_text(EC_LOB_TOO_LONG));
    return ZQC_ERR;
}

int params_frame_count(const ZQCSParam* set, bool /*procedure_call*/) {
    // A single command's block holds every entry but the RETURN ones, and
    // an array set travels only in a batch.
    if (set == nullptr || set->array_rows > 0) return 0;
    int n = 0;
    for (int i = 0; i < set->param_count; ++i)
        if (entry_unbound(set, i) || set->directions[i] != PD_RETURN) ++n;
    return n;
}
