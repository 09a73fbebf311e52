// Procedure and function calls: the frame with the bound set, and the reply
// whose 'O' (return value) and 'P' (OUT value) messages are written into
// the caller's buffers.
#include "exec/procedure_exec.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/error_codes.h"
#include "base/message_kind.h"
#include "base/wire_type.h"
#include "frames/command_frame.h"
#include "frames/statement_send.h"
#include "records/error_text.h"
#include "records/param_set.h"
#include "records/result.h"
#include "replies/messages.h"
#include "replies/portion_rows.h"
#include "replies/reply.h"
#include "replies/reply_rules.h"
#include "values/calendar.h"
#include "wire/transport.h"

namespace {

enum { kTextArea = 64 };


// A value in the form the caller's buffer receives: host numbers, date and
// time structures, a text, or the bytes as they came.
struct Host_Value {
    bool is_null;
    int len;
    union {
        Host_Number n;
        tarDATE_STRUCT date;
        TIME_STRUCT time;
        char text[kTextArea];
    } host;
    const char* raw;  // the bytes of a type without a host form
    const char* data() const { return raw ? raw : reinterpret_cast<const char*>(&host); }
};

// The host form of a decoded value: DATE and TIME become their structures.
void host_form(const Out_Value& v, Host_Value* h) {
    h->is_null = v.is_null;
    h->len = v.len;
    h->raw = v.raw;
    h->host.n = v.host;
    if (v.is_null || v.raw) return;
    if (v.wire == WIRE_DATE) {
        d2dm(v.host.i32, &h->host.date);
        h->len = (int)sizeof(tarDATE_STRUCT);
    } else if (v.wire == WIRE_TIME) {
        t2tm(v.host.i32, &h->host.time);
        h->len = (int)sizeof(TIME_STRUCT);
    }
}

// The text form for an entry of client type 2. A DATETIME OUT value
// carries microseconds, a return value milliseconds.
void make_text(int wire, Host_Value* v, bool out_param) {
    char work[kTextArea];
    int n = -1;
    switch (wire) {
    case WIRE_TINYINT: n = snprintf(work, sizeof work, "%d", (int)v->host.n.i8); break;
    case WIRE_SMALLINT: n = snprintf(work, sizeof work, "%d", (int)v->host.n.i16); break;
    case WIRE_INTEGER: n = snprintf(work, sizeof work, "%d", (int)v->host.n.i32); break;
    case WIRE_BIGINT: n = snprintf(work, sizeof work, "%lld", (long long)v->host.n.i64); break;
    case WIRE_FLOAT: n = snprintf(work, sizeof work, "%f", (double)v->host.n.f32); break;
    case WIRE_DOUBLE: n = snprintf(work, sizeof work, "%.16g", v->host.n.f64); break;
    case WIRE_DATE:
        n = snprintf(work, sizeof work, "%04d-%02d-%02d", v->host.date.year, v->host.date.month,
                     v->host.date.day);
        break;
    case WIRE_TIME:
        n = snprintf(work, sizeof work, "%02d:%02d:%02d.%03d", v->host.time.hour,
                     v->host.time.minute, v->host.time.second, v->host.time.millisecond);
        break;
    case WIRE_DATETIME: {
        DATETIME_STRUCT t;
        dt2dtm(out_param ? v->host.n.i64 / 1000 : v->host.n.i64, &t);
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
    v->raw = nullptr;
    v->len = n;
}

// Writes v into entry i's buffer: never past buf_size, a terminator when
// there is room for it, the written length into the entry's length
// variable. 0, or -12 with a text when the value was cut.
int write_back(Conn_Attrs* conn, ZQCSParam* set, int i, const Host_Value& v) {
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
    conn_set_error_owned(conn, error_format(EC_OUT_CUT, v.len, room));
    return error_status(EC_OUT_CUT);
}

bool entry_is(const ZQCSParam* set, int i, int dir) {
    return set->directions != nullptr && set->directions[i] == dir;
}

struct Raw_Owner {
    char* p;
    ~Raw_Owner() { free(p); }
};

// 'O' (the return value) or 'P' (an OUT value, after its entry index)
// after its kind byte: written into the bound set's entry.
int on_value(Reply* rp, char kind) {
    Conn_Attrs* conn = rp->conn;
    Reply_Status* st = &rp->st;
    const bool out_param = kind == MSG_OUT_VALUE;
    Out_Header h;
    int r = read_out_header(conn, kind, &h);
    if (r != 0) return r;
    Out_Value v;
    r = read_out_value(conn, h, &v);
    Raw_Owner raw{v.raw};
    if (exchange_lost(r)) return r;
    ZQCSParam* set = conn->bound_params;
    if (set == nullptr) {
        conn_set_error(conn, error_text(EC_OUTPUT_NEEDS_SET));
        reply_status_set(st, ZQC_OUTPUT_WITHOUT_SET);
        return REPLY_GOES_ON;
    }
    if (set->param_count <= 0) {
        // An OUT NULL for a set without entries changes nothing.
        if (!out_param || !v.is_null) {
            const Error_Code code = out_param ? EC_OUT_NEEDS_BIND : EC_RETURN_NEEDS_BIND;
            conn_set_error(conn, error_text(code));
            reply_status_set(st, error_status(code));
        }
        return REPLY_GOES_ON;
    }
    if (out_param && (h.index < 0 || h.index >= set->param_count)) {
        conn_set_error_owned(conn, error_format(EC_OUT_INDEX, h.index, set->param_count));
        reply_status_set(st, ZQC_ERR);
        return REPLY_GOES_ON;
    }
    if (r != 0) {
        reply_status_set(st, r);
        return REPLY_GOES_ON;
    }
    // The return value belongs to the last entry, by position.
    const int i = out_param ? h.index : set->param_count - 1;
    const bool wanted = out_param ? entry_is(set, i, PD_OUT) || entry_is(set, i, PD_INOUT)
                                  : entry_is(set, i, PD_RETURN);
    if (!wanted) return REPLY_GOES_ON;
    Host_Value hv;
    host_form(v, &hv);
    if (!hv.is_null && set->c_types && set->c_types[i] == ZQC_C_VARCHAR) make_text(v.wire, &hv, out_param);
    int w = write_back(conn, set, i, hv);
    if (w != 0) reply_status_set(st, w);
    return REPLY_GOES_ON;
}

// 'A': the rows are read in portions; a block that 'K' closes is handed
// to the caller, any other is dropped.
int on_block(Reply* rp) {
    Result* closed;
    int portion;
    const int after = reply_portioned_block(rp, &closed, &portion);
    if (after < 0) return after;
    reply_status_set(&rp->st, portion);
    if (after == 0) return REPLY_GOES_ON;
    *static_cast<Result**>(rp->reader) = closed;
    rp->end_status = rp->st.status;
    return REPLY_ENDED;
}

const Reply_Handlers kHandlers = {on_block, on_value, nullptr, nullptr};

}  // namespace

int recv_noQuery_OP(Conn_Attrs* conn, Result** out) {
    Reply rp;
    reply_init(&rp, conn, kProcedureReply, out);
    return reply_read(&rp, kHandlers);
}

int procedure_call(Conn_Attrs* conn, const char* sql, Result* result) {
    ZQCSParam* set = conn->bound_params;
    Result* got = result;
    // The IN copies go with the set's contents whichever bind made them.
    const int32_t saved = set ? set->owns_copies : 0;
    if (set) set->owns_copies = 1;
    // Without a set the same reader runs: a routine without parameters may
    // still return rows.
    int status = statement_send(conn, sql, SET_KEPT);
    if (status == 0) status = recv_noQuery_OP(conn, &got);
    if (set) {
        // Emptied on every path: its OUT entries point into buffers that
        // the caller may release once this call returns.
        if (set->origin != PO_CALLER && set->param_count > 0) zqc_free_re_outparams(set);
        set->owns_copies = saved;
    }
    if (got != result) free_Result(got);
    return status;
}
