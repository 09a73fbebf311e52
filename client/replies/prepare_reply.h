// The reply to PREPARE: the statement's parameter description ('$') and
// result columns ('A').
#ifndef ZQC_PREPARE_REPLY_H
#define ZQC_PREPARE_REPLY_H

#include "records/conn_attrs.h"
#include "records/param_set.h"

// The fields of a '$' message after its kind byte: 0; -4 a field could not
// be read or the count is negative or above 4000; -5.
int recv_params_info2(Conn_Attrs* conn, ZQCSParam* set);

// 0; 19665 the reply described result columns (prepared_desc holds them);
// -1 the server refused (its text in Error_Text); -4 network failure or a
// reply that breaks the protocol; -5. A '$' description replaces
// bound_params. A clean reply sets has_default_stmt. The caller holds
// conn_lock.
int recv_prepare_reply(Conn_Attrs* conn);

#endif
