// execute and executemany: one SQL text run with its parameters bound on
// the cursor's connection, and its result attached. execute runs the text
// directly (a SELECT through a server cursor read 20000 rows at a time);
// executemany prepares it as the connection's default statement.
#include "execute.h"

#include <string.h>

#include "cursor.h"
#include "param_conversion.h"

const char kMultiResultText[] =
    "This function does not support multi-result set operations, use the 'execute()' function";

namespace {

const char kBatchInExecute[] =
    "This function does not support batch operations, use the 'executemany' function to perform "
    "batch operations";
const char kDeeperRows[] =
    "The function 'test_executemany' only supports parameters with 1D or 2D dimensions, but 3D "
    "or higher dimensions were found.";

bool list_or_tuple(PyObject* o) { return PyList_Check(o) || PyTuple_Check(o); }
bool row_like(PyObject* o) { return list_or_tuple(o) || PyDict_Check(o); }

// Binds one value; a failure raises DataError and drops what is bound.
int bind_one(cursorObject* cur, PyObject* v, int position, const char* name) {
    const int st = PyBindParam(v, cur->conn_handle, position, name, cur->input_sizes,
                               cur->input_size_count);
    if (st >= 0) return 0;
    zq_raise_bind_failure(cur, st);
    ZQC_Reset(conn_of(cur));
    return -1;
}

int refuse(cursorObject* cur, PyObject* cls, const char* text) {
    PyErr_SetString(cls, text);
    ZQC_Reset(conn_of(cur));
    return -1;
}

// What the binding of a parameter object does with an element that is
// itself a row: refuses it with a text, or (nullptr) binds it as a value.
struct Nesting {
    bool (*is_nested)(PyObject*);
    const char* refusal;
};

// A dict's keys and values as lists of their own, so that no conversion
// can change what is walked.
struct Dict_Items {
    PyObject* keys = nullptr;
    PyObject* values = nullptr;
    bool take(PyObject* dict) {
        keys = PyDict_Keys(dict);
        values = keys != nullptr ? PyDict_Values(dict) : nullptr;
        return values != nullptr && PyList_GET_SIZE(keys) == PyList_GET_SIZE(values);
    }
    Py_ssize_t size() const { return PyList_GET_SIZE(keys); }
    ~Dict_Items() {
        Py_XDECREF(keys);
        Py_XDECREF(values);
    }
};

// Position j + 1 of a dict (its entry of the input sizes).
int position_of(Py_ssize_t j) { return j < INT32_MAX ? (int)j + 1 : INT32_MAX; }

// A dict by name, entry j at position j + 1.
int bind_by_name(cursorObject* cur, PyObject* dict, Nesting nest) {
    Dict_Items items;
    if (!items.take(dict)) return -1;
    for (Py_ssize_t j = 0; j < items.size(); ++j) {
        PyObject* value = PyList_GET_ITEM(items.values, j);
        if (nest.is_nested(value)) return refuse(cur, OperationalError, nest.refusal);
        const char* name = PyUnicode_AsUTF8(PyList_GET_ITEM(items.keys, j));
        if (name == nullptr || bind_one(cur, value, position_of(j), name) < 0) {
            ZQC_Reset(conn_of(cur));
            return -1;
        }
    }
    return 0;
}

// A sequence by position, element i at position i + 1.
int bind_by_position(cursorObject* cur, PyObject* seq, Nesting nest) {
    PyObject* fast = PySequence_Fast(seq, "parameters must be a sequence");
    if (fast == nullptr) return -1;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    int st = 0;
    for (Py_ssize_t i = 0; i < n && st == 0; ++i) {
        PyObject* v = PySequence_Fast_GET_ITEM(fast, i);
        if (nest.is_nested(v)) st = refuse(cur, OperationalError, nest.refusal);
        else st = bind_one(cur, v, position_of(i), nullptr);
    }
    Py_DECREF(fast);
    return st;
}

// The counts and description of what ran. An INSERT text has no
// description; its count is the rows the reply reports inserted.
int finish_statement(cursorObject* cur) {
    if (cur->stmt_kind != ZQC_SK_INSERT) return load_result_info(cur, LOAD_STATEMENT);
    int kind = 0, ncols = 0, nrows = 0, affected = cur->affected_rows;
    if (cur->result_handle != nullptr)
        ZQC_getResultRet(result_of(cur), &kind, &ncols, &nrows, &affected, cur->rowid_text);
    cur->rowcount = affected > 0 ? affected : 1;
    cur->affected_rows = 0;
    cur->column_count = 0;
    return 0;
}

// A failed execution leaves no result behind.
PyObject* execution_failed(cursorObject* cur, int status) {
    raise_client_error(cur, status);
    ZQC_Reset(conn_of(cur));
    FreeResults(cur);
    cur->rowcount = 0;
    return nullptr;
}

}  // namespace

const char* zq_statement_text(PyObject* sql) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(sql, &n);
    if (text == nullptr) return nullptr;
    if ((size_t)n != strlen(text)) {
        // The library would end the statement at the NUL.
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return text;
}

PyObject* pyzq_curs_execute(PyObject* op, PyObject* args, PyObject* kwds) {
    cursorObject* cur = as_cursor(op);
    if (zq_statement_opening(cur) < 0) return nullptr;
    PyObject* sql = nullptr;
    PyObject* params = nullptr;
    if (zq_kwds_given(kwds) || !PyArg_ParseTuple(args, "O|O", &sql, &params)) {
        PyErr_SetString(ProgrammingError, "execute Parameter mismatch");
        return nullptr;
    }
    const char* text = zq_statement_text(sql);
    if (text == nullptr) return nullptr;
    ZQC_Reset(conn_of(cur));
    // None is no parameters, as the DB-API idiom means it.
    if (params != nullptr && params != Py_None) {
        int st;
        if (PyDict_Check(params)) st = bind_by_name(cur, params, {list_or_tuple, kBatchInExecute});
        else if (list_or_tuple(params)) st = bind_by_position(cur, params, {row_like, kBatchInExecute});
        else st = bind_one(cur, params, 1, nullptr);
        if (st < 0) return nullptr;
    }
    cur->stmt_kind = fun_sql_type(text);
    long long rows = 0;
    const int status = ZQC_ExecwithDataReader(&cur->conn_handle, text, &cur->result_handle,
                                              &cur->column_count, &rows, &cur->affected_rows);
    zq_flush_printed();
    cur->rowcount = (int32_t)rows;
    if (status < 0) return execution_failed(cur, status);
    if (finish_statement(cur) < 0) return nullptr;
    Py_RETURN_NONE;
}

int pyzq_curs_executemany_2D(cursorObject* cur, PyObject* pair) {
    if (!zq_curs_conn_alive(cur)) {
        PyErr_SetString(OperationalError, "The cursor object does not exist");
        return -1;
    }
    // The closed mark is not looked at: the row belongs to a call that did.
    if (zq_statement_reset(cur) < 0) return -1;
    ZQC_Reset(conn_of(cur));
    PyObject* sql = nullptr;
    PyObject* row = nullptr;
    if (!PyArg_ParseTuple(pair, "O|O", &sql, &row)) {
        PyErr_SetString(ProgrammingError, "executemany Parameter mismatch");
        return -1;
    }
    const char* text = zq_statement_text(sql);
    if (text == nullptr) return -1;
    cur->stmt_kind = fun_sql_type(text);
    if (cur->stmt_kind == ZQC_SK_EXEC) return refuse(cur, OperationalError, kMultiResultText);
    int st = ZQC_Prepare2(conn_of(cur), text, nullptr);
    zq_flush_printed();
    if (st < 0) {
        raise_client_error(cur, st);
        return -1;
    }
    if (row != nullptr) {
        st = PyDict_Check(row) ? bind_by_name(cur, row, {row_like, kDeeperRows})
                               : bind_by_position(cur, row, {row_like, kDeeperRows});
        if (st < 0) return -1;
    }
    Result* res = nullptr;
    st = ZQC_Execute2(&cur->conn_handle, nullptr, nullptr, &res);
    cur->result_handle = res;
    int out = 0;
    if (st < 0) {
        execution_failed(cur, st);
        out = -1;
    } else if (finish_statement(cur) < 0) {
        out = -1;
    }
    // The row's statement goes whatever its execution did.
    ZQC_UnPrepare(&cur->conn_handle, nullptr);
    zq_flush_printed();
    return out;
}

namespace {

// One row of executemany, with the row's count added to the total.
int run_row(cursorObject* cur, PyObject* sql, PyObject* row, long long* total) {
    PyObject* pair = PyTuple_Pack(2, sql, row);
    if (pair == nullptr) return -1;
    const int st = pyzq_curs_executemany_2D(cur, pair);
    Py_DECREF(pair);
    if (st == 0 && cur->rowcount > 0) *total += cur->rowcount;
    return st;
}

int32_t clamp_count(long long n) { return n > INT32_MAX ? INT32_MAX : (int32_t)n; }

}  // namespace

PyObject* pyzq_curs_executemany(PyObject* op, PyObject* args, PyObject* kwds) {
    cursorObject* cur = as_cursor(op);
    if (zq_statement_opening(cur) < 0) return nullptr;
    ZQC_Reset(conn_of(cur));
    PyObject* sql = nullptr;
    PyObject* params = nullptr;
    if (zq_kwds_given(kwds) || !PyArg_ParseTuple(args, "O|O", &sql, &params)) {
        PyErr_SetString(ProgrammingError, "executemany Parameter mismatch");
        return nullptr;
    }
    const char* text = zq_statement_text(sql);
    if (text == nullptr) return nullptr;
    cur->stmt_kind = fun_sql_type(text);
    if (cur->stmt_kind == ZQC_SK_EXEC) {
        PyErr_SetString(OperationalError, kMultiResultText);
        return nullptr;
    }
    int st = ZQC_Prepare2(conn_of(cur), text, nullptr);
    zq_flush_printed();
    if (st < 0) return raise_client_error(cur, st);
    if (params == Py_None) params = nullptr;
    long long total = 0;
    bool single = params == nullptr;
    if (params != nullptr && PyDict_Check(params)) {
        Dict_Items items;
        if (!items.take(params)) return nullptr;
        for (Py_ssize_t j = 0; j < items.size() && st >= 0; ++j) {
            PyObject* value = PyList_GET_ITEM(items.values, j);
            if (row_like(value)) {
                st = run_row(cur, sql, value, &total);
                continue;
            }
            const char* name = PyUnicode_AsUTF8(PyList_GET_ITEM(items.keys, j));
            st = name != nullptr ? bind_one(cur, value, position_of(j), name) : -1;
            single = true;
        }
        if (st < 0) {
            ZQC_Reset(conn_of(cur));
            return nullptr;
        }
    } else if (params != nullptr) {
        const Py_ssize_t n = PyObject_Length(params);
        if (n < 0) return nullptr;
        // Nothing to run: the prepared text stays the default statement.
        if (n == 0) Py_RETURN_NONE;
        PyObject* fast = PySequence_Fast(params, "executemany parameters must be a sequence");
        if (fast == nullptr) return nullptr;
        const Py_ssize_t m = PySequence_Fast_GET_SIZE(fast);
        for (Py_ssize_t i = 0; i < m && st >= 0; ++i) {
            PyObject* v = PySequence_Fast_GET_ITEM(fast, i);
            if (row_like(v)) {
                st = run_row(cur, sql, v, &total);
            } else {
                st = bind_one(cur, v, position_of(i), nullptr);
                single = true;
            }
        }
        Py_DECREF(fast);
        if (st < 0) {
            ZQC_Reset(conn_of(cur));
            return nullptr;
        }
    }
    if (!single) {
        cur->rowcount = clamp_count(total);
        Py_RETURN_NONE;
    }
    Result* res = nullptr;
    st = ZQC_Execute2(&cur->conn_handle, nullptr, nullptr, &res);
    zq_flush_printed();
    cur->result_handle = res;
    if (st < 0) return execution_failed(cur, st);
    if (finish_statement(cur) < 0) return nullptr;
    if (cur->rowcount > 0) total += cur->rowcount;
    cur->rowcount = clamp_count(total);
    Py_RETURN_NONE;
}
