// Queries of which only the first column of the first row is wanted.
#ifndef ZQC_SINGLE_VALUE_H
#define ZQC_SINGLE_VALUE_H

#include "records/conn_attrs.h"

// The reply reader of a one-value query; the caller holds conn_lock.
// value (at least 64 bytes) gets the first value of a result set that 'K'
// closed, as Get_first_one hands it out; *value_type its wire type, plus
// 100 for the length-and-copy form. 0 after a result set or a bare 'K'; 1
// after an 'I' or a warning; 2 after 'U'; 3 after 'D'; -1 a server error;
// -4 network failure or a broken reply.
int recv_Query_One(Conn_Attrs* conn, void* value, int* value_type);

#endif
