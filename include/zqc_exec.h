// Running statements: plain commands, SELECTs through server cursors, named
// cursors and stepping through results.
#ifndef ZQC_EXEC_H
#define ZQC_EXEC_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Conn_Attrs;
struct Result;

// What fun_sql_type makes of a statement text.
enum Statement_Kind {
    ZQC_SK_INSERT = 1,
    ZQC_SK_UPDATE = 2,
    ZQC_SK_DELETE = 3,
    ZQC_SK_SELECT = 4,
    ZQC_SK_CREATE = 5,
    ZQC_SK_ALTER = 6,
    ZQC_SK_OTHER = 9,
    ZQC_SK_EXEC = 10
};

// -3 for a NULL text.
int fun_sql_type(const char* sql);

int ZQC_Execute_no_query(struct Conn_Attrs** handle, const char* sql);
int ZQC_GetLastInsertId(struct Conn_Attrs** handle, char* dst);

int ZQC_ExecwithDataReader(struct Conn_Attrs** handle, const char* sql, void** out,
                           int* ncols, long long* nrows, int* naffected);
int ZQC_ReadNext(void** handle);
int ZQC_NextResult(void** handle);
// The four calls on named cursors answer -3 (nothing sent, the text in the
// connection) for a name that is not 1 to 63 letters, digits or '_' (52
// for the name ZQC_ExecwithServerCursorReader declares).
int ZQC_CloseCursor(void** handle, const char* cursor_name);
int ZQC_FetchServerCursorRowset(struct Conn_Attrs** handle, const char* cursor_name,
                                struct Result** out);
int ZQC_FetchServerCursorRowset_V2(struct Conn_Attrs** handle, const char* command,
                                   struct Result** result);
// Fetches *count rows (at least 1; -3 and nothing sent otherwise) of the
// cursor; a reply that failed hands out nothing and answers its failure.
int ZQC_FetchRefCursorHead(struct Conn_Attrs** handle, const char* cursor_name,
                           struct Result** out, int* ncols, long long* nrows,
                           const int* count);
int ZQC_ExecwithServerCursorReader(struct Conn_Attrs** handle, const char* sql,
                                   const char* cursor_name, struct Result** out,
                                   int* ncols);
int ZQC_FreeRowset(void** handle);

#ifdef __cplusplus
}
#endif

#endif
