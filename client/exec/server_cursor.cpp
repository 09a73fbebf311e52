// SELECTs through server cursors, the reader that steps through their
// batches, and the calls on named cursors.
#include "exec/server_cursor.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "base/error_codes.h"
#include "frames/command_frame.h"
#include "records/conn_lock.h"
#include "records/error_text.h"
#include "exec/identifier.h"
#include "frames/statement_send.h"
#include "records/param_set.h"
#include "records/conn_record.h"
#include "replies/ack_reply.h"
#include "replies/reply_rules.h"
#include "replies/result_reply.h"
#include "wire/transport.h"
#include "zqc_exec.h"
#include "zqc_prepared.h"

namespace {

struct Free_Deleter {
    void operator()(void* p) const { free(p); }
};
using Owned_Text = std::unique_ptr<char, Free_Deleter>;

Owned_Text format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
Owned_Text format_text(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) return Owned_Text();
    char* p = static_cast<char*>(malloc((size_t)n + 1));
    if (!p) return Owned_Text();
    va_start(ap, fmt);
    vsnprintf(p, (size_t)n + 1, fmt, ap);
    va_end(ap);
    return Owned_Text(p);
}

// OPEN of a declared cursor, under the caller's lock: 0, -1 refused (the
// server's text in the connection), -4.
int open_cursor(Conn_Attrs* conn, const char* name) {
    Owned_Text open = format_text("OPEN %s ;", name);
    if (!open) return ZQC_NO_MEMORY;
    sendCommand0(conn, open.get());
    char* error = nullptr;
    int r = read_ack(conn, kCursorAckReply, &error);
    if (r == ZQC_ERR) set_conn_error_owned(conn, error);
    else free(error);
    return r;
}

// A FETCH of the SELECT reader's batch size, under the caller's lock.
int fetch_batch(Conn_Attrs* conn, const char* name, Result** batch) {
    *batch = nullptr;
    Owned_Text fetch = format_text("FETCH %d FROM %s ;", (int)RS_BATCH_ROWS, name);
    if (!fetch) return ZQC_NO_MEMORY;
    sendCommand0(conn, fetch.get());
    return recv_Query_Rs(conn, batch);
}

// CLOSE through the reader's owner: on success the reader is closed; on
// failure it stays open so that releasing it tries again, and with
// move_text the connection's text moves into the reader.
int close_reader(Cursor_Reader* rd, bool move_text) {
    void* h = rd->owner;
    int r = ZQC_CloseCursor(&h, rd->cursor_name);
    if (r != 0) {
        if (!move_text) return r;
        free(rd->Error_Text);
        rd->Error_Text = rd->owner->Error_Text;
        rd->owner->Error_Text = nullptr;
        return r;
    }
    rd->open_on_server = 0;
    zqc_dependent_detach(&rd->owner_link);
    rd->owner = nullptr;
    rd->cursor_name[0] = '\0';
    rd->more_rows = 0;
    return 0;
}

void hand_out_counts(const Result* r, int* ncols, long long* nrows, int* naffected) {
    if (ncols) *ncols = r->col_count;
    if (nrows) *nrows = r->row_count;
    if (naffected) *naffected = r->affected;
}

int32_t handle_kind(void* record) { return *static_cast<int32_t*>(record); }

// Names of cursors to fetch from or close: besides the caller's own, the
// ones the server gives a procedure's cursor and the ones made for a
// cursor over a statement, which may be longer.
int check_open_cursor_name(Conn_Attrs* conn, const char* name) {
    return zqc_check_name(conn, name, CURSOR_NAME_MAX, "cursor");
}

int run_plain(Conn_Attrs* conn, const char* sql, void** out, int* ncols, long long* nrows,
              int* naffected) {
    Result* res = nullptr;
    int status;
    {
        Conn_Lock_Guard lock(conn);
        status = send_statement(conn, sql, SET_CONSUMED);
        if (status == 0) status = recv_Query_Rs(conn, &res);
    }
    *out = res;
    if (res) hand_out_counts(res, ncols, nrows, naffected);
    return status;
}

}  // namespace

bool zqc_handle_rows(void** handle, Result** out) {
    *out = nullptr;
    if (handle == nullptr || *handle == nullptr) return false;
    const int32_t kind = handle_kind(*handle);
    if (kind == ZQC_HK_RESULT) *out = static_cast<Result*>(*handle);
    else if (kind == ZQC_HK_CURSOR_READER) *out = static_cast<Cursor_Reader*>(*handle)->batch;
    else return false;
    return true;
}

void zqc_free_reader(Cursor_Reader* rd) {
    zqc_dependent_detach(&rd->owner_link);
    free_result_chain(rd->batch);
    free(rd->Error_Text);
    free(rd);
}

bool cursor_is_exhausted(const Conn_Attrs* conn, const char* name) {
    if (strlen(name) > CURSOR_NAME_MAX) return false;
    for (const auto& slot : conn->exhausted_cursors)
        if (slot[0] && strcmp(slot, name) == 0) return true;
    return false;
}

void cursor_mark_exhausted(Conn_Attrs* conn, const char* name) {
    conn->cursor_exhausted = 1;
    // A name too long to keep is simply fetched again: the server answers
    // an empty block for a used-up cursor.
    if (strlen(name) > CURSOR_NAME_MAX || cursor_is_exhausted(conn, name)) return;
    auto& marks = conn->exhausted_cursors;
    const size_t n = sizeof marks / sizeof marks[0];
    memmove(marks[1], marks[0], (n - 1) * sizeof marks[0]);
    memcpy(marks[0], name, strlen(name) + 1);
}

void cursor_forget_exhausted(Conn_Attrs* conn, const char* name) {
    for (auto& slot : conn->exhausted_cursors)
        if (slot[0] && strcmp(slot, name) == 0) slot[0] = '\0';
}

extern "C" int ZQC_ExecwithDataReader(Conn_Attrs** handle, const char* sql, void** out,
                                      int* ncols, long long* nrows, int* naffected) {
    Conn_Attrs* conn = *handle;
    Owned_Text copy(strdup(sql));
    if (!copy) {
        zqc_consume_bound_params(conn);
        return ZQC_NO_MEMORY;
    }
    if (fun_sql_type(copy.get()) != ZQC_SK_SELECT || conn->srvcursor_off)
        return run_plain(conn, copy.get(), out, ncols, nrows, naffected);

    Cursor_Reader* rd = static_cast<Cursor_Reader*>(calloc(1, sizeof(Cursor_Reader)));
    const uint32_t number = conn_take_stmt_number(conn);
    Owned_Text declare;
    if (rd) {
        rd->Handle_Kind = ZQC_HK_CURSOR_READER;
        snprintf(rd->cursor_name, sizeof rd->cursor_name, "STC%u_%s", number, "SMARTCUR");
        declare = format_text("DECLARE %s CURSOR FOR %s;", rd->cursor_name, copy.get());
    }
    if (!rd || !declare) {
        free(rd);
        zqc_consume_bound_params(conn);
        return ZQC_NO_MEMORY;
    }

    Result* batch = nullptr;
    int status;
    {
        Conn_Lock_Guard lock(conn);
        status = send_statement(conn, declare.get(), SET_CONSUMED);
        if (status != 0) {
            zqc_free_reader(rd);
            return status;
        }
        Result* described = nullptr;
        status = recv_Query_Rs(conn, &described);
        free_result_chain(described);
        if (status < 0) {
            zqc_free_reader(rd);
            return ZQC_ERR;
        }
        cursor_forget_exhausted(conn, rd->cursor_name);
        status = open_cursor(conn, rd->cursor_name);
        if (status < 0) {
            zqc_free_reader(rd);
            return status;
        }
        status = fetch_batch(conn, rd->cursor_name, &batch);
    }

    zqc_dependent_attach(conn, &rd->owner_link, &rd->owner);
    rd->open_on_server = 1;
    if (!batch) {
        // Nothing to read: the cursor goes and nothing is handed out.
        close_reader(rd, false);
        zqc_free_reader(rd);
        return status < 0 ? status : ZQC_ERR;
    }
    rd->batch = batch;
    if (batch->row_count == RS_BATCH_ROWS) {
        rd->more_rows = 1;
    } else {
        // A refused CLOSE leaves its text in the connection and the reader
        // open, so that releasing it tries again.
        close_reader(rd, false);
    }
    hand_out_counts(batch, ncols, nrows, naffected);
    *out = rd;
    return status;
}

extern "C" int ZQC_ReadNext(void** handle) {
    if (!handle || !*handle) return ZQC_ERR;
    int32_t kind = handle_kind(*handle);
    if (kind == ZQC_HK_RESULT) return record_next(static_cast<Result*>(*handle));
    if (kind != ZQC_HK_CURSOR_READER) return ZQC_ERR;

    Cursor_Reader* rd = static_cast<Cursor_Reader*>(*handle);
    int s = record_next(rd->batch);
    if (s != ZQC_NO_MORE || !rd->more_rows) return s;
    // More rows wait on the server, but the connection was closed.
    if (!rd->owner) return ZQC_ERR;

    // The old batch goes before the next one arrives: one batch at a time.
    free_result_chain(rd->batch);
    rd->batch = nullptr;
    Conn_Attrs* conn = rd->owner;
    Result* batch = nullptr;
    int status;
    {
        Conn_Lock_Guard lock(conn);
        status = zqc_stream_usable(conn);
        if (status == 0) status = fetch_batch(conn, rd->cursor_name, &batch);
    }
    rd->batch = batch;
    // No batch: the cursor stays open and release closes it.
    if (!batch) return ZQC_ERR;
    if (batch->row_count != RS_BATCH_ROWS) {
        // A refused CLOSE does not hide the rows of the last batch: its text
        // stays in the reader and release tries again.
        close_reader(rd, true);
    }
    // A failed reply keeps the rows it brought; the failure is reported
    // first and the next call steps through them.
    if (status < 0) return ZQC_ERR;
    return record_next(batch);
}

extern "C" int ZQC_NextResult(void** handle) {
    if (!handle || !*handle) return ZQC_NO_MORE;
    int32_t kind = handle_kind(*handle);
    if (kind == ZQC_HK_RESULT) {
        Result* r = static_cast<Result*>(*handle);
        if (!r->next_result) return ZQC_NO_MORE;
        *handle = r->next_result;
        free_Result(r);
        return 0;
    }
    if (kind != ZQC_HK_CURSOR_READER) return 0;
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(*handle);
    if (!rd->batch || !rd->batch->next_result) return ZQC_NO_MORE;
    // The handle moves to the next result; the reader and its cursor go.
    Result* next = rd->batch->next_result;
    rd->batch->next_result = nullptr;
    if (rd->open_on_server && rd->owner) close_reader(rd, false);
    zqc_free_reader(rd);
    *handle = next;
    return 0;
}

extern "C" int ZQC_CloseCursor(void** handle, const char* cursor_name) {
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(*handle);
    if (const int bad = check_open_cursor_name(conn, cursor_name)) return bad;
    Owned_Text close = format_text("CLOSE %s ", cursor_name);
    if (!close) return ZQC_NO_MEMORY;
    Conn_Lock_Guard lock(conn);
    if (zqc_stream_usable(conn) != 0) return ZQC_NET_ERR;
    sendCommand0(conn, close.get());
    char* error = nullptr;
    int r = read_ack(conn, kCursorAckReply, &error);
    if (r == 0) {
        cursor_forget_exhausted(conn, cursor_name);
        return 0;
    }
    if (r == ZQC_ERR) {
        set_conn_error_owned(conn, error_format(EC_CLOSE_CURSOR, error ? error : "", cursor_name));
    }
    free(error);
    return r;
}

extern "C" int ZQC_FetchServerCursorRowset(Conn_Attrs** handle, const char* cursor_name,
                                           Result** out) {
    Conn_Attrs* conn = *handle;
    if (const int bad = check_open_cursor_name(conn, cursor_name)) return bad;
    // A used-up cursor is not asked again; other cursors are unaffected.
    if (cursor_is_exhausted(conn, cursor_name)) return ZQC_ERR;
    Owned_Text fetch = format_text("FETCH  %d  FROM  %s ", (int)RS_BATCH_ROWS, cursor_name);
    if (!fetch) return ZQC_NO_MEMORY;
    Conn_Lock_Guard lock(conn);
    int status = zqc_stream_usable(conn);
    if (status != 0) return status;
    sendCommand0(conn, fetch.get());
    Result* res = nullptr;
    status = recv_Query_Cursor(conn, &res);
    if (status != ZQC_NET_ERR && status != ZQC_NO_MEMORY) *out = res;
    if (status < RS_BATCH_ROWS) cursor_mark_exhausted(conn, cursor_name);
    return status;
}

extern "C" int ZQC_FetchServerCursorRowset_V2(Conn_Attrs** handle, const char* command,
                                              Result** result) {
    Conn_Attrs* conn = *handle;
    if (*result && handle_kind(*result) == ZQC_HK_RESULT) free_Result(*result);
    *result = nullptr;
    Conn_Lock_Guard lock(conn);
    int status = zqc_stream_usable(conn);
    if (status != 0) return status;
    sendCommand0(conn, command);
    Result* res = nullptr;
    status = recv_Query_Cursor(conn, &res);
    *result = res;
    return status;
}

extern "C" int ZQC_FetchRefCursorHead(Conn_Attrs** handle, const char* cursor_name,
                                      Result** out, int* ncols, long long* nrows,
                                      const int* count) {
    Conn_Attrs* conn = *handle;
    if (const int bad = check_open_cursor_name(conn, cursor_name)) return bad;
    Result* res = nullptr;
    Owned_Text fetch = format_text("FETCH %d  FROM %s ", *count, cursor_name);
    if (fetch) {
        Conn_Lock_Guard lock(conn);
        if (zqc_stream_usable(conn) == 0) {
            sendCommand0(conn, fetch.get());
            recv_Query_Rs(conn, &res);
        }
    }
    *out = res;
    if (res) {
        if (ncols) *ncols = res->col_count;
        if (nrows) *nrows = res->row_count;
    }
    return 0;
}

extern "C" int ZQC_ExecwithServerCursorReader(Conn_Attrs** handle, const char* sql,
                                              const char* cursor_name, Result** out,
                                              int* ncols) {
    Conn_Attrs* conn = *handle;
    if (const int bad = zqc_check_name(conn, cursor_name, ZQC_MAX_STMT_NAME, "cursor")) {
        zqc_consume_bound_params(conn);
        return bad;
    }
    Owned_Text declare = format_text("DECLARE %s CURSOR FOR %s ", cursor_name, sql);
    if (!declare) {
        zqc_consume_bound_params(conn);
        return ZQC_NO_MEMORY;
    }
    Result* described = nullptr;
    int status;
    {
        Conn_Lock_Guard lock(conn);
        status = send_statement(conn, declare.get(), SET_CONSUMED);
        if (status != 0) return status;
        // A refused DECLARE shows as the OPEN's refusal.
        recv_Query_Rs(conn, &described);
        cursor_forget_exhausted(conn, cursor_name);
        status = open_cursor(conn, cursor_name);
    }
    if (status < 0) {
        free_result_chain(described);
        return status;
    }
    *out = described;
    if (described) {
        if (ncols) *ncols = described->col_count;
        zqc_dependent_attach(conn, &described->owner_link, &described->owner_conn);
    }
    return 0;
}

extern "C" int ZQC_FreeRowset(void** handle) {
    if (!handle || !*handle) return ZQC_ERR;
    int32_t kind = handle_kind(*handle);
    if (kind == ZQC_HK_RESULT) {
        // The handle holds the head of what is left of the reply: the rest
        // of the chain is the caller's too.
        free_result_chain(static_cast<Result*>(*handle));
    } else if (kind == ZQC_HK_CURSOR_READER) {
        Cursor_Reader* rd = static_cast<Cursor_Reader*>(*handle);
        if (rd->open_on_server && rd->owner && close_reader(rd, true) != 0) return ZQC_ERR;
        zqc_free_reader(rd);
    } else {
        // Connections, parameter sets and LOB buffers have their own
        // release; emptying the handle here would lose them.
        return ZQC_BAD_HANDLE;
    }
    *handle = nullptr;
    return 0;
}
