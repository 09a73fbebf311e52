// Making a connection record, and its statement counter.
#ifndef ZQC_CONN_RECORD_H
#define ZQC_CONN_RECORD_H

#include <stdint.h>

#include "records/conn_attrs.h"

// A zero-filled record with its defaults (kind 1, lock_timeout 300,
// login version 301, verbose_mode 1, recv_timeout 1800, no socket) and its
// lock initialised and free. NULL when out of memory.
Conn_Attrs* conn_new_record();

// The connection's next statement number, for the names it makes.
uint32_t conn_take_stmt_number(Conn_Attrs* conn);


#endif
