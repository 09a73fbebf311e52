// Prepared statements and batch execution of the client interface.
#ifndef ZQC_PREPARED_H
#define ZQC_PREPARED_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Conn_Attrs;
struct Result;

// Status of a PREPARE whose reply described the statement's result columns.
enum { ZQC_PREPARED_WITH_COLUMNS = 19665 };

// Statement and cursor names a caller passes: letters, digits and '_'.
enum { ZQC_MAX_STMT_NAME = 52 };

int ZQC_Prepare(void** handle, const char* sql);
// name_out NULL: as ZQC_Prepare. Otherwise a new named statement whose name
// (at least 15 bytes) is written there; the default statement stays.
int ZQC_Prepare2(void** handle, const char* sql, char* name_out);
int ZQC_Execute(void** handle, void** out);
// cursor_name (at least strlen(name) + 5 bytes) receives "<name>_CUR".
int ZQC_Execute2(struct Conn_Attrs** handle, const char* name, char* cursor_name,
                 struct Result** out);
int ZQC_UnPrepare(struct Conn_Attrs** handle, const char* name);
// rows: 1 to 65535, equal to the array rows of the bound set.
int ZQC_ExecBatch(struct Conn_Attrs** handle, const char* sql, int rows);
// As ZQC_ExecBatch; *changed (when not NULL) receives the rows the reply
// reports changed (its update and delete counts, one for each inserted
// row's id), or -1 when it reports none or the batch failed.
int ZQC_ExecBatch2(struct Conn_Attrs** handle, const char* sql, int rows, long long* changed);

#ifdef __cplusplus
}
#endif

#endif
