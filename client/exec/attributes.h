// Attributes of connections, results and server-cursor readers
// (ZQC_GetAttr, ZQC_SetAttr).
#ifndef ZQC_ATTRIBUTES_H
#define ZQC_ATTRIBUTES_H

#include "records/conn_attrs.h"
#include "records/cursor_reader.h"
#include "records/result.h"

// Reads an attribute of a connection into value (size bytes); *type and
// *length receive the value's type and full length. The server's version
// (code 1) is one exchange: the caller holds conn_lock for it. 0, -12 cut,
// -3 unknown code (with a text) or a missing argument, or the exchange's
// status.
int get_conn_attrs(Conn_Attrs* conn, int code, void* value, int size, int* type, int* length);
// 0, or -3 for a code the connection refuses (with a text).
int set_conn_attrs(Conn_Attrs* conn, int code, void* value, int size);

// The result codes of a Result or of a reader's current batch (-3 without
// one, or for an unknown code, the text in that Result).
int get_result_attr(Result* r, int code, void* value, int size, int* type, int* length);
int get_reader_attr(Cursor_Reader* rd, int code, void* value, int size, int* type, int* length);

#endif
