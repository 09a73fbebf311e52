// Column descriptions and rows of an 'A' block, read into a Result.
#ifndef ZQC_ROWS_H
#define ZQC_ROWS_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "records/result.h"

// Column descriptions of an 'A' block: 0; -4 count unreadable, negative or
// above 4000 (nothing allocated); -1 a description failed (r keeps none).
int recv_fields_info(Conn_Attrs* conn, Result* r);
// One description: 0; -4 name length unreadable or refused; -5 no memory;
// -1 a later field unreadable.
int recv_attr_des_item(Conn_Attrs* conn, FieldInfo* f);
// recv_record: the next message is no row (its kind byte put back).
enum { REPLY_NO_ROW = 101 };

// One row message: 0 row made; REPLY_NO_ROW; -4 network failure or refused
// length; -5 no memory. Texts among the rows join r's text (an error also
// the connection's, and sets in_row_error).
int recv_record(Conn_Attrs* conn, Result* r, RhRow** row);
// The same, the row read and dropped.
int skip_record(Conn_Attrs* conn, Result* r);

// Row readers: number of rows stored. A fatal failure (-4/-5) inside a row
// marks conn->stream_broken.
int recvRecords200(Conn_Attrs* conn, Result* r);
int recvRecords20000(Conn_Attrs* conn, Result* r);
int recvCursorRows(Conn_Attrs* conn, Result* r);
// Reads up to limit rows (limit < 0: no limit) into r, making its pool when
// it has none. Returns the rows stored; *status = 0, or -1 when a row met
// the directory limit or an in-row error text came, or -4/-5 (fatal).
int64_t recv_rows(Conn_Attrs* conn, Result* r, int64_t limit, int* status);

#endif
