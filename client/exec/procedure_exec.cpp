// Procedure and function calls: the frame with the bound set, and the reply
// whose 'O' (return value) and 'P' (OUT value) messages are written into
// the caller's buffers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/out_sink.h"
#include "values/calendar.h"
#include "frames/command_frame.h"
#include "records/conn_lock.h"
#include "records/error_text.h"
#include "frames/param_encoding.h"
#include "records/param_set.h"
#include "replies/portion_rows.h"
#include "records/result.h"
#include "wire/transport.h"
#include "zqc_exec_one.h"

namespace {

const char kReturnNeedsBind[] =
    "[EC060]Error params-return value need bind, here params without bindparams inout type is "
    "return value \n";
const char kOutNeedsBind[] =
    "[EC060]Error params-out type need bind, here params without bindparams inout type is out "
    "or inout \n";

enum { kTextArea = 64, kStatusCut = -12, kStatusNoEntries = -59, kStatusNoSet = -56 };

struct Free_Deleter {
    void operator()(void* p) const { free(p); }
};
using Owned_Bytes = std::unique_ptr<char, Free_Deleter>;

void set_error_fmt(Conn_Attrs* conn, const char* fmt, int a, int b) {
    char text[160];
    snprintf(text, sizeof text, fmt, a, b);
    set_conn_error(conn, text);
}

// Bytes a fixed wire type must carry in an 'O' or 'P' value; 0 for the
// types that are kept as their bytes.
int out_value_width(int wire) {
    switch (wire) {
    case 3: return 1;
    case 4: return 2;
    case 5: case 8: case 10: case 11: return 4;
    case 6: case 9: case 13: return 8;
    default: return 0;
    }
}

// A value in the form the caller's buffer receives: host numbers, date and
// time structures, a text, or the bytes as they came.
struct Out_Value {
    int wire;
    bool is_null;
    int len;
    union {
        int8_t i8;
        int16_t i16;
        int32_t i32;
        int64_t i64;
        float f32;
        double f64;
        tarDATE_STRUCT date;
        TIME_STRUCT time;
        char text[kTextArea];
    } host;
    Owned_Bytes raw;  // the bytes of a type without a host form
    const char* data() const {
        return raw ? raw.get() : reinterpret_cast<const char*>(&host);
    }
};

// Reads the value bytes of one 'O' or 'P' message into v. 0; -1 the size
// does not fit the wire type (the bytes are read and dropped, text set);
// -4 / -5 fatal (the stream is marked broken).
int read_value(Conn_Attrs* conn, int32_t wire, int32_t size, Out_Value* v) {
    v->wire = wire;
    v->is_null = size == 0;
    v->len = 0;
    if (size == 0) return 0;
    const int width = out_value_width(wire);
    if (width != 0 && size != width) {
        if (!reply_skip(conn, size)) return reply_broken(conn, ZQC_NET_ERR);
        set_error_fmt(conn, "[EC062]Error out or return value of wire type %d has %d bytes \n",
                      wire, size);
        return ZQC_ERR;
    }
    bool ok = true;
    switch (wire) {
    case 3: {
        char c;
        ok = rh_recv_char(conn, &c);
        v->host.i8 = (int8_t)c;
        v->len = 1;
        break;
    }
    case 4:
        ok = rh_recv_int16(conn, &v->host.i16);
        v->len = 2;
        break;
    case 5:
        ok = rh_recv_int32(conn, &v->host.i32);
        v->len = 4;
        break;
    case 8:
        ok = rh_recv_r4(conn, &v->host.f32);
        v->len = 4;
        break;
    case 6: case 13:
        ok = rh_recv_int64(conn, &v->host.i64);
        v->len = 8;
        break;
    case 9:
        ok = rh_recv_r8(conn, &v->host.f64);
        v->len = 8;
        break;
    case 10: {
        int32_t days;
        ok = rh_recv_int32(conn, &days);
        d2dm(days, &v->host.date);
        v->len = (int)sizeof(tarDATE_STRUCT);
        break;
    }
    case 11: {
        int32_t ms;
        ok = rh_recv_int32(conn, &ms);
        t2tm(ms, &v->host.time);
        v->len = (int)sizeof(TIME_STRUCT);
        break;
    }
    default: {
        v->raw.reset(static_cast<char*>(malloc((size_t)size + 1)));
        // The value cannot be held: the rest of the reply stays unread.
        if (!v->raw) return reply_broken(conn, ZQC_NO_MEMORY);
        ok = rh_recv(conn, v->raw.get(), size);
        v->raw.get()[size] = 0;
        v->len = size;
        break;
    }
    }
    return ok ? 0 : reply_broken(conn, ZQC_NET_ERR);
}

// The text form for an entry of client type 2. A DATETIME OUT value
// carries microseconds, a return value milliseconds.
void make_text(Out_Value* v, bool out_param) {
    char work[kTextArea];
    int n = -1;
    switch (v->wire) {
    case 3: n = snprintf(work, sizeof work, "%d", (int)v->host.i8); break;
    case 4: n = snprintf(work, sizeof work, "%d", (int)v->host.i16); break;
    case 5: n = snprintf(work, sizeof work, "%d", (int)v->host.i32); break;
    case 6: n = snprintf(work, sizeof work, "%lld", (long long)v->host.i64); break;
    case 8: n = snprintf(work, sizeof work, "%f", (double)v->host.f32); break;
    case 9: n = snprintf(work, sizeof work, "%.16g", v->host.f64); break;
    case 10:
        n = snprintf(work, sizeof work, "%04d-%02d-%02d", v->host.date.year, v->host.date.month,
                     v->host.date.day);
        break;
    case 11:
        n = snprintf(work, sizeof work, "%02d:%02d:%02d.%03d", v->host.time.hour,
                     v->host.time.minute, v->host.time.second, v->host.time.millisecond);
        break;
    case 13: {
        DATETIME_STRUCT t;
        dt2dtm(out_param ? v->host.i64 / 1000 : v->host.i64, &t);
        n = snprintf(work, sizeof work, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                     t.hour, t.minute, t.second);
        break;
    }
    default:
        return;  // the bytes stay as they came
    }
    if (n < 0) return;
    if (n > kTextArea - 1) n = kTextArea - 1;
    memcpy(v->host.text, work, (size_t)n + 1);
    v->len = n;
}

// Writes v into entry i's buffer: never past buf_size, a terminator when
// there is room for it, the written length into the entry's length
// variable. 0, or -12 with a text when the value was cut.
int write_back(Conn_Attrs* conn, ZQCSParam* set, int i, const Out_Value& v) {
    int32_t* length = set->lengths ? set->lengths[i] : nullptr;
    char* buf = set->value_rows && set->value_rows[0]
                    ? static_cast<char*>(set->value_rows[0][i]) : nullptr;
    int room = buf && set->buf_sizes && set->buf_sizes[i] > 0 ? set->buf_sizes[i] : 0;
    if (v.is_null) {
        if (length) *length = 0;
        return 0;
    }
    const int n = v.len < room ? v.len : room;
    if (n > 0) memcpy(buf, v.data(), (size_t)n);
    if (n < room) buf[n] = 0;
    if (length) *length = n;
    if (n == v.len) return 0;
    set_error_fmt(conn, "[EC063]Error out or return value of %d bytes cut to its buffer of %d \n",
                  v.len, room);
    return kStatusCut;
}

bool entry_is(const ZQCSParam* set, int i, int dir) {
    return set->directions != nullptr && set->directions[i] == dir;
}

// 'O' (the return value) or 'P' (an OUT value, after its entry index)
// after its kind byte. 0 handled (*st updated); -4 / -5 fatal.
int on_value(Conn_Attrs* conn, char kind, Reply_Status* st) {
    const bool out_param = kind == 'P';
    int32_t index = 0, wire, size;
    if ((out_param && !rh_recv_int32(conn, &index)) || !rh_recv_int32(conn, &wire) ||
        !rh_recv_int32(conn, &size))
        return reply_broken(conn, ZQC_NET_ERR);
    if (size < 0 || size > RH_MAX_STR_LEN) return reply_protocol_fault(conn);
    Out_Value v;
    int r = read_value(conn, wire, size, &v);
    if (r == ZQC_NET_ERR || r == ZQC_NO_MEMORY) return r;
    ZQCSParam* set = conn->bound_params;
    if (set == nullptr) {
        set_conn_error(conn, kReplyOutputNeedsParams);
        reply_status_set(st, kStatusNoSet);
        return 0;
    }
    if (set->param_count <= 0) {
        // An OUT NULL for a set without entries changes nothing.
        if (!out_param || !v.is_null) {
            set_conn_error(conn, out_param ? kOutNeedsBind : kReturnNeedsBind);
            reply_status_set(st, kStatusNoEntries);
        }
        return 0;
    }
    if (out_param && (index < 0 || index >= set->param_count)) {
        set_error_fmt(conn, "[EC061]Error out value for param index %d outside the %d bound params \n",
                      index, set->param_count);
        reply_status_set(st, ZQC_ERR);
        return 0;
    }
    if (r != 0) {
        reply_status_set(st, r);
        return 0;
    }
    // The return value belongs to the last entry, by position.
    const int i = out_param ? index : set->param_count - 1;
    const bool wanted = out_param ? entry_is(set, i, PD_OUT) || entry_is(set, i, PD_INOUT)
                                  : entry_is(set, i, PD_RETURN);
    if (!wanted) return 0;
    if (!v.is_null && set->c_types && set->c_types[i] == ZQC_C_VARCHAR) make_text(&v, out_param);
    int w = write_back(conn, set, i, v);
    if (w != 0) reply_status_set(st, w);
    return 0;
}


}  // namespace

extern "C" int recv_noQuery_OP(Conn_Attrs* conn, Result** out) {
    Reply_Tally t = {{0, false}, 0};
    for (;;) {
        char kind;
        if (!reply_read_kind(conn, &kind)) {
            out_print("Net Error %s \n", "recv_noQuery_OP");
            return reply_broken(conn, ZQC_NET_ERR);
        }
        switch (kind) {
        case 'A': {
            Result* block;
            int portion;
            bool rows_failed;
            int after = read_portioned_block(conn, &block, &portion, &rows_failed);
            if (after < 0) return after;
            std::unique_ptr<Result, int (*)(Result*)> r(block, free_Result);
            reply_status_set(&t.st, portion);
            if (rows_failed) reply_status_set(&t.st, ZQC_ERR);
            if (after == 1) {
                *out = r.release();
                return t.st.status;
            }
            break;
        }
        case 'E':
        case 'F':
        case 'W':
        case 'M': {
            int r = reply_read_text(conn, kind, &t.st);
            if (r != 0) return r;
            break;
        }
        case 'O':
        case 'P': {
            int r = on_value(conn, kind, &t.st);
            if (r != 0) return r;
            break;
        }
        case 'D':
        case 'U':
        case 'I': {
            int end;
            int after = reply_read_tally(conn, kind, &t, nullptr, &end);
            if (after < 0) return after;
            if (after == 1) return end;
            break;
        }
        case 'K':
            return t.st.status;
        default:
            // No message of this kind can be followed.
            return reply_protocol_fault(conn);
        }
    }
}

extern "C" int ZQC_Execute_procesure(Conn_Attrs** handle, const char* sql, Result* result) {
    Conn_Attrs* conn = *handle;
    Owned_Bytes copy(strdup(sql));
    if (!copy) return ZQC_NO_MEMORY;
    Conn_Lock_Guard lock(conn);
    ZQCSParam* set = conn->bound_params;
    Result* got = result;
    int status;
    if (set) {
        const int32_t saved = set->owns_copies;
        set->owns_copies = 1;
        if (zqc_stream_usable(conn) != 0) {
            status = ZQC_NET_ERR;
        } else if (zqc_params_sendable(conn, set) != 0) {
            status = ZQC_ERR;
        } else {
            sendCommand_n(conn, copy.get(), zqc_frame_param_count(set, true));
            if (send_params(conn, set) != 0) {
                status = ZQC_NET_ERR;
            } else {
                rh_flush(conn);
                status = recv_noQuery_OP(conn, &got);
            }
        }
        // Emptied on every path: its OUT entries point into buffers that
        // the caller may release once this call returns.
        if (set->origin != PO_CALLER && set->param_count > 0) zqc_free_re_outparams(set);
        set->owns_copies = saved;
    } else if (zqc_stream_usable(conn) != 0) {
        status = ZQC_NET_ERR;
    } else {
        // Without a set the same reader runs: a routine without parameters
        // may still return rows.
        sendCommand0(conn, copy.get());
        status = recv_noQuery_OP(conn, &got);
    }
    if (got != result) free_Result(got);
    return status;
}

extern "C" int ZQC_GetFunReturnType(Conn_Attrs**, int*) { return ZQC_ERR; }
