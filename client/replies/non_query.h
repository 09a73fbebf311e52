// Reading the reply of a statement that returns no result set.
#ifndef ZQC_NON_QUERY_H
#define ZQC_NON_QUERY_H

#include "records/conn_attrs.h"

// The reply status: 0 a bare 'K'; the count of 'D'/'U'; the number of 'I'
// messages; 1 after a warning or message; -1 after a server error; -56
// output values came; -4 network failure or a broken reply. A result set
// nobody asked for is read to its end and dropped. The caller holds
// conn_lock.
int recv_noQuery(Conn_Attrs* conn);

#endif
