// SELECTs through server cursors and the calls on named cursors. Every
// function here runs a command on its connection: the caller holds that
// connection's conn_lock.
#ifndef ZQC_SERVER_CURSOR_H
#define ZQC_SERVER_CURSOR_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "records/cursor_reader.h"
#include "records/result.h"

// ---- the SELECT reader (select_reader.cpp) -------------------------------

// A SELECT (unless srvcursor_off) through a reader of its own cursor: the
// DECLARE with the bound set, the OPEN, the first FETCH, and the CLOSE when
// that batch is the last. Any other statement runs plainly and hands out
// its Result. *out receives the reader or the Result; the counts come from
// the first batch or result.
int select_reader_run(Conn_Attrs* conn, const char* sql, void** out, int* ncols,
                      long long* nrows, int* naffected);

// The reader's next batch, its current one used up and the last FETCH full:
// the FETCH on its owner (whose lock the caller holds), the CLOSE after a
// short batch. 0 and the first row of the new batch current; 100; -1 no
// batch came or the reply failed (its rows stay for the next step).
int reader_fetch_next(Cursor_Reader* rd);

// CLOSE through the reader's owner (whose lock the caller holds): 0 and the
// reader closed; otherwise it stays open so that releasing it tries again,
// and with move_text the connection's text moves into the reader.
int reader_close(Cursor_Reader* rd, bool move_text);

// ---- named cursors (named_cursor.cpp) --------------------------------------

// The four calls answer -3 (nothing sent, the text in the connection) for a
// name that is not 1 to 63 letters, digits or '_' (52 for the name that
// cursor_declare declares).
int cursor_close(Conn_Attrs* conn, const char* name);
int cursor_fetch(Conn_Attrs* conn, const char* name, Result** out);
int cursor_fetch_command(Conn_Attrs* conn, const char* command, Result** result);
int cursor_fetch_head(Conn_Attrs* conn, const char* name, Result** out, int* ncols,
                      long long* nrows, int count);
int cursor_declare(Conn_Attrs* conn, const char* sql, const char* name, Result** out, int* ncols);

// OPEN of a declared cursor: 0, -1 refused (the server's text in the
// connection), -4.
int cursor_open(Conn_Attrs* conn, const char* name);

// Exhausted marks of named cursors on one connection.
bool cursor_is_exhausted(const Conn_Attrs* conn, const char* name);
void cursor_mark_exhausted(Conn_Attrs* conn, const char* name);
// The name was closed or is declared again.
void cursor_forget_exhausted(Conn_Attrs* conn, const char* name);

#endif
