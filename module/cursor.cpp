// The cursor type: creation, close, release, the collector's view of it,
// and the rules its methods share.
#include "cursor.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "execute.h"
#include "executebatch.h"
#include "fetch.h"
#include "param_conversion.h"
#include "procedure.h"

namespace {

// Frees the attached result's memory without any exchange.
void drop_result_locally(cursorObject* cur) {
    if (cur->result_handle != nullptr) ZQC_FreeRowset_Local(result_of(cur));
    cur->result_handle = nullptr;
}

// With talk false nothing is sent to the server and only the cursor's own record of the
// registration goes. Calling it again is harmless: the second call finds the bit clear and frees a
// null name.
void end_registration(cursorObject* cur, bool talk) {
    if (cur->state_flags & CURSOR_SRV_OPEN) {
        if (talk && cur->srv_cursor_name != nullptr)
            ZQC_CloseCursor(conn_of(cur), cur->srv_cursor_name);
        cur->state_flags &= (uint8_t)~CURSOR_SRV_OPEN;
    }
    free(cur->srv_cursor_name);
    cur->srv_cursor_name = nullptr;
    cur->srv_last_batch = false;
    cur->rows_left = 0;
}

// The description is not touched here; callers that need it gone set it to None themselves.
void reset_counters(cursorObject* cur) {
    cur->stmt_kind = -1;
    cur->affected_rows = 0;
    cur->column_count = 0;
    cur->rowcount = 0;
    memset(cur->rowid_text, 0, sizeof cur->rowid_text);
}

// The pointers and counts are reset together, so that a second release frees null and no count
// outlives its array.
void free_input_lists(cursorObject* cur) {
    PyMem_Free(cur->input_types);
    PyMem_Free(cur->input_sizes);
    cur->input_types = cur->input_sizes = nullptr;
    cur->input_type_count = cur->input_size_count = 0;
}

// Everything a cursor owns apart from the connection reference.
void release_owned(cursorObject* cur) {
    // Must run while the connection reference is still held: it reads the connection object to
    // decide whether the server may be told.
    FreeResults(cur);
    end_registration(cur, false);
    free_input_lists(cur);
    zq_plan_release(&cur->plan);
    Py_CLEAR(cur->pending_error);
    free(cur->scratch);
    cur->scratch = nullptr;
    cur->scratch_size = 0;
    cur->rows_ended = false;
}

// tp_alloc hands out zeroed memory, so every field not set here starts as null, 0 or false. A
// cursor whose initialisation never ran therefore has a null conn_slot, and zq_curs_check refuses
// it instead of following a stray pointer.
PyObject* cursor_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) return nullptr;
    cursorObject* cur = as_cursor(op);
    Py_INCREF(Py_None);
    cur->description = Py_None;
    cur->rowcount = 0;
    cur->arraysize = 1;
    cur->stmt_kind = -1;
    return op;
}

// The arguments are parsed before anything is released, so a call with wrong arguments leaves the
// cursor as it was.
int cursor_init(PyObject* op, PyObject* args, PyObject* kwds) {
    cursorObject* cur = as_cursor(op);
    static const char* kwlist[] = {"conn", "name", nullptr};
    PyObject* conn = nullptr;
    PyObject* name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!|O", const_cast<char**>(kwlist),
                                     &connectionType, &conn, &name))
        return -1;
    // Initialised again: what the cursor holds goes first.
    release_owned(cur);
    connectionObject* c = reinterpret_cast<connectionObject*>(conn);
    Py_INCREF(conn);
    // The macro stores the new pointer before it drops the old reference, because dropping it may
    // run a connection's deallocation, which must not find the cursor pointing at a dying object.
    Py_XSETREF(cur->conn_object, conn);
    // Handle copy, slot address and serial are what zq_curs_conn_alive compares later, so they
    // must be taken together. The slot lies inside the connection object and is valid only while
    // conn_object is held. If the connection is closed at this moment, the copy is null and
    // zq_curs_check refuses the cursor.
    cur->conn_handle = c->conn_handle;
    cur->conn_slot = &c->conn_handle;
    cur->conn_serial = c->open_serial;
    cur->arraysize = 1;
    reset_counters(cur);
    cur->state_flags &= (uint8_t)~CURSOR_SRV_OPEN;
    Py_INCREF(Py_None);
    Py_XSETREF(cur->description, Py_None);
    return 0;
}

void cursor_dealloc(PyObject* op) {
    cursorObject* cur = as_cursor(op);
    // Comes first, since the steps below can run other code, and a collection started there must
    // not traverse a half-released cursor.
    PyObject_GC_UnTrack(op);
    release_owned(cur);
    Py_CLEAR(cur->description);
    // Last: it may close the connection, releasing the interpreter lock.
    Py_CLEAR(cur->conn_object);
    Py_TYPE(op)->tp_free(op);
}

// The references visited here are the ones cursor_clear drops. A new field that owns a Python
// object has to be added to both, and to the deallocation path.
int cursor_traverse(PyObject* op, visitproc visit, void* arg) {
    cursorObject* cur = as_cursor(op);
    Py_VISIT(cur->conn_object);
    Py_VISIT(cur->description);
    Py_VISIT(cur->pending_error);
    return 0;
}

// Breaks a cycle through the cursor: its result goes as at close (the
// connection object outlives this call, so its record is still there
// when it is open), then its references; its methods then find no
// connection.
int cursor_clear(PyObject* op) {
    cursorObject* cur = as_cursor(op);
    FreeResults(cur);
    drop_result_locally(cur);
    end_registration(cur, false);
    zq_plan_forget(&cur->plan);
    // Both are cleared before any reference is dropped: the slot points into the connection
    // object, and code run by the drops below may come back to this cursor.
    cur->conn_slot = nullptr;
    cur->conn_handle = nullptr;
    Py_CLEAR(cur->pending_error);
    Py_CLEAR(cur->description);
    Py_CLEAR(cur->conn_object);
    return 0;
}

// A second close does nothing. The connection is not checked, so closing a cursor after its
// connection raises no error; FreeResults then only frees memory. The description, the scratch
// area and the connection reference stay until the cursor itself goes.
PyObject* pyzq_curs_close(PyObject* op, PyObject*) {
    cursorObject* cur = as_cursor(op);
    if (cur->state_flags & CURSOR_CLOSED) Py_RETURN_NONE;
    cur->state_flags |= CURSOR_CLOSED;
    FreeResults(cur);
    zq_flush_printed();
    Py_RETURN_NONE;
}

// The flags must match each function's parameters: METH_KEYWORDS entries receive a third argument.
// execute and executemany take keywords only to refuse them with their own text.
PyMethodDef cursorObject_methods[] = {
    {"close", as_cfunc(pyzq_curs_close), METH_NOARGS, nullptr},
    {"callproc", as_cfunc(pyzq_curs_callproc), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"callfunc", as_cfunc(pyzq_curs_callfunc), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"execute", as_cfunc(pyzq_curs_execute), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"executemany", as_cfunc(pyzq_curs_executemany), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"executebatch", as_cfunc(pyzq_curs_executebatch), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"fetchone", as_cfunc(pyzq_curs_fetchone), METH_NOARGS, nullptr},
    {"fetchonedict", as_cfunc(pyzq_curs_fetchonedict), METH_NOARGS, nullptr},
    {"clearsize", as_cfunc(pyzq_curs_clearsize), METH_NOARGS, nullptr},
    {"cleartype", as_cfunc(pyzq_curs_cleartype), METH_NOARGS, nullptr},
    {"fetchmany", as_cfunc(pyzq_curs_fetchmany), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"fetchmanydict", as_cfunc(pyzq_curs_fetchmanydict), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"getResultcolname", as_cfunc(pyzq_curs_getResultcolname), METH_VARARGS, nullptr},
    {"getResultcolseq", as_cfunc(pyzq_curs_getResultcolseq), METH_VARARGS, nullptr},
    {"getResultcolsize", as_cfunc(pyzq_curs_getResultcolsize), METH_VARARGS, nullptr},
    {"getResultcolscale", as_cfunc(pyzq_curs_getResultcolscale), METH_VARARGS, nullptr},
    {"getResultcolisnull", as_cfunc(pyzq_curs_getResultcolisnull), METH_VARARGS, nullptr},
    {"getResultcoldefault", as_cfunc(pyzq_curs_getResultcoldefault), METH_VARARGS, nullptr},
    {"getResulttable", as_cfunc(pyzq_curs_getResulttable), METH_NOARGS, nullptr},
    {"setinputtype", as_cfunc(pyzq_curs_setinputtype), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"setinputsizes", as_cfunc(pyzq_curs_setinputsizes), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"fetchall", as_cfunc(pyzq_curs_fetchall), METH_NOARGS, nullptr},
    {"fetchalldict", as_cfunc(pyzq_curs_fetchall_dict), METH_NOARGS, nullptr},
    {"nextset", as_cfunc(pyzq_curs_nextset), METH_NOARGS, nullptr},
    {"getResultRowid", as_cfunc(pyzq_curs_getresultrowid), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Flags of 0 make these writable from Python. Deleting description leaves a null pointer, which is
// why it is replaced with Py_XSETREF elsewhere.
PyMemberDef cursorObject_members[] = {
    {"description", T_OBJECT_EX, offsetof(cursorObject, description), 0, "column name"},
    {"rowcount", T_INT, offsetof(cursorObject, rowcount), 0, "rowcount"},
    {"arraysize", T_INT, offsetof(cursorObject, arraysize), 0, "arraysize is data line"},
    {nullptr, 0, 0, 0, nullptr},
};

// A reader hands its text out split: code and message. Put back together
// it is the text as stored ("[EC027]..." for a refused CLOSE).
PyObject* reader_text(void** h) {
    char code[8] = {0};
    char message[300] = {0};
    int st = ZQC_GetErrorInfo(h, code, message);
    if (st != 0 && st != 2) return nullptr;
    // Null without an exception means that the reader has no text, and the caller goes on to its
    // fixed one.
    if (code[0] == '\0' && message[0] == '\0') return nullptr;
    return PyUnicode_FromFormat("[%s]%s", code, message);
}

// The handle must not be null. Its first four bytes hold the kind, copied out so that the record
// need not be read through an unrelated type.
bool is_reader(void* h) {
    int32_t kind;
    memcpy(&kind, h, sizeof kind);
    return kind == ZQC_HK_CURSOR_READER;
}

}  // namespace

bool zq_curs_conn_alive(const cursorObject* cur) {
    // The slot is tested before it is followed; it is null in a cursor never initialised or
    // already cleared.
    if (cur->conn_slot == nullptr || *cur->conn_slot == nullptr || cur->conn_handle == nullptr ||
        cur->conn_object == nullptr)
        return false;
    const connectionObject* c = reinterpret_cast<const connectionObject*>(cur->conn_object);
    // The address alone is not enough: a reopened connection may get its new record where the old
    // one was. If the cursor was made at serial 4 and the connection is now at 5, it is refused
    // even with equal handles.
    return c->open_serial == cur->conn_serial && c->conn_handle == cur->conn_handle;
}

int zq_curs_check_open(cursorObject* cur) {
    if (cur->state_flags & CURSOR_CLOSED) {
        PyErr_SetString(OperationalError, "Cursor Object has been closed");
        return -1;
    }
    return 0;
}

// The closed mark is tested first, so a closed cursor on a closed connection reports the cursor.
int zq_curs_check(cursorObject* cur) {
    if (zq_curs_check_open(cur) < 0) return -1;
    if (!zq_curs_conn_alive(cur)) {
        PyErr_SetString(OperationalError, "The cursor object does not exist");
        return -1;
    }
    return 0;
}

void FreeResults(cursorObject* cur) {
    const bool alive = zq_curs_conn_alive(cur);
    end_registration(cur, alive);
    // With no result attached the counters and the plan are left alone, so a caller that needs
    // rowcount 0 sets it itself.
    if (cur->result_handle == nullptr) return;
    // The order of the tests matters: with the connection gone, ZQC_FreeRowset is not called.
    // Whichever way this goes, result_handle is null afterwards.
    if (!alive || ZQC_FreeRowset(result_of(cur)) != 0 || cur->result_handle != nullptr) {
        // Connection gone, or a refused CLOSE that keeps the reader: its
        // memory goes all the same.
        drop_result_locally(cur);
    }
    zq_plan_forget(&cur->plan);
    reset_counters(cur);
}

// The text for a failed client call, as a new str.
PyObject* zq_client_error_text(cursorObject* cur, int status) {
    // An exception the call left (a signal's, raised inside a network wait)
    // is the call's failure: it stays, and no text is made for it.
    if (PyErr_Occurred()) return nullptr;
    PyObject* text = nullptr;
    // The handle may point at a freed record once the connection is gone, so its text is read only
    // while it is alive.
    if (zq_curs_conn_alive(cur)) text = zq_stored_text(conn_of(cur));
    // Null from an earlier source can mean no text or a raised exception. Only the first lets the
    // search go on, here and in the fallback below, where status -3 gives "client call failed,
    // status -3".
    if (text == nullptr && !PyErr_Occurred() && cur->result_handle != nullptr) {
        text = is_reader(cur->result_handle) ? reader_text(result_of(cur))
                                             : zq_stored_text(result_of(cur));
    }
    if (text == nullptr && !PyErr_Occurred())
        text = PyUnicode_FromFormat("client call failed, status %d", status);
    return text;
}

PyObject* raise_client_error(cursorObject* cur, int status) {
    PyObject* text = zq_client_error_text(cur, status);
    // An exception is already set here and stays as the one reported.
    if (text == nullptr) return nullptr;
    PyErr_SetObject(OperationalError, text);
    Py_DECREF(text);
    return nullptr;
}

int load_result_info(cursorObject* cur, Load_Variant variant) {
    zq_plan_forget(&cur->plan);
    // Without a result the fields keep what the caller stored, and only the rowcount rules below
    // apply.
    if (cur->result_handle != nullptr)
        ZQC_getResultRet(result_of(cur), &cur->stmt_kind, &cur->column_count, &cur->rowcount,
                         &cur->affected_rows, cur->rowid_text);
    if (variant == LOAD_SRV_BATCH) cur->stmt_kind = ZQC_SK_SELECT;
    // An affected count stands in for a missing row count: affected 5 with rowcount 0 gives 5,
    // while 20 rows with affected 0 stay 20.
    if (cur->affected_rows > 0 && cur->rowcount <= 0)
        cur->rowcount = cur->affected_rows;
    else if (variant != LOAD_SRV_BATCH && cur->stmt_kind == ZQC_SK_INSERT)
        cur->rowcount = 1;
    // In the cases left out the description stays as it was, which is None after
    // zq_statement_reset.
    if (cur->result_handle != nullptr &&
        (cur->stmt_kind != ZQC_SK_INSERT || variant == LOAD_NEXTSET))
        return zq_curs_description(cur);
    return 0;
}

int zq_statement_opening(cursorObject* cur) {
    if (zq_curs_check(cur) < 0) return -1;
    return zq_statement_reset(cur);
}

// pyzq_curs_executemany_2D calls this directly after its own connection check, since it ignores
// the closed mark.
int zq_statement_reset(cursorObject* cur) {
    FreeResults(cur);
    cur->rowcount = 0;
    cur->rows_ended = false;
    // An error kept from the previous statement's batches must not be raised by a fetch on the new
    // one.
    Py_CLEAR(cur->pending_error);
    Py_INCREF(Py_None);
    Py_XSETREF(cur->description, Py_None);
    // The one step whose failure is reported; by then the old result is already gone.
    return zq_datetime_import();
}

// The area only grows: after a request for 100 bytes, one for 40 returns the same area and one for
// 200 may move it, so a pointer from an earlier call must not be used after a larger request.
char* zq_curs_scratch(cursorObject* cur, size_t n) {
    if (n <= cur->scratch_size) return cur->scratch;
    char* p = static_cast<char*>(realloc(cur->scratch, n));
    // realloc leaves the old area in place when it fails, so scratch and scratch_size still agree.
    if (p == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    cur->scratch = p;
    cur->scratch_size = n;
    return p;
}

// Py_TPFLAGS_HAVE_GC puts cursors under the collector, which needs the traverse and clear
// functions given here to break a cycle through description or the connection.
PyTypeObject cursorType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "zqcondb.cursor",
    .tp_basicsize = sizeof(cursorObject),
    .tp_dealloc = cursor_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "cursor Object",
    .tp_traverse = cursor_traverse,
    .tp_clear = cursor_clear,
    .tp_methods = cursorObject_methods,
    .tp_members = cursorObject_members,
    .tp_init = cursor_init,
    .tp_new = cursor_new,
};
