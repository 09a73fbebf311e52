// SELECTs through a server cursor of their own, and the reader that steps
// through its batches.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "exec/server_cursor.h"
#include "exec/statement_kind.h"
#include "frames/command_frame.h"
#include "frames/statement_send.h"
#include "records/conn_record.h"
#include "records/param_set.h"
#include "replies/reply.h"
#include "replies/result_reply.h"
#include "zqc_exec.h"

namespace {

// A FETCH of the reader's batch size.
int fetch_batch(Conn_Attrs* conn, const char* name, Result** batch) {
    *batch = nullptr;
    const std::string fetch = "FETCH " + std::to_string((int)RS_BATCH_ROWS) + " FROM " + name + " ;";
    sendCommand0(conn, fetch.c_str());
    return recv_Query_Rs(conn, batch);
}

void hand_out_counts(const Result* r, int* ncols, long long* nrows, int* naffected) {
    if (ncols) *ncols = r->col_count;
    if (nrows) *nrows = r->row_count;
    if (naffected) *naffected = r->affected;
}

int run_plain(Conn_Attrs* conn, const char* sql, void** out, int* ncols, long long* nrows,
              int* naffected) {
    Result* res = nullptr;
    int status = statement_send(conn, sql, SET_CONSUMED);
    if (status == 0) status = recv_Query_Rs(conn, &res);
    *out = res;
    if (res) hand_out_counts(res, ncols, nrows, naffected);
    return status;
}

}  // namespace

int reader_close(Cursor_Reader* rd, bool move_text) {
    int r = cursor_close(rd->owner, rd->cursor_name);
    if (r != 0) {
        if (!move_text) return r;
        free(rd->Error_Text);
        rd->Error_Text = rd->owner->Error_Text;
        rd->owner->Error_Text = nullptr;
        return r;
    }
    rd->open_on_server = 0;
    dependent_detach(&rd->owner_link);
    rd->owner = nullptr;
    rd->cursor_name[0] = '\0';
    rd->more_rows = 0;
    return 0;
}

int select_reader_run(Conn_Attrs* conn, const char* sql, void** out, int* ncols,
                      long long* nrows, int* naffected) {
    if (statement_classify(sql) != ZQC_SK_SELECT || conn->srvcursor_off)
        return run_plain(conn, sql, out, ncols, nrows, naffected);

    Cursor_Reader* rd = static_cast<Cursor_Reader*>(calloc(1, sizeof(Cursor_Reader)));
    const uint32_t number = conn_take_stmt_number(conn);
    if (!rd) {
        params_consume_bound(conn);
        return ZQC_NO_MEMORY;
    }
    rd->Handle_Kind = ZQC_HK_CURSOR_READER;
    snprintf(rd->cursor_name, sizeof rd->cursor_name, "STC%u_%s", number, "SMARTCUR");
    const std::string declare = std::string("DECLARE ") + rd->cursor_name + " CURSOR FOR " + sql + ";";

    int status = statement_send(conn, declare.c_str(), SET_CONSUMED);
    if (status != 0) {
        reader_free(rd);
        return status;
    }
    Result* described = nullptr;
    status = recv_Query_Rs(conn, &described);
    free_result_chain(described);
    if (status < 0) {
        reader_free(rd);
        return ZQC_ERR;
    }
    cursor_forget_exhausted(conn, rd->cursor_name);
    status = cursor_open(conn, rd->cursor_name);
    if (status < 0) {
        reader_free(rd);
        return status;
    }
    Result* batch = nullptr;
    status = fetch_batch(conn, rd->cursor_name, &batch);

    dependent_attach(conn, &rd->owner_link, &rd->owner);
    rd->owner_link.server_cursor = 1;
    rd->open_on_server = 1;
    if (!batch) {
        // Nothing to read: the cursor goes and nothing is handed out.
        reader_close(rd, false);
        reader_free(rd);
        return status < 0 ? status : ZQC_ERR;
    }
    rd->batch = batch;
    if (batch->row_count == RS_BATCH_ROWS) {
        rd->more_rows = 1;
    } else {
        // A refused CLOSE leaves its text in the connection and the reader
        // open, so that releasing it tries again. An answer that never came
        // ends the exchange part-way: the call fails with it.
        const int closed = reader_close(rd, false);
        if (exchange_lost(closed)) {
            reader_free(rd);
            return closed;
        }
    }
    hand_out_counts(batch, ncols, nrows, naffected);
    *out = rd;
    return status;
}

int reader_fetch_next(Cursor_Reader* rd) {
    // The old batch goes before the next one arrives: one batch at a time.
    // Its row memory takes the next batch's rows, so that a long scan does
    // not map fresh pages for every batch.
    Result_Mem* rows = rd->batch ? rd->batch->mem_pool : nullptr;
    if (rows) rd->batch->mem_pool = nullptr;
    if (rows && !RS_reuse(rows)) {
        RS_destroy(rows);
        rows = nullptr;
    }
    free_result_chain(rd->batch);
    rd->batch = nullptr;
    Conn_Attrs* conn = rd->owner;
    Result* batch = nullptr;
    int status = stream_usable(conn);
    conn->spare_row_memory = rows;
    if (status == 0) status = fetch_batch(conn, rd->cursor_name, &batch);
    // Not taken when no rows came.
    RS_destroy(conn->spare_row_memory);
    conn->spare_row_memory = nullptr;
    rd->batch = batch;
    // No batch: the cursor stays open and release closes it.
    if (!batch) return ZQC_ERR;
    if (batch->row_count != RS_BATCH_ROWS) {
        // A refused CLOSE does not hide the rows of the last batch: its text
        // stays in the reader and release tries again. A CLOSE whose answer
        // never came leaves the stream out of step: the step fails, and the
        // reader gives nothing more.
        if (exchange_lost(reader_close(rd, true))) {
            free_result_chain(rd->batch);
            rd->batch = nullptr;
            return ZQC_ERR;
        }
    }
    // A failed reply keeps the rows it brought; the failure is reported
    // first and the next call steps through them.
    if (status < 0) return ZQC_ERR;
    return record_next(batch);
}
