// The exchanges behind prepared statements, for the interface functions
// and the batch.
#ifndef ZQC_PREPARED_STATEMENT_H
#define ZQC_PREPARED_STATEMENT_H

#include <stdint.h>

#include "records/conn_attrs.h"

// The close's part in prepared statements: the default statement, when
// there is one, is deallocated on the server (under conn_lock; the outcome
// is not looked at) and has_default_stmt cleared.
void Conn_free_server_resources(Conn_Attrs* conn);

// PREPARE name AS sql, under conn_lock. 0; 19665 the reply described result
// columns (prepared_desc holds them); -1 the server refused (its text in
// Error_Text); -4 network failure or a reply that breaks the protocol; -5.
// A '$' description replaces bound_params. A clean reply sets
// has_default_stmt; the named callers put the old value back.
int zqc_cmd_Prepare(Conn_Attrs* conn, const char* sql, const char* name);
// DEALLOCATE name, under conn_lock: 0; -1 refused; -4; -5. Any answer
// clears has_default_stmt; one that cannot be read leaves it.
int zqc_cmd_Unprepare(Conn_Attrs* conn, const char* name);

#endif
