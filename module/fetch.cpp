// The fetch methods, nextset and the column metadata of the cursor.
//
// Two kinds of result are read: a plain one (a Result or a SELECT reader,
// whose batches the client library refetches by itself) and a server
// cursor a procedure opened, read here batch by batch with rows_left
// counting the rows of the current batch.
#include "fetch.h"

#include <string.h>

#include "cursor.h"

namespace {

using Builder = PyObject* (*)(cursorObject*);

const int kBatchRows = 20000;

bool srv_open(const cursorObject* cur) {
    return (cur->state_flags & CURSOR_SRV_OPEN) != 0 && cur->result_handle != nullptr;
}

bool kind_is(const cursorObject* cur, int a, int b) {
    return cur->result_handle != nullptr && (cur->stmt_kind == a || cur->stmt_kind == b);
}

// A failure kept from the batch fetch that followed the last row handed
// out: raised once, by the next fetch.
bool raise_pending(cursorObject* cur) {
    if (cur->pending_error == nullptr) return false;
    PyObject* text = cur->pending_error;
    cur->pending_error = nullptr;
    PyErr_SetObject(OperationalError, text);
    Py_DECREF(text);
    return true;
}

PyObject* no_result_set(void) {
    PyErr_SetString(ProgrammingError, "The result set does not exist");
    return nullptr;
}

// The server cursor's rows have all been read: it is closed and its batch
// released, and the fetches answer "no more rows" until the next statement.
void end_rows(cursorObject* cur) {
    FreeResults(cur);
    cur->rows_ended = true;
}

}  // namespace

int zq_srv_next_batch(cursorObject* cur) {
    if (cur->srv_last_batch) {
        end_rows(cur);
        return 0;
    }
    if (cur->result_handle != nullptr && ZQC_FreeRowset(result_of(cur)) != 0)
        ZQC_FreeRowset_Local(result_of(cur));
    cur->result_handle = nullptr;
    zq_plan_forget(&cur->plan);
    Result* batch = nullptr;
    const int n = ZQC_FetchServerCursorRowset(&cur->conn_handle, cur->srv_cursor_name, &batch);
    cur->result_handle = batch;
    cur->rows_left = n;
    if (n < 0) {
        PyObject* text = zq_client_error_text(cur, n);
        if (text == nullptr) return -1;
        Py_XSETREF(cur->pending_error, text);
        end_rows(cur);
        return 0;
    }
    cur->srv_last_batch = n < kBatchRows;
    return load_result_info(cur, LOAD_SRV_BATCH);
}

namespace {

enum Step { STEP_ROW, STEP_END, STEP_FAIL };

// One row of the server cursor. keep_going: a failed read still counts
// its row and the batch bookkeeping goes on (fetchone); otherwise the
// step stops at the failure (fetchmany).
Step srv_step(cursorObject* cur, Builder build, bool keep_going, PyObject** row) {
    if (cur->rows_left <= 0) {
        end_rows(cur);
        return STEP_END;
    }
    PyObject* r = nullptr;
    const int st = ZQC_ReadNext(result_of(cur));
    if (st < 0 || st == ZQC_NO_MORE) raise_client_error(cur, st);
    else r = build(cur);
    if (r == nullptr && !keep_going) return STEP_FAIL;
    if (--cur->rows_left == 0) {
        PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
        if (r == nullptr) PyErr_Fetch(&type, &value, &tb);
        const int nb = zq_srv_next_batch(cur);
        if (r == nullptr) {
            if (nb < 0) {
                Py_XDECREF(type);
                Py_XDECREF(value);
                Py_XDECREF(tb);
            } else {
                PyErr_Restore(type, value, tb);
            }
        } else if (nb < 0) {
            Py_DECREF(r);
            return STEP_FAIL;
        }
    }
    if (r == nullptr) return STEP_FAIL;
    *row = r;
    return STEP_ROW;
}

PyObject* fetch_one(PyObject* op, Builder build) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    if (raise_pending(cur)) return nullptr;
    if (!kind_is(cur, ZQC_SK_SELECT, ZQC_SK_EXEC)) {
        if (cur->rows_ended) Py_RETURN_NONE;
        return no_result_set();
    }
    PyObject* row = nullptr;
    if (srv_open(cur)) {
        Step s = srv_step(cur, build, true, &row);
        zq_flush_printed();
        if (s == STEP_END) Py_RETURN_NONE;
        return s == STEP_ROW ? row : nullptr;
    }
    const int st = ZQC_ReadNext(result_of(cur));
    zq_flush_printed();
    if (st == ZQC_NO_MORE) Py_RETURN_NONE;
    if (st < 0) return raise_client_error(cur, st);
    return build(cur);
}

// Rows of a plain result until n are gathered (n <= 0: all of them) or
// the result ends; a failed read fails the whole call, so no row is ever
// missing from a list that comes back.
int plain_rows(cursorObject* cur, Builder build, PyObject* list, Py_ssize_t n) {
    while (n <= 0 || PyList_GET_SIZE(list) < n) {
        // A signal (Ctrl-C) ends a long fetch between rows; the rows not
        // yet handed out stay for the next fetch.
        if (PyErr_CheckSignals() < 0) return -1;
        const int st = ZQC_ReadNext(result_of(cur));
        if (st == ZQC_NO_MORE) return 0;
        if (st < 0) {
            raise_client_error(cur, st);
            return -1;
        }
        PyObject* row = build(cur);
        if (row == nullptr) return -1;
        int a = PyList_Append(list, row);
        Py_DECREF(row);
        if (a < 0) return -1;
    }
    return 0;
}

PyObject* fetch_many(PyObject* op, PyObject* args, PyObject* kwds, Builder build) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    static const char* kwlist[] = {"size", nullptr};
    int size = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|i", const_cast<char**>(kwlist), &size)) {
        PyErr_SetString(ProgrammingError, "fetchmany Parameter mismatch");
        return nullptr;
    }
    if (raise_pending(cur)) return nullptr;
    const Py_ssize_t n = size != 0 ? size : cur->arraysize;
    if (!kind_is(cur, ZQC_SK_SELECT, ZQC_SK_OTHER)) {
        if (cur->rows_ended) return PyList_New(0);
        Py_RETURN_NONE;
    }
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    int failed = 0;
    if (srv_open(cur)) {
        while (srv_open(cur) && (n <= 0 || PyList_GET_SIZE(list) < n)) {
            if (PyErr_CheckSignals() < 0) {
                failed = 1;
                break;
            }
            PyObject* row = nullptr;
            Step s = srv_step(cur, build, false, &row);
            if (s == STEP_END) break;
            if (s == STEP_FAIL) {
                failed = 1;
                break;
            }
            int a = PyList_Append(list, row);
            Py_DECREF(row);
            if (a < 0) {
                failed = 1;
                break;
            }
        }
    } else {
        failed = plain_rows(cur, build, list, n) < 0;
    }
    zq_flush_printed();
    if (failed) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

// fetchall on a server cursor notes a failure and reads on to the end of
// the cursor; the last failure noted is what the call then raises.
struct Noted_Failure {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* tb = nullptr;
    void note() {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(tb);
        PyErr_Fetch(&type, &value, &tb);
    }
    bool any() const { return type != nullptr; }
    void restore() {
        PyErr_Restore(type, value, tb);
        type = value = tb = nullptr;
    }
    ~Noted_Failure() {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(tb);
    }
};

int srv_all_rows(cursorObject* cur, Builder build, PyObject* list) {
    Noted_Failure failure;
    while (srv_open(cur) && cur->rows_left > 0) {
        // A signal ends the fetch at once, before the failures noted.
        if (PyErr_CheckSignals() < 0) return -1;
        const int st = ZQC_ReadNext(result_of(cur));
        if (st < 0 || st == ZQC_NO_MORE) {
            raise_client_error(cur, st);
            failure.note();
        } else {
            PyObject* row = build(cur);
            if (row == nullptr || PyList_Append(list, row) < 0) failure.note();
            Py_XDECREF(row);
        }
        if (--cur->rows_left == 0 && zq_srv_next_batch(cur) < 0) failure.note();
    }
    if (cur->result_handle != nullptr || (cur->state_flags & CURSOR_SRV_OPEN)) end_rows(cur);
    if (failure.any()) {
        failure.restore();
        return -1;
    }
    return 0;
}

PyObject* fetch_all(PyObject* op, Builder build) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    if (raise_pending(cur)) return nullptr;
    if (!kind_is(cur, ZQC_SK_SELECT, ZQC_SK_OTHER)) {
        if (cur->rows_ended) return PyList_New(0);
        return no_result_set();
    }
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    const int st = srv_open(cur) ? srv_all_rows(cur, build, list) : plain_rows(cur, build, list, 0);
    zq_flush_printed();
    if (st < 0) {
        Py_DECREF(list);
        return nullptr;
    }
    return list;
}

// getResultcolsize / getResultcolscale: item `item` of the i-th entry of
// description, whatever Python code may have put there.
PyObject* description_item(PyObject* op, PyObject* args, Py_ssize_t item, const char* mismatch) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    int i = 0;
    if (!PyArg_ParseTuple(args, "i", &i)) {
        PyErr_SetString(ProgrammingError, mismatch);
        return nullptr;
    }
    PyObject* desc = cur->description;
    if (desc == nullptr || desc == Py_None) {
        PyErr_SetString(OperationalError,
                        "The result set does not exist and the column width cannot be obtained");
        return nullptr;
    }
    const Py_ssize_t n = PySequence_Size(desc);
    if (n < 0) return nullptr;
    if (i < 1 || i > n) {
        PyErr_SetString(OperationalError, "The serial number abnormality");
        return nullptr;
    }
    Py_INCREF(desc);
    PyObject* entry = PySequence_GetItem(desc, i - 1);
    Py_DECREF(desc);
    if (entry == nullptr) return nullptr;
    PyObject* v = PySequence_GetItem(entry, item);
    Py_DECREF(entry);
    if (v == nullptr) return nullptr;
    PyObject* r = PyNumber_Index(v);
    Py_DECREF(v);
    return r;
}

PyObject* result_is_none(void) {
    PyErr_SetString(OperationalError, "Result is NONE");
    return nullptr;
}

}  // namespace

PyObject* pyzq_curs_fetchone(PyObject* op, PyObject*) { return fetch_one(op, _pyzq_curs_buildrow); }

PyObject* pyzq_curs_fetchonedict(PyObject* op, PyObject*) {
    return fetch_one(op, _pyzq_curs_buildrow_dict);
}

PyObject* pyzq_curs_fetchmany(PyObject* op, PyObject* args, PyObject* kwds) {
    return fetch_many(op, args, kwds, _pyzq_curs_buildrow);
}

PyObject* pyzq_curs_fetchmanydict(PyObject* op, PyObject* args, PyObject* kwds) {
    return fetch_many(op, args, kwds, _pyzq_curs_buildrow_dict);
}

PyObject* pyzq_curs_fetchall(PyObject* op, PyObject*) { return fetch_all(op, _pyzq_curs_buildrow); }

PyObject* pyzq_curs_fetchall_dict(PyObject* op, PyObject*) {
    return fetch_all(op, _pyzq_curs_buildrow_dict);
}

PyObject* pyzq_curs_nextset(PyObject* op, PyObject*) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    if (cur->result_handle == nullptr) {
        if (cur->rows_ended) Py_RETURN_NONE;
        return no_result_set();
    }
    const bool srv = srv_open(cur);
    const int st = ZQC_NextResult(result_of(cur));
    zq_plan_forget(&cur->plan);
    if (!srv) {
        if (st != 0) Py_RETURN_NONE;
        if (load_result_info(cur, LOAD_NEXTSET) < 0) return nullptr;
        return PyUnicode_FromString("TRUE");
    }
    if (st == ZQC_NO_MORE) Py_RETURN_NONE;
    // The result the step moved to goes before the next batch arrives.
    cur->rows_left = 0;
    if (zq_srv_next_batch(cur) < 0) return nullptr;
    if (raise_pending(cur)) return nullptr;
    if (cur->result_handle == nullptr) Py_RETURN_NONE;
    if (cur->rows_left == 0) {
        end_rows(cur);
        Py_RETURN_NONE;
    }
    return PyUnicode_FromString("TRUE");
}

PyObject* pyzq_curs_getResultcolname(PyObject* op, PyObject* args) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    int i = 0;
    if (!PyArg_ParseTuple(args, "i", &i)) {
        PyErr_SetString(ProgrammingError, "getResultcolname  Parameter mismatch");
        return nullptr;
    }
    if (cur->result_handle == nullptr) return result_is_none();
    PyObject* name = nullptr;
    const int st = zq_column_name(cur, i, &name);
    if (st == -1) {
        PyErr_SetString(OperationalError, "The serial number abnormality");
        return nullptr;
    }
    return st == 0 ? name : nullptr;
}

PyObject* pyzq_curs_getResultcolseq(PyObject* op, PyObject* args) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name)) {
        PyErr_SetString(ProgrammingError, "getResultcolseq Parameter mismatch");
        return nullptr;
    }
    if (cur->result_handle == nullptr) return result_is_none();
    const int k = ZQC_getResultcolseq(result_of(cur), name);
    if (k < 1) {
        PyErr_SetString(OperationalError, "The specified column was not found");
        return nullptr;
    }
    return PyLong_FromLong(k);
}

PyObject* pyzq_curs_getResultcolsize(PyObject* op, PyObject* args) {
    return description_item(op, args, 4, "getResultcolsize Parameter mismatch");
}

PyObject* pyzq_curs_getResultcolscale(PyObject* op, PyObject* args) {
    return description_item(op, args, 5, "getResultcolscale Parameter mismatch");
}

PyObject* pyzq_curs_getResultcolisnull(PyObject* op, PyObject*) {
    if (zq_curs_check_open(as_cursor(op)) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* pyzq_curs_getResultcoldefault(PyObject* op, PyObject*) {
    if (zq_curs_check_open(as_cursor(op)) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* pyzq_curs_getResulttable(PyObject* op, PyObject*) {
    if (zq_curs_check_open(as_cursor(op)) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* pyzq_curs_getresultrowid(PyObject* op, PyObject*) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    if (cur->result_handle == nullptr) return result_is_none();
    // The connection's last insert, through whichever cursor it ran.
    char buf[33] = {0};
    ZQC_GetLastInsertId(&cur->conn_handle, buf);
    return PyUnicode_DecodeUTF8(buf, (Py_ssize_t)strnlen(buf, sizeof buf - 1), "backslashreplace");
}
