// Reading row messages into a Result: the driver's hot path. Fixed values
// come straight from the transport's receive cache when it holds them.
#include <stdlib.h>
#include <string.h>

#include "base/error_codes.h"
#include "base/message_kind.h"
#include "records/error_text.h"
#include "records/result.h"
#include "replies/messages.h"
#include "replies/reply.h"
#include "replies/rows.h"
#include "wire/transport.h"

namespace {

// Longest out-of-line value accepted; len + 1 must fit the pool's int32s.
const int32_t kMaxValueLen = INT32_MAX - 1;
// Values up to this length get their area before their bytes come; longer
// ones grow theirs as the bytes arrive, so that what a length announces
// sizes nothing.
const int32_t kAreaFirst = 1 << 20;
// Row ids longer than the header keeps are read whole; a longer one than
// this is no row id.
const int32_t kMaxRowIdLen = RH_MAX_STR_LEN;

// Reads a fixed value of w bytes (1, 2, 4, 8) into dst in host order.
inline bool read_fixed(Conn_Attrs* conn, unsigned char* dst, int w) {
    const unsigned char* src = rh_cache_take(conn, w);
    if (src) {
        wire_to_host(dst, src, w);
        return true;
    }
    unsigned char tmp[8];
    if (!rh_recv(conn, tmp, w)) return false;
    wire_to_host(dst, tmp, w);
    return true;
}

// Reads n bytes into dst, from the cache when it holds them.
inline bool read_bytes(Conn_Attrs* conn, void* dst, int n) {
    const unsigned char* src = rh_cache_take(conn, n);
    if (!src) return rh_recv(conn, dst, n);
    memcpy(dst, src, (size_t)n);
    return true;
}

inline bool read_i32(Conn_Attrs* conn, int32_t* out) {
    return read_fixed(conn, reinterpret_cast<unsigned char*>(out), 4);
}

// A long value, its area growing with the bytes that came; handed to the
// pool once whole. 0, -4, -5.
int read_long_value(Conn_Attrs* conn, Result_Mem* pool, int32_t len, char** out) {
    size_t room = kAreaFirst;
    char* area = static_cast<char*>(malloc(room + 1));
    if (!area) return ZQC_NO_MEMORY;
    size_t got = 0;
    while (got < (size_t)len) {
        if (got == room) {
            room = room * 2 < (size_t)len ? room * 2 : (size_t)len;
            char* bigger = static_cast<char*>(realloc(area, room + 1));
            if (!bigger) {
                free(area);
                return ZQC_NO_MEMORY;
            }
            area = bigger;
        }
        const size_t piece = room - got;
        if (!rh_recv(conn, area + got, (int)piece)) {
            free(area);
            return ZQC_NET_ERR;
        }
        got += piece;
    }
    area[len] = 0;
    if (!RS_adopt(pool, area, len + 1)) {
        free(area);
        return ZQC_NO_MEMORY;
    }
    *out = area;
    return 0;
}

void append_result_text(Result* r, char* text) {
    if (!r->Error_Text) {
        r->Error_Text = text;
        return;
    }
    size_t a = strlen(r->Error_Text), b = strlen(text);
    char* joined = static_cast<char*>(realloc(r->Error_Text, a + b + 1));
    if (joined) {
        memcpy(joined + a, text, b + 1);
        r->Error_Text = joined;
    }
    free(text);
}

// Kind bytes up to the next row. Texts among the rows belong to the rows:
// they join the result's text, and a server error among them also becomes
// the connection's text and fails the reply. The row's kind; 101 when the
// next message is no row (its byte put back); -4 / -5.
int next_row_kind(Conn_Attrs* conn, Result* r, unsigned char* kind) {
    for (;;) {
        const unsigned char* k = rh_cache_take(conn, 1);
        if (k) {
            *kind = *k;
        } else if (!rh_recv(conn, kind, 1)) {
            return ZQC_NET_ERR;
        }
        if (is_row_kind((char)*kind)) return 0;
        if (!is_text_kind((char)*kind)) {
            rh_push_back(conn, *kind);
            return REPLY_NO_ROW;
        }
        char* text = nullptr;
        int st = read_text_message(conn, &text);
        if (st != 0) return st;
        if (is_error_kind((char)*kind)) {
            r->in_row_error = 1;
            conn_set_error(conn, text);
        }
        append_result_text(r, text);
    }
}

// The row id of a '*' row: its first bytes into dst (when given), the rest
// read and dropped. 0; -4 a read failed, or a length no row id can have
// (the stream is then refused).
int read_row_id(Conn_Attrs* conn, unsigned char* dst) {
    int32_t n;
    if (!read_i32(conn, &n)) return ZQC_NET_ERR;
    if (n < 0 || n > kMaxRowIdLen) return reply_protocol_fault(conn);
    const int keep = dst ? (n < RH_ROW_ID_MAX ? n : RH_ROW_ID_MAX) : 0;
    if (keep > 0 && !rh_recv(conn, dst, keep)) return ZQC_NET_ERR;
    return reply_skip(conn, n - keep) ? 0 : ZQC_NET_ERR;
}

// Columns from i on, parsed in place as long as the receive cache holds
// their bytes: fixed values, empty ones, and out-of-line values that get
// their area before their bytes come. The values of most rows without a
// cache check per length and per value. Returns the first column it did not
// take (a longer value, one whose bytes have not all come, or one the pool
// had no room for), which the caller reads byte by byte.
int take_cached(Conn_Attrs* conn, Result_Mem* pool, FieldInfo* fields, int ncols, RhRow* rw, int i) {
    int avail = 0;
    const unsigned char* start = i < ncols ? rh_cache_span(conn, &avail) : nullptr;
    if (!start) return i;
    const unsigned char* p = start;
    const unsigned char* const end = start + avail;
    // This connection's connect set the byte order before any row came.
    const bool swap = wire_swaps();
    // The flags of four columns share a byte: set in a register and stored
    // once per byte, not read and written back per value.
    unsigned char* const bitmap = row_bitmap(rw);
    int flag_byte = i >> 2;
    unsigned char flags = bitmap[flag_byte];
    for (; i < ncols && end - p >= 4; ++i) {
        uint32_t len;
        memcpy(&len, p, 4);
        if (swap) len = __builtin_bswap32(len);
        if ((int32_t)len <= 0) {
            p += 4;
            continue;
        }
        // A fixed type carries its width whatever the length says.
        const int w = fields[i].value_width;
        unsigned char* slot = row_slot(rw, fields, i);
        const unsigned char* v = p + 4;
        unsigned bits;  // the column's flags: present, and out of line or not
        if (w == 0) {
            if (len > (uint32_t)kAreaFirst || (size_t)(end - v) < len) break;
            const int32_t n = (int32_t)len;
            char* area = RS_malloc(pool, n);
            if (!area) break;
            memcpy(area, v, len);
            area[len] = 0;
            put_area_slot(slot, area, n);
            bits = 2u;
            p = v + len;
        } else {
            if (end - v < w) break;
            if (w == 8) {
                uint64_t x;
                memcpy(&x, v, 8);
                if (swap) x = __builtin_bswap64(x);
                memcpy(slot, &x, 8);
            } else if (w == 4) {
                uint32_t x;
                memcpy(&x, v, 4);
                if (swap) x = __builtin_bswap32(x);
                memcpy(slot, &x, 4);
            } else {
                wire_to_host(slot, v, w);
            }
            bits = 0u;
            p = v + w;
        }
        if ((i >> 2) != flag_byte) {
            bitmap[flag_byte] = flags;
            flag_byte = i >> 2;
            flags = bitmap[flag_byte];
        }
        const unsigned shift = 2u * (unsigned)(i & 3);
        flags = (unsigned char)((flags & ~(3u << shift)) | (bits << shift));
    }
    bitmap[flag_byte] = flags;
    rh_cache_consume(conn, (int)(p - start));
    return i;
}

}  // namespace

int recv_record(Conn_Attrs* conn, Result* r, RhRow** row) {
    *row = nullptr;
    unsigned char kind;
    int k = next_row_kind(conn, r, &kind);
    if (k != 0) return k;

    RhRow* rw = createRow_inMemls(r->mem_pool, r->row_size, r->col_count);
    if (!rw) return ZQC_NO_MEMORY;
    if (kind == MSG_ROW_WITH_ID) {
        const int id = read_row_id(conn, rw->header + 4);
        if (id != 0) return id;
    }

    FieldInfo* fields = r->fields;
    const int ncols = r->col_count;
    Result_Mem* const pool = r->mem_pool;
    for (int i = take_cached(conn, pool, fields, ncols, rw, 0); i < ncols;
         i = take_cached(conn, pool, fields, ncols, rw, i + 1)) {
        int32_t len;
        if (!read_i32(conn, &len)) return ZQC_NET_ERR;
        if (len <= 0) continue;
        const int w = fields[i].value_width;
        unsigned char* slot = row_slot(rw, fields, i);
        if (w) {
            // A fixed type carries its width whatever the length says.
            if (!read_fixed(conn, slot, w)) return ZQC_NET_ERR;
            clrNull(rw, i);
            continue;
        }
        // A length whose terminator no int32 can count is no value length.
        if (len > kMaxValueLen) return reply_protocol_fault(conn);
        char* p;
        if (len > kAreaFirst) {
            const int st = read_long_value(conn, pool, len, &p);
            if (st != 0) return st;
        } else {
            p = RS_malloc(pool, len);
            if (!p) return ZQC_NO_MEMORY;
            if (!read_bytes(conn, p, len)) return ZQC_NET_ERR;
            p[len] = 0;
        }
        setPtr(rw, i);
        setDataBin(rw, fields, i, p, len);
    }
    *row = rw;
    return 0;
}

int skip_record(Conn_Attrs* conn, Result* r) {
    unsigned char kind;
    int k = next_row_kind(conn, r, &kind);
    if (k != 0) return k;
    if (kind == MSG_ROW_WITH_ID) {
        const int id = read_row_id(conn, nullptr);
        if (id != 0) return id;
    }
    for (int i = 0; i < r->col_count; ++i) {
        int32_t len;
        if (!read_i32(conn, &len)) return ZQC_NET_ERR;
        if (len <= 0) continue;
        const int w = r->fields[i].value_width;
        if (!w && len > kMaxValueLen) return reply_protocol_fault(conn);
        if (!reply_skip(conn, w ? w : len)) return ZQC_NET_ERR;
    }
    return 0;
}

int64_t recv_rows(Conn_Attrs* conn, Result* r, int64_t limit, int* status) {
    *status = 0;
    if (!r->mem_pool) {
        r->mem_pool = conn->spare_row_memory ? conn->spare_row_memory : RS_mem_init();
        conn->spare_row_memory = nullptr;
        if (!r->mem_pool) {
            *status = ZQC_NO_MEMORY;
            return 0;
        }
    }
    int64_t stored = 0, taken = 0;
    bool refused = false;
    while (limit < 0 || taken < limit) {
        RhRow* row;
        int st = recv_record(conn, r, &row);
        if (st == REPLY_NO_ROW) break;
        if (st < 0) {
            *status = st;
            return stored;
        }
        ++taken;
        int ap = append_record(r, row);
        if (ap == ZQC_NO_MEMORY) {
            *status = ap;
            return stored;
        }
        // Rows past the directory's limit are read to the end and dropped.
        if (ap != 0) {
            refused = true;
            continue;
        }
        ++stored;
    }
    if (refused) {
        conn_set_error(conn, error_text(EC_RESULT_TOO_LARGE));
        *status = ZQC_ERR;
    } else if (r->in_row_error) {
        *status = ZQC_ERR;
    }
    return stored;
}

static int rows_up_to(Conn_Attrs* conn, Result* r, int64_t limit) {
    int status;
    int64_t n = recv_rows(conn, r, limit, &status);
    if (exchange_lost(status)) conn->stream_broken = 1;
    return (int)n;
}

int recvRecords200(Conn_Attrs* conn, Result* r) { return rows_up_to(conn, r, 200); }
int recvRecords20000(Conn_Attrs* conn, Result* r) { return rows_up_to(conn, r, 20000); }
int recvCursorRows(Conn_Attrs* conn, Result* r) { return rows_up_to(conn, r, -1); }
