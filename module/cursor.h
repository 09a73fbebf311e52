// The cursor type and the rules every cursor method shares: the
// prologue, the result reset, raising the client's text and loading a
// result's counts and description.
#ifndef PYZQ_CURSOR_H
#define PYZQ_CURSOR_H

#include <stddef.h>
#include <stdint.h>

#include "module.h"
#include "row.h"
#include "zqc.h"

enum {
    CURSOR_CLOSED = 0x01,        // bit 0
    CURSOR_SRV_OPEN = 0x08,      // bit 3: srv_cursor_name is open on the server
};

struct cursorObject {
    PyObject_HEAD
    Conn_Attrs* conn_handle;     // copy of the connection's handle
    Conn_Attrs** conn_slot;      // the connection's handle variable
    uint8_t state_flags;
    int32_t* input_types;
    int32_t input_type_count;
    int32_t* input_sizes;
    int32_t input_size_count;
    int32_t stmt_kind;           // -1: no result attached
    int32_t affected_rows;
    int32_t column_count;
    int32_t rowcount;
    char rowid_text[32];
    int32_t arraysize;
    int64_t rows_left;           // unread rows of the server cursor's batch
    char* srv_cursor_name;
    void* result_handle;
    PyObject* conn_object;
    PyObject* description;
    // The open of the connection this cursor was made on.
    uint32_t conn_serial;
    // A server cursor's rows ran out: the fetches answer "no more rows"
    // (None, []) until the next statement.
    bool rows_ended;
    // The server cursor's current batch came back short: it is the last,
    // and its end is not fetched again.
    bool srv_last_batch;
    // A batch fetch that failed after the row before it was delivered;
    // the next fetch raises it.
    PyObject* pending_error;
    Row_Plan plan;
    // Reused area for text values.
    char* scratch;
    size_t scratch_size;
};

extern PyTypeObject cursorType;

inline cursorObject* as_cursor(PyObject* op) { return reinterpret_cast<cursorObject*>(op); }
// The attached result's handle variable, as the result calls take it.
inline void** result_of(cursorObject* cur) { return &cur->result_handle; }
// The connection's handle variable, as the calls that take it untyped want it.
inline void** conn_of(cursorObject* cur) { return reinterpret_cast<void**>(&cur->conn_handle); }

// Whether the cursor may still use its connection's record.
bool zq_curs_conn_alive(const cursorObject* cur);

// The prologue: 0, or -1 with OperationalError "Cursor Object has been
// closed" or "The cursor object does not exist".
int zq_curs_check(cursorObject* cur);
// Its first step alone (the metadata stubs).
int zq_curs_check_open(cursorObject* cur);

// The result reset rule. With the connection gone it exchanges nothing
// with the server and frees memory only. A server cursor's registration
// ends here whether or not a result is attached.
void FreeResults(cursorObject* cur);

// Raises OperationalError for a failed client call with the freshest text
// there is: the connection's, else the reader's or result's, else a fixed
// text with the status. Always NULL.
PyObject* raise_client_error(cursorObject* cur, int status);
// That text as a new str (NULL with an exception set only without memory).
PyObject* zq_client_error_text(cursorObject* cur, int status);

enum Load_Variant { LOAD_STATEMENT, LOAD_SRV_BATCH, LOAD_NEXTSET };

// Counts and description of the attached result: 0, or -1 when the
// description could not be built (its exception set).
int load_result_info(cursorObject* cur, Load_Variant variant);

// The next batch of the open server cursor srv_cursor_name (or its first,
// when none is attached): a batch that came back short was the last, so
// after it the cursor ends without asking again; a refused or failed fetch
// ends it too, its text kept for the next fetch (pending_error). The
// counts and description follow the new batch. 0, or -1 when the
// description could not be built.
int zq_srv_next_batch(cursorObject* cur);

// What every statement method does first, before its arguments are looked
// at: the prologue, the previous result dropped (its server cursor closed),
// rowcount 0, no description, and the datetime interface imported. 0, or
// -1 with an exception set.
int zq_statement_opening(cursorObject* cur);
// The same without the prologue.
int zq_statement_reset(cursorObject* cur);

// Whether a call brought keyword arguments: the statement methods take
// their arguments by position alone and refuse keywords rather than drop
// them.
inline bool zq_kwds_given(PyObject* kwds) { return kwds != nullptr && PyDict_GET_SIZE(kwds) > 0; }

// A text area of at least n bytes, kept by the cursor; NULL with
// MemoryError set.
char* zq_curs_scratch(cursorObject* cur, size_t n);

#endif
