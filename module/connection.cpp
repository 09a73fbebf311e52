// The connection type: open, the fixed commands, ping, the date mode,
// cursors and close.
#include "connection.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "cursor.h"
#include "pool.h"

namespace {

// zq_conn_open sizes its copy one byte above this, so a text of exactly 511 bytes still ends in a
// zero.
const size_t kConnStrMax = 511;
const size_t kDbNameMax = 250;
const char kBusy[] = "The connection is in use by another thread";

// One client call with the interpreter lock released. The in-call count
// keeps close, re-initialisation and the pool from freeing the record
// while the call runs on it.
struct Released_Call {
    // The count goes up while the interpreter lock is still held. Raised after PyEval_SaveThread,
    // it would leave a gap in which another thread could see 0 and close the record.
    explicit Released_Call(connectionObject* c) : conn(c) {
        ++conn->in_call;
        save = PyEval_SaveThread();
    }
    // Mirror order: the lock is taken back first, because in_call is a plain counter that only the
    // interpreter lock guards.
    ~Released_Call() {
        PyEval_RestoreThread(save);
        --conn->in_call;
    }
    // A copy would restore the same thread state twice and lower in_call twice.
    Released_Call(const Released_Call&) = delete;
    Released_Call& operator=(const Released_Call&) = delete;
    connectionObject* conn;
    PyThreadState* save;
};

// Answers the raw client status and sets no Python exception; turning a negative status into one
// is left to the caller. The inner block ends the released section, so the flush runs with the
// interpreter lock held again.
int run_command(connectionObject* self, const char* sql) {
    int status;
    {
        Released_Call call(self);
        status = ZQC_Execute_no_query(&self->conn_handle, sql);
    }
    zq_flush_printed();
    return status;
}

// Returns nullptr so that a method can set the error and leave in one statement.
PyObject* no_connection(void) {
    PyErr_SetString(OperationalError, "Connection does not exist");
    return nullptr;
}

// A database name that reaches the server as one name and nothing else.
bool plain_db_name(const char* name) {
    // The name is pasted unquoted into a USE command, so quotes, blanks, semicolons and bytes
    // above 127 are all refused: "db_1" passes, "a;b" does not. A leading digit is accepted.
    size_t n = strlen(name);
    if (n == 0 || n > kDbNameMax) return false;
    for (size_t i = 0; i < n; ++i) {
        char ch = name[i];
        bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                  ch == '_' || ch == '$';
        if (!ok) return false;
    }
    return true;
}

// Closes a record taken out of its object, with the interpreter lock
// released: cursors see the NULL at once, and the record is freed off it.
void close_record(Conn_Attrs* h, Ips_Artrs* list) {
    // h is this function's own copy of the pointer, so callers must clear the object's field
    // themselves before calling; once the lock is released, other threads run and may look at it.
    Py_BEGIN_ALLOW_THREADS
    ZQC_CloseConn(&h);
    Py_END_ALLOW_THREADS
    if (list != nullptr) Release_IpsAttrs(&list);
}

int connection_init(PyObject* op, PyObject* args, PyObject* kwds) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    static const char* kwlist[] = {"connectstring", nullptr};
    const char* text = nullptr;
    bool parsed = PyArg_ParseTupleAndKeywords(args, kwds, "s", const_cast<char**>(kwlist), &text);
    if (parsed && strlen(text) > kConnStrMax) {
        // Never cut: a shortened text would be another connection string.
        PyErr_SetString(PyExc_ValueError, "connection string longer than 511 bytes");
        parsed = false;
    }
    // Both failures arrive here with their exception already set, TypeError from the parser or
    // ValueError for the length; the printed line comes on top of it.
    if (!parsed) {
        printf("-- connection_setup error");
        zq_flush_printed();
        return -1;
    }
    // A live object is closed before it opens again.
    if (self->conn_handle != nullptr && zq_conn_close(self) < 0) return -1;
    return zq_conn_open(self, text, true);
}

// Runs also for an object whose init failed or never ran, hence the test for two null fields.
// Untracking comes first so that the collector can't visit the object while the lock is released
// during the close.
void connection_dealloc(PyObject* op) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    PyObject_GC_UnTrack(op);
    Conn_Attrs* h = self->conn_handle;
    Ips_Artrs* list = self->ips_list;
    self->conn_handle = nullptr;
    self->ips_list = nullptr;
    if (h != nullptr || list != nullptr) close_record(h, list);
    Py_TYPE(op)->tp_free(op);
}

// The connection holds no Python references.
int connection_traverse(PyObject*, visitproc, void*) { return 0; }
int connection_clear(PyObject*) { return 0; }

// The cursor is made by calling the cursor type with this connection and the name, None when
// omitted. A parse failure is reported as ProgrammingError in place of the parser's own exception.
PyObject* pyzq_conn_cursor(PyObject* op, PyObject* args, PyObject* kwds) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    if (self->conn_handle == nullptr) return no_connection();
    static const char* kwlist[] = {"name", "cursor_factory", "withhold", "scrollable", nullptr};
    PyObject *name = Py_None, *factory = nullptr, *withhold = nullptr, *scrollable = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOOO", const_cast<char**>(kwlist), &name,
                                     &factory, &withhold, &scrollable)) {
        PyErr_SetString(ProgrammingError, "Parameter mismatch");
        return nullptr;
    }
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&cursorType), op, name,
                                        nullptr);
}

// A connection owned by a pool goes back to it and is not closed here; one without a pool is
// really closed. The with statement ends through this method too.
PyObject* pyzq_conn_close(PyObject* op, PyObject*) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    if (self->owner_kind == OWNER_POOL && self->owner_pool != nullptr) {
        if (zq_pool_hand_back(self->owner_pool, self) < 0) return nullptr;
        Py_RETURN_NONE;
    }
    if (zq_conn_close(self) < 0) return nullptr;
    Py_RETURN_NONE;
}

// Shared body of commit, rollback, begin and autocommit. A failure raises the caller's fixed text,
// not the text stored in the connection.
PyObject* fixed_command(PyObject* op, const char* sql, const char* failed) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    if (self->conn_handle == nullptr) return no_connection();
    if (run_command(self, sql) < 0) {
        PyErr_SetString(DatabaseError, failed);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* pyzq_conn_commit(PyObject* op, PyObject*) {
    return fixed_command(op, "commit;", "Commit failed");
}

PyObject* pyzq_conn_rollback(PyObject* op, PyObject*) {
    return fixed_command(op, "rollback;", "rollback() failed");
}

PyObject* pyzq_conn_begin(PyObject* op, PyObject*) {
    return fixed_command(op, "begin;", "Begin failed");
}

// Keywords are not read: the flag is positional.
PyObject* pyzq_set_auto_commit(PyObject* op, PyObject* args, PyObject*) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    if (self->conn_handle == nullptr) return no_connection();
    PyObject* flag = nullptr;
    if (!PyArg_ParseTuple(args, "O", &flag)) {
        PyErr_SetString(ProgrammingError, "parameters is not object");
        return nullptr;
    }
    // None sends nothing and leaves the recorded mode as it was.
    if (flag == Py_None) Py_RETURN_NONE;
    // Truth testing may run Python code and fail with -1, its exception already set. Since that
    // code could also close the connection, it matters that fixed_command tests the handle again.
    int on = PyObject_IsTrue(flag);
    if (on < 0) return nullptr;
    PyObject* r = fixed_command(op, on ? "set auto commit on" : "set auto commit off",
                                "set auto commit failed");
    // Recorded only once the command succeeded, so a refused change leaves the earlier mode in
    // force for zq_conn_autocommit_on.
    if (r != nullptr) self->autocommit_mode = on ? AUTOCOMMIT_SET_ON : AUTOCOMMIT_SET_OFF;
    return r;
}

// Only a lost connection (-4) counts as dead. Any other failure, such as -1, still gives True.
// Without reconnect a dead connection gives False; with it, the answer is True or an
// OperationalError.
PyObject* pyzq_conn_ping(PyObject* op, PyObject* args, PyObject* kwds) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    static const char* kwlist[] = {"reconnect", nullptr};
    int reconnect = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|i", const_cast<char**>(kwlist), &reconnect)) {
        PyErr_SetString(ProgrammingError, "ping Parameter mismatch");
        return nullptr;
    }
    if (self->conn_handle == nullptr) return no_connection();
    // The one-value area: a value may come as a length and a copy.
    alignas(8) char value[128] = {0};
    int value_type = 0;
    int status;
    {
        Released_Call call(self);
        status = ZQC_Execute_query_with_one(&self->conn_handle, "select 1 from dual;", value,
                                            &value_type);
    }
    zq_flush_printed();
    // In the copy form the area holds an int32 length at offset 0 and the address at offset 4.
    // That offset is not aligned for an 8-byte pointer, hence memcpy. The value itself is not
    // needed, but the copy must be freed here.
    if (value_type >= 100) {
        void* copy = nullptr;
        memcpy(&copy, value + 4, sizeof copy);
        ZQC_FreePtr(&copy);
    }
    if (status != ZQC_NET_ERR) Py_RETURN_TRUE;
    if (reconnect == 0) Py_RETURN_FALSE;
    {
        Released_Call call(self);
        status = ZQC_ReconnectConn(&self->conn_handle);
    }
    if (status < 0) {
        PyErr_SetString(OperationalError, "reconnect fail");
        return nullptr;
    }
    // A new session, logged in as the connection string says.
    self->autocommit_mode = AUTOCOMMIT_AS_LOGGED_IN;
    Py_RETURN_TRUE;
}

// The name is positional; only a plain database name is sent.
PyObject* pyzq_conn_select_db(PyObject* op, PyObject* args, PyObject*) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name)) {
        PyErr_SetString(ProgrammingError, "select_db Parameter mismatch");
        return nullptr;
    }
    if (self->conn_handle == nullptr) return no_connection();
    if (!plain_db_name(name)) {
        PyErr_SetString(ProgrammingError, "select_db Parameter mismatch");
        return nullptr;
    }
    // "USE " takes 4 bytes, the name at most 250, the semicolon and the zero one each: 256 of the
    // 258 bytes, so the command is never cut.
    char sql[kDbNameMax + 8];
    snprintf(sql, sizeof sql, "USE %s;", name);
    int status = run_command(self, sql);
    if (status < 0) return zq_raise_conn_error(&self->conn_handle, status);
    Py_RETURN_NONE;
}

// Changes only a field of the object: nothing is sent, and no open connection is needed. "DATE" in
// any case gives 1, "char" gives 0.
PyObject* pyzq_conn_set_datetype(PyObject* op, PyObject* args, PyObject* kwds) {
    connectionObject* self = reinterpret_cast<connectionObject*>(op);
    static const char* kwlist[] = {"datetype", nullptr};
    const char* mode = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s", const_cast<char**>(kwlist), &mode) ||
        (strcasecmp(mode, "char") != 0 && strcasecmp(mode, "date") != 0)) {
        PyErr_SetString(ProgrammingError, "set_datetype Parameter mismatch");
        return nullptr;
    }
    self->datetype = strcasecmp(mode, "date") == 0 ? 1 : 0;
    Py_RETURN_NONE;
}

// The with statement takes over a reference of its own, hence the increment.
PyObject* memory_enter(PyObject* op, PyObject*) {
    Py_INCREF(op);
    return op;
}

// The exception arguments are ignored and no commit or rollback is sent from here. A successful
// close returns None, which is false, so an exception raised in the with body carries on.
PyObject* memory_exit(PyObject* op, PyObject*) { return pyzq_conn_close(op, nullptr); }

PyMethodDef connection_methods[] = {
    {"cursor", as_cfunc(pyzq_conn_cursor), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"close", as_cfunc(pyzq_conn_close), METH_NOARGS, nullptr},
    {"commit", as_cfunc(pyzq_conn_commit), METH_NOARGS, nullptr},
    {"rollback", as_cfunc(pyzq_conn_rollback), METH_NOARGS, nullptr},
    {"autocommit", as_cfunc(pyzq_set_auto_commit), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"ping", as_cfunc(pyzq_conn_ping), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"select_db", as_cfunc(pyzq_conn_select_db), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_datetype", as_cfunc(pyzq_conn_set_datetype), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"begin", as_cfunc(pyzq_conn_begin), METH_NOARGS, nullptr},
    {"__enter__", as_cfunc(memory_enter), METH_NOARGS, nullptr},
    {"__exit__", as_cfunc(memory_exit), METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Answers 0, or -1 with an OperationalError set. An open record must be closed before the call:
// ips_list is overwritten at once and conn_handle on success, without releasing what they held.
int zq_conn_open(connectionObject* conn, const char* text, bool route_ips) {
    char copy[kConnStrMax + 1] = {0};
    size_t n = strlen(text);
    if (n > kConnStrMax) n = kConnStrMax;
    memcpy(copy, text, n);
    conn->ips_list = nullptr;
    conn->ips_seed = 0;
    // The match is case-sensitive and looks anywhere in the text, values included. The seed was
    // just set to 0, so the list form opens with 1.
    const bool ips = route_ips && strstr(copy, "IPS") != nullptr;
    if (ips) ++conn->ips_seed;
    const int seed = conn->ips_seed;
    Conn_Attrs* h = nullptr;
    Ips_Artrs* list = nullptr;
    int status;
    // Opened into locals: another thread sees no record until it is whole.
    Py_BEGIN_ALLOW_THREADS
    status = ips ? ZQC_OpenConn_Ips(copy, seed, &list, &h) : ZQC_OpenConn(copy, &h);
    if (status < 0) {
        // Nothing of a failed open stays: a half-made record looks open.
        ZQC_CloseConn(&h);
        if (list != nullptr) Release_IpsAttrs(&list);
    }
    Py_END_ALLOW_THREADS
    explicit_bzero(copy, sizeof copy);
    zq_flush_printed();
    if (status < 0) {
        // -8 and -9 get texts of their own; every other negative status shares the last one.
        const char* why = status == ZQC_CANT_CONNECT   ? "Network connect information is not correct"
                          : status == ZQC_LOGIN_FAILED ? "Database login information is not correct"
                                                       : "Connection information is not correct";
        PyErr_SetString(OperationalError, why);
        return -1;
    }
    // Published with the interpreter lock held again, so other threads see the handle, its list
    // and the new serial together. A failed open leaves the serial unchanged, and so does the
    // reconnect in ping.
    conn->conn_handle = h;
    conn->ips_list = list;
    ++conn->open_serial;
    conn->autocommit_mode = AUTOCOMMIT_AS_LOGGED_IN;
    return 0;
}

// A mode set through autocommit() decides alone. Otherwise the login's auto_commit_off is read,
// and 1 there gives false. With no open connection or an unreadable attribute the answer is true.
bool zq_conn_autocommit_on(connectionObject* conn) {
    if (conn->autocommit_mode != AUTOCOMMIT_AS_LOGGED_IN) return conn->autocommit_mode == AUTOCOMMIT_SET_ON;
    int32_t off = 0;
    int type = 0, length = 0;
    if (conn->conn_handle == nullptr ||
        ZQC_GetAttr(reinterpret_cast<void**>(&conn->conn_handle), ZQC_ATTR_AUTO_COMMIT_OFF, &off,
                    (int)sizeof off, &type, &length) != 0)
        return true;
    return off == 0;
}

int zq_conn_close(connectionObject* conn) {
    if (conn->conn_handle == nullptr) {
        PyErr_SetString(ProgrammingError, "Pointer in error");
        return -1;
    }
    // Refused while a call runs with the lock released, since that call still works on the record
    // this would free.
    if (conn->in_call > 0) {
        PyErr_SetString(OperationalError, kBusy);
        return -1;
    }
    Conn_Attrs* h = conn->conn_handle;
    Ips_Artrs* list = conn->ips_list;
    // Both fields are cleared before close_record releases the lock, so a second close arriving
    // meanwhile finds NULL and raises instead of freeing the record twice.
    conn->conn_handle = nullptr;
    conn->ips_list = nullptr;
    close_record(h, list);
    return 0;
}

// A closed connection has nothing to roll back and answers 0. A failure comes back as the negative
// status with no exception set.
int zq_conn_rollback_for_reuse(connectionObject* conn) {
    if (conn->conn_handle == nullptr) return 0;
    return run_command(conn, "rollback;");
}

// PyType_GenericNew hands out zeroed memory, so before init the handle is NULL, which the methods
// report as a missing connection, and in_call is 0.
PyTypeObject connectionType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "zqcondb.connection",
    .tp_basicsize = sizeof(connectionObject),
    .tp_dealloc = connection_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "connection Objects",
    .tp_traverse = connection_traverse,
    .tp_clear = connection_clear,
    .tp_methods = connection_methods,
    .tp_init = connection_init,
    .tp_new = PyType_GenericNew,
};
