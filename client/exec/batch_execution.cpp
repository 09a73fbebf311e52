// Batch execution: one statement with many rows of array-bound values.
#include <stdint.h>

#include "exec/batch_execution.h"

#include "base/error_codes.h"
#include "frames/statement_send.h"
#include "records/error_text.h"
#include "records/param_set.h"
#include "records/result.h"
#include "replies/result_reply.h"

namespace {

// The count word keeps rows in its upper and entries in its lower 16 bits.
const int kMaxField = 65535;

// The rows the reply reports changed: its update and delete counts, and
// one for each inserted row's id; -1 when it reported none.
long long changed_rows(const Result* res) {
    long long n = -1;
    for (const Result* r = res; r != nullptr; r = r->next_result) {
        if (r->result_kind == ZQC_RK_UPDATE_COUNT || r->result_kind == ZQC_RK_DELETE_COUNT)
            n = (n < 0 ? 0 : n) + (r->affected > 0 ? r->affected : 0);
        else if (r->result_kind == ZQC_RK_INSERT_ID)
            n = (n < 0 ? 0 : n) + 1;
    }
    return n;
}

}  // namespace

int batch_run(Conn_Attrs* conn, const char* sql, int rows, long long* changed) {
    if (changed != nullptr) *changed = -1;
    ZQCSParam* set = conn->bound_params;
    if (set == nullptr) {
        conn_set_error(conn, error_text(EC_BATCH_NO_PARAMS));
        return ZQC_ERR;
    }
    if (set->array_rows != rows) {
        conn_set_error_owned(conn, error_format(EC_BATCH_ROWS_DIFFER, set->array_rows, rows));
        return ZQC_ERR;
    }
    // Counts the word cannot carry would let the server read the rows as
    // something else, or wait for rows that never come.
    if (rows < 1 || rows > kMaxField) {
        conn_set_error_owned(conn, error_format(EC_BATCH_ROW_COUNT, rows, kMaxField));
        return ZQC_ERR;
    }
    if (set->param_count < 0 || set->param_count > kMaxField) {
        conn_set_error_owned(conn, error_format(EC_BATCH_PARAM_COUNT, set->param_count, kMaxField));
        return ZQC_ERR;
    }

    int status = statement_send(conn, sql, SET_AS_BATCH);
    if (status != 0) return status;
    Result* res = nullptr;
    status = recv_Query_Rs(conn, &res);
    if (res != nullptr && res->result_kind == ZQC_RK_ROWS) {
        conn_set_error(conn, error_text(EC_BATCH_QUERY));
        status = ZQC_ERR;
    }
    if (changed != nullptr && status >= 0) *changed = changed_rows(res);
    free_result_chain(res);
    return status;
}
