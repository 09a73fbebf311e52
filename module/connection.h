// The connection type: one open connection to the server.
#ifndef PYZQ_CONNECTION_H
#define PYZQ_CONNECTION_H

#include <stdint.h>

#include "module.h"
#include "zqc.h"

struct connectionpoolObject;

struct connectionObject {
    PyObject_HEAD
    Conn_Attrs* conn_handle;            // NULL: closed; cursors keep its address
    int32_t ips_seed;
    Ips_Artrs* ips_list;
    int32_t owner_kind;                 // 2: made by a pool
    int32_t datetype;                   // 0 "char", 1 "date"
    connectionpoolObject* owner_pool;   // no reference; meaningful when pooled
    // Calls under way with the interpreter lock released: the record must
    // not be freed under them.
    int32_t in_call;
    // Changes with every open, so that a cursor of an earlier open of the
    // same object never uses a record that is not its own.
    uint32_t open_serial;
    // The session's auto-commit mode as autocommit() last set it; until
    // then (and after each open or reconnect) the login's.
    int8_t autocommit_mode;
};

enum { AUTOCOMMIT_AS_LOGGED_IN = 0, AUTOCOMMIT_SET_ON = 1, AUTOCOMMIT_SET_OFF = 2 };

enum { OWNER_NONE = 0, OWNER_POOL = 2 };

extern PyTypeObject connectionType;

// Opens conn from a connection string, with the interpreter lock released
// around the open. route_ips: a text holding "IPS" goes to the
// address-list open. 0, or -1 with OperationalError set (one of the three
// open texts); a failed open leaves no record behind.
int zq_conn_open(connectionObject* conn, const char* text, bool route_ips);

// Closes the server connection and releases the address list: 0; -1 with
// an exception set when there is none ("Pointer in error") or when another
// thread is inside a call on it.
int zq_conn_close(connectionObject* conn);

// Whether the session commits each statement by itself.
bool zq_conn_autocommit_on(connectionObject* conn);

// Drops the transaction a pooled connection's last user left: "rollback;"
// with the interpreter lock released. The command's status (0 when the
// connection is closed).
int zq_conn_rollback_for_reuse(connectionObject* conn);

#endif
