// execute: runs one SQL text on the cursor's connection and attaches its
// result. A SELECT goes through a server cursor read 20000 rows at a time.
#include "execute.h"

#include <string.h>

#include "cursor.h"

namespace {

// What every statement method does first: the prologue, the previous
// result dropped, no description, and the datetime interface the row
// builders use. Before the arguments are looked at.
int statement_opening(cursorObject* cur) {
    if (zq_curs_check(cur) < 0) return -1;
    FreeResults(cur);
    cur->rowcount = 0;
    cur->rows_ended = false;
    Py_CLEAR(cur->pending_error);
    Py_INCREF(Py_None);
    Py_XSETREF(cur->description, Py_None);
    return zq_datetime_import();
}

// The statement text: a str, sent as UTF-8 without a NUL inside, since the
// library would end the statement there.
const char* statement_text(PyObject* sql) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(sql, &n);
    if (text == nullptr) return nullptr;
    if ((size_t)n != strlen(text)) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    return text;
}

// Binding the parameter object comes with the parameter conversion; until
// then a statement with parameters is refused rather than run without them.
int bind_parameters(cursorObject*, PyObject* params) {
    if (params == nullptr) return 0;
    PyErr_SetString(NotSupportedError, "execute with parameters is not available yet");
    return -1;
}

}  // namespace

PyObject* pyzq_curs_execute(PyObject* op, PyObject* args, PyObject* kwds) {
    cursorObject* cur = as_cursor(op);
    if (statement_opening(cur) < 0) return nullptr;
    PyObject* sql = nullptr;
    PyObject* params = nullptr;
    // Positional only: a keyword would otherwise be dropped without a word.
    if ((kwds != nullptr && PyDict_GET_SIZE(kwds) > 0) ||
        !PyArg_ParseTuple(args, "O|O", &sql, &params)) {
        PyErr_SetString(ProgrammingError, "execute Parameter mismatch");
        return nullptr;
    }
    const char* text = statement_text(sql);
    if (text == nullptr) return nullptr;
    ZQC_Reset(reinterpret_cast<void**>(&cur->conn_handle));
    if (bind_parameters(cur, params) < 0) return nullptr;
    cur->stmt_kind = fun_sql_type(text);
    long long rows = 0;
    const int status = ZQC_ExecwithDataReader(&cur->conn_handle, text, &cur->result_handle,
                                              &cur->column_count, &rows, &cur->affected_rows);
    zq_flush_printed();
    cur->rowcount = (int32_t)rows;
    if (status < 0) {
        raise_client_error(cur, status);
        // A failed statement leaves no result behind.
        FreeResults(cur);
        cur->rowcount = 0;
        return nullptr;
    }
    if (cur->stmt_kind == ZQC_SK_INSERT) {
        cur->affected_rows = 0;
        cur->column_count = 0;
        cur->rowcount = 1;
        Py_RETURN_NONE;
    }
    if (load_result_info(cur, LOAD_STATEMENT) < 0) return nullptr;
    Py_RETURN_NONE;
}
