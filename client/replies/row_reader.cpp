// Reading row messages into a Result: the driver's hot path.
#include <stdlib.h>
#include <string.h>

#include "base/error_codes.h"
#include "frames/command_frame.h"
#include "records/error_text.h"
#include "records/result.h"
#include "wire/transport.h"

namespace {

// Longest out-of-line value accepted; len + 1 must fit the pool's int32s.
const int32_t kMaxValueLen = INT32_MAX - 1;

// Served straight from the receive cache when it holds the bytes (plain
// mode, nothing pushed back); same bookkeeping as rh_recv. NULL otherwise.
inline const unsigned char* cache_take(Conn_Attrs* conn, int n) {
    if (conn->use_ssl || conn->has_push_back || conn->push_back) return nullptr;
    int have = conn->cache_count - conn->cache_pos;
    if (have < n) return nullptr;
    const unsigned char* p = conn->recv_cache + conn->cache_pos;
    if (have == n) {
        conn->cache_count = 0;
        conn->cache_pos = 0;
    } else {
        conn->cache_pos += n;
    }
    return p;
}

inline bool swap_needed() { return g_little_tail.load(std::memory_order_relaxed) != 0; }

// Stores w wire bytes (1, 2, 4, 8) at dst in host order.
inline void put_host(unsigned char* dst, const unsigned char* src, int w) {
    if (!swap_needed()) {
        memcpy(dst, src, (size_t)w);
        return;
    }
    switch (w) {
    case 1:
        *dst = *src;
        break;
    case 2: {
        uint16_t v;
        memcpy(&v, src, 2);
        v = __builtin_bswap16(v);
        memcpy(dst, &v, 2);
        break;
    }
    case 4: {
        uint32_t v;
        memcpy(&v, src, 4);
        v = __builtin_bswap32(v);
        memcpy(dst, &v, 4);
        break;
    }
    default: {
        uint64_t v;
        memcpy(&v, src, 8);
        v = __builtin_bswap64(v);
        memcpy(dst, &v, 8);
        break;
    }
    }
}

// Reads a fixed value of w bytes (1, 2, 4, 8) into dst in host order.
inline bool read_fixed(Conn_Attrs* conn, unsigned char* dst, int w) {
    const unsigned char* src = cache_take(conn, w);
    if (src) {
        put_host(dst, src, w);
        return true;
    }
    unsigned char tmp[8];
    if (!rh_recv(conn, tmp, w)) return false;
    put_host(dst, tmp, w);
    return true;
}

// Reads n bytes into dst, from the cache when it holds them.
inline bool read_bytes(Conn_Attrs* conn, void* dst, int n) {
    const unsigned char* src = cache_take(conn, n);
    if (!src) return rh_recv(conn, dst, n);
    memcpy(dst, src, (size_t)n);
    return true;
}

inline bool read_i32(Conn_Attrs* conn, int32_t* out) {
    return read_fixed(conn, reinterpret_cast<unsigned char*>(out), 4);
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

}  // namespace

// Row ids longer than the header keeps are read whole; a longer one than
// this is no row id.
static const int32_t kMaxRowIdLen = RH_MAX_STR_LEN;

int recv_record(Conn_Attrs* conn, Result* r, RhRow** row) {
    *row = nullptr;
    unsigned char kind;
    for (;;) {
        const unsigned char* k = cache_take(conn, 1);
        if (k) {
            kind = *k;
        } else if (!rh_recv(conn, &kind, 1)) {
            return ZQC_NET_ERR;
        }
        if (kind == 'R' || kind == '*') break;
        if (kind == 'E' || kind == 'F' || kind == 'M' || kind == 'W') {
            char* text = nullptr;
            int st = rh_recv_str(conn, &text);
            if (st != 0) return st;
            if (kind == 'E' || kind == 'F') {
                // A server error cut the rows short: the reply must fail, and
                // the text goes where failures are read.
                r->in_row_error = 1;
                set_conn_error(conn, text);
            }
            append_result_text(r, text);
            continue;
        }
        rh_push_back(conn, kind);
        return 101;
    }

    RhRow* rw = createRow_inMemls(r->mem_pool, r->row_size, r->col_count);
    if (!rw) return ZQC_NO_MEMORY;
    if (kind == '*') {
        int32_t n;
        if (!read_i32(conn, &n) || n < 0 || n > kMaxRowIdLen) return ZQC_NET_ERR;
        int keep = n < RH_ROW_ID_MAX ? n : RH_ROW_ID_MAX;
        if (!rh_recv(conn, rw->header + 4, keep)) return ZQC_NET_ERR;
        if (!reply_skip(conn, n - keep)) return ZQC_NET_ERR;
    }

    FieldInfo* fields = r->fields;
    const int ncols = r->col_count;
    for (int i = 0; i < ncols; ++i) {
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
        if (len > kMaxValueLen) return ZQC_NO_MEMORY;
        char* p = RS_malloc(r->mem_pool, len);
        if (!p) return ZQC_NO_MEMORY;
        if (!read_bytes(conn, p, len)) return ZQC_NET_ERR;
        p[len] = 0;
        setPtr(rw, i);
        setDataBin(rw, fields, i, p, len);
    }
    *row = rw;
    return 0;
}

int64_t recv_rows(Conn_Attrs* conn, Result* r, int64_t limit, int* status) {
    *status = 0;
    if (!r->mem_pool) {
        r->mem_pool = RS_mem_init();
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
        if (st == 101) break;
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
        set_conn_error(conn, error_text(EC_RESULT_TOO_LARGE));
        *status = ZQC_ERR;
    } else if (r->in_row_error) {
        *status = ZQC_ERR;
    }
    return stored;
}

static int rows_up_to(Conn_Attrs* conn, Result* r, int64_t limit) {
    int status;
    int64_t n = recv_rows(conn, r, limit, &status);
    if (status == ZQC_NET_ERR || status == ZQC_NO_MEMORY) conn->stream_broken = 1;
    return (int)n;
}

int recvRecords200(Conn_Attrs* conn, Result* r) { return rows_up_to(conn, r, 200); }
int recvRecords20000(Conn_Attrs* conn, Result* r) { return rows_up_to(conn, r, 20000); }
int recvCursorRows(Conn_Attrs* conn, Result* r) { return rows_up_to(conn, r, -1); }
