// The exchanges behind prepared statements.
#ifndef ZQC_PREPARED_STATEMENT_H
#define ZQC_PREPARED_STATEMENT_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "records/result.h"

// The close's part in prepared statements: the default statement, when
// there is one, is deallocated on the server (the outcome is not looked
// at) and has_default_stmt cleared. The caller holds conn_lock.
void Conn_free_server_resources(Conn_Attrs* conn);

// The calls behind zqc_prepared.h, the connection's lock held.
// A new default statement (the old one deallocated first).
int prepare_default(Conn_Attrs* conn, const char* sql);
// A named statement; its name (at least 15 bytes) into name_out.
int prepare_named(Conn_Attrs* conn, const char* sql, char* name_out);
// The default statement with the bound set.
int execute_default(Conn_Attrs* conn, Result** out);
// The named statement, or a cursor over it (cursor_name receives its
// name); both NULL: the default statement.
int execute_named(Conn_Attrs* conn, const char* name, char* cursor_name, Result** out);
// DEALLOCATE of name, or of the default statement for NULL.
int unprepare(Conn_Attrs* conn, const char* name);

// PREPARE name AS sql; the caller holds conn_lock. 0; 19665 the reply described result
// columns (prepared_desc holds them); -1 the server refused (its text in
// Error_Text); -4 network failure or a reply that breaks the protocol; -5.
// A '$' description replaces bound_params. A clean reply sets
// has_default_stmt; the named callers put the old value back.
int zqc_cmd_Prepare(Conn_Attrs* conn, const char* sql, const char* name);
// DEALLOCATE name; the caller holds conn_lock. 0; -1 refused; -4; -5. Any answer
// clears has_default_stmt; one that cannot be read leaves it.
int zqc_cmd_Unprepare(Conn_Attrs* conn, const char* name);

#endif
