// Batch execution: one statement with many rows of array-bound values.
#ifndef ZQC_BATCH_EXECUTION_H
#define ZQC_BATCH_EXECUTION_H

#include "records/conn_attrs.h"

// The bound array set's rows (1 to 65535, as many as the set holds) with
// sql, the connection's lock held: the reply's status; -1 with a text for a
// set that does not fit the batch, or for a statement that returns rows.
// changed (when not NULL): the rows the reply reports changed, -1 when it
// reports none or the batch failed.
int batch_run(Conn_Attrs* conn, const char* sql, int rows, long long* changed);

#endif
