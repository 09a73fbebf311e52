// executebatch: every column is converted whole first (one client type per
// column, chosen by its first value that is not None), so that a value
// that does not fit its column stops the call before anything is sent;
// then the rows go in batches of at most 65535, the most one batch can
// carry, each column bound as one array.
#include "executebatch.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "connection.h"
#include "cursor.h"
#include "execute.h"
#include "value_text.h"

namespace {

const Py_ssize_t kMaxBatchRows = 65535;

enum Kind { K_BOOL, K_INT, K_DATETIME, K_DATE, K_TIME, K_FLOAT, K_STR, K_BYTES };

const char* const kKindName[] = {"bool", "int", "datetime", "date", "time", "float", "str", "bytes"};

// A growing byte area of packed entries: an int32 count in host order,
// then that many bytes.
struct Stream {
    char* buf = nullptr;
    size_t used = 0;
    size_t cap = 0;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&& o) noexcept : buf(o.buf), used(o.used), cap(o.cap) { o.buf = nullptr; }
    ~Stream() { free(buf); }
    // Room for n more bytes; NULL with MemoryError set.
    char* room(size_t n) {
        if (used + n > cap) {
            size_t want = cap < 4096 ? 4096 : cap * 2;
            if (want < used + n) want = used + n;
            char* p = static_cast<char*>(realloc(buf, want));
            if (p == nullptr) {
                PyErr_NoMemory();
                return nullptr;
            }
            buf = p;
            cap = want;
        }
        return buf + used;
    }
    // An entry whose n bytes the caller writes at the pointer returned.
    char* entry(int32_t n) {
        char* o = room(4 + (size_t)n);
        if (o == nullptr) return nullptr;
        memcpy(o, &n, 4);
        used += 4 + (size_t)n;
        return o + 4;
    }
};

struct Column {
    Kind kind;
    int c_type;
    int width;                          // 4 or 8; 0 for a packed stream
    std::vector<int32_t> fixed32;
    std::vector<int64_t> fixed64;
    Stream stream;
    std::vector<int32_t> lengths;
    std::vector<size_t> batch_start;    // stream offset of each batch's first row, and the end
};

int wrong_element(Py_ssize_t column, const Column& col, Py_ssize_t row, PyObject* v) {
    PyErr_Format(PyExc_TypeError,
                 "executebatch: the column of parameter %zd holds %s values; its element %zd is %.100s",
                 column + 1, kKindName[col.kind], row, Py_TYPE(v)->tp_name);
    return -1;
}

// The column's kind by its first value that is not None; datetime before
// date, which it derives from.
bool choose_kind(PyObject* v, Column* col) {
    if (PyBool_Check(v)) col->kind = K_BOOL;
    else if (PyLong_Check(v)) col->kind = K_INT;
    else if (PyDateTime_Check(v)) col->kind = K_DATETIME;
    else if (PyDate_Check(v)) col->kind = K_DATE;
    else if (PyTime_Check(v)) col->kind = K_TIME;
    else if (PyFloat_Check(v)) col->kind = K_FLOAT;
    else if (PyUnicode_Check(v)) col->kind = K_STR;
    else if (PyBytes_Check(v)) col->kind = K_BYTES;
    else return false;
    col->c_type = col->kind == K_BOOL  ? ZQC_C_INTEGER
                  : col->kind == K_INT ? ZQC_C_BIGINT
                  : col->kind == K_BYTES ? ZQC_C_BINARY
                                         : ZQC_C_VARCHAR;
    col->width = col->kind == K_BOOL ? 4 : col->kind == K_INT ? 8 : 0;
    return true;
}

// One packed text of n bytes; the empty text is one zero byte.
int put_text(Column* col, const char* p, Py_ssize_t n, Py_ssize_t row) {
    if (n > INT32_MAX - 4) {
        PyErr_Format(PyExc_OverflowError, "executebatch: element %zd is 2 GiB or more", row);
        return -1;
    }
    if (n == 0) {
        p = "";
        n = 1;
    }
    char* o = col->stream.entry((int32_t)n);
    if (o == nullptr) return -1;
    memcpy(o, p, (size_t)n);
    col->lengths.push_back((int32_t)n);
    return 0;
}

// Element r of a column of its kind; None is NULL (value 0 or an empty
// entry, length 0).
int put_element(Column* col, Py_ssize_t c, Py_ssize_t r, PyObject* v) {
    if (v == Py_None) {
        if (col->kind == K_BOOL) col->fixed32.push_back(0);
        else if (col->kind == K_INT) col->fixed64.push_back(0);
        else if (col->stream.entry(0) == nullptr) return -1;
        col->lengths.push_back(0);
        return 0;
    }
    char text[ZQ_DOUBLE_REPR_MAX + 32];
    switch (col->kind) {
    case K_BOOL: {
        int overflow = 0;
        const long x = v == Py_True ? 1 : v == Py_False ? 0 : PyLong_AsLongAndOverflow(v, &overflow);
        if (x == -1 && PyErr_Occurred()) return -1;
        if (overflow != 0 || x < INT32_MIN || x > INT32_MAX) {
            PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
            return -1;
        }
        col->fixed32.push_back((int32_t)x);
        col->lengths.push_back(4);
        return 0;
    }
    case K_INT: {
        const long long x = PyLong_AsLongLong(v);
        if (x == -1 && PyErr_Occurred()) return -1;
        col->fixed64.push_back(x);
        col->lengths.push_back(8);
        return 0;
    }
    case K_DATETIME:
        if (!PyDateTime_Check(v)) return wrong_element(c, *col, r, v);
        return put_text(col, text,
                        zq_datetime_text(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v),
                                         PyDateTime_GET_DAY(v), PyDateTime_DATE_GET_HOUR(v),
                                         PyDateTime_DATE_GET_MINUTE(v), PyDateTime_DATE_GET_SECOND(v),
                                         PyDateTime_DATE_GET_MICROSECOND(v), text),
                        r);
    case K_DATE:
        if (!PyDate_Check(v)) return wrong_element(c, *col, r, v);
        return put_text(col, text,
                        zq_date_text(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v),
                                     PyDateTime_GET_DAY(v), text),
                        r);
    case K_TIME:
        if (!PyTime_Check(v)) return wrong_element(c, *col, r, v);
        return put_text(col, text,
                        zq_time_text(PyDateTime_TIME_GET_HOUR(v), PyDateTime_TIME_GET_MINUTE(v),
                                     PyDateTime_TIME_GET_SECOND(v), PyDateTime_TIME_GET_MICROSECOND(v),
                                     text),
                        r);
    case K_FLOAT: {
        const double x = PyFloat_CheckExact(v) ? PyFloat_AS_DOUBLE(v) : PyFloat_AsDouble(v);
        if (x == -1.0 && PyErr_Occurred()) return -1;
        // No text means a NaN or an infinity: NULL, as execute binds them.
        if (isnan(x) || isinf(x)) return put_element(col, c, r, Py_None);
        return put_text(col, text, zq_double_repr(x, text), r);
    }
    case K_STR: {
        if (!PyUnicode_Check(v)) return wrong_element(c, *col, r, v);
        Py_ssize_t n = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(v, &n);
        if (utf8 == nullptr) return -1;
        return put_text(col, utf8, n, r);
    }
    case K_BYTES:
        if (!PyBytes_Check(v)) return wrong_element(c, *col, r, v);
        return put_text(col, PyBytes_AS_STRING(v), PyBytes_GET_SIZE(v), r);
    }
    return 0;
}

// Column c converted whole; -1 with an exception set.
int convert_column(PyObject* fast, Py_ssize_t c, Column* col) {
    const Py_ssize_t rows = PySequence_Fast_GET_SIZE(fast);
    PyObject** items = PySequence_Fast_ITEMS(fast);
    Py_ssize_t first = 0;
    while (first < rows && items[first] == Py_None) ++first;
    if (first == rows) {
        PyErr_SetString(ProgrammingError, "Parameter is null");
        return -1;
    }
    if (!choose_kind(items[first], col)) {
        PyErr_SetString(ProgrammingError, "Unsupported parameter data type");
        return -1;
    }
    col->lengths.reserve((size_t)rows);
    if (col->kind == K_BOOL) col->fixed32.reserve((size_t)rows);
    if (col->kind == K_INT) col->fixed64.reserve((size_t)rows);
    for (Py_ssize_t r = 0; r < rows; ++r) {
        if (col->width == 0 && r % kMaxBatchRows == 0) col->batch_start.push_back(col->stream.used);
        if (put_element(col, c, r, items[r]) < 0) return -1;
    }
    if (col->width == 0) col->batch_start.push_back(col->stream.used);
    return 0;
}

// The sequences of the columns, each of them a list or tuple of its own.
struct Columns {
    std::vector<PyObject*> fast;
    ~Columns() {
        for (PyObject* f : fast) Py_DECREF(f);
    }
};

// A command of the transaction around a split batch.
int transaction_command(cursorObject* cur, const char* sql) {
    ZQC_Reset(conn_of(cur));
    const int st = ZQC_Execute_no_query(&cur->conn_handle, sql);
    zq_flush_printed();
    return st;
}

// Rows [r0, r0 + n) of every column as one batch; the rows it changed are
// added to *total. -1 with an exception set.
int run_batch(cursorObject* cur, const char* text, std::vector<Column>& cols, Py_ssize_t r0,
              int n, long long* total) {
    const int count = (int)cols.size();
    const size_t k = (size_t)(r0 / kMaxBatchRows);
    for (int c = 0; c < count; ++c) {
        Column& col = cols[(size_t)c];
        char* data;
        int64_t size;
        if (col.width == 4) {
            data = reinterpret_cast<char*>(col.fixed32.data() + r0);
            size = 4;
        } else if (col.width == 8) {
            data = reinterpret_cast<char*>(col.fixed64.data() + r0);
            size = 8;
        } else {
            data = col.stream.buf + col.batch_start[k];
            size = (int64_t)(col.batch_start[k + 1] - col.batch_start[k]);
        }
        const int st = ZQC_BindParamArrayByPos(conn_of(cur), c + 1, count, 1, col.c_type, n, data,
                                               size, col.lengths.data() + r0);
        if (st < 0) {
            zq_flush_printed();
            raise_client_error(cur, st);
            ZQC_Reset(conn_of(cur));
            return -1;
        }
    }
    long long changed = -1;
    const int st = ZQC_ExecBatch2(&cur->conn_handle, text, n, &changed);
    zq_flush_printed();
    if (st < 0) {
        raise_client_error(cur, st);
        ZQC_Reset(conn_of(cur));
        return -1;
    }
    // Without a count in the reply an insert counts its rows.
    if (changed < 0) changed = cur->stmt_kind == ZQC_SK_INSERT ? n : 0;
    *total += changed;
    return 0;
}

}  // namespace

PyObject* pyzq_curs_executebatch(PyObject* op, PyObject* args, PyObject* kwds) {
    cursorObject* cur = as_cursor(op);
    if (zq_statement_opening(cur) < 0) return nullptr;
    ZQC_Reset(conn_of(cur));
    PyObject* sql = nullptr;
    PyObject* columns = nullptr;
    if (zq_kwds_given(kwds) || !PyArg_ParseTuple(args, "OO", &sql, &columns)) {
        PyErr_SetString(ProgrammingError, "executebatch Parameter mismatch");
        return nullptr;
    }
    const char* text = zq_statement_text(sql);
    if (text == nullptr) return nullptr;
    cur->stmt_kind = fun_sql_type(text);
    if (cur->stmt_kind == ZQC_SK_EXEC) {
        PyErr_SetString(ProgrammingError, kMultiResultText);
        return nullptr;
    }
    const Py_ssize_t count = PyObject_Length(columns);
    if (count < 0) return nullptr;
    Columns seqs;
    Py_ssize_t rows = 0;
    for (Py_ssize_t c = 0; c < count; ++c) {
        PyObject* col = PySequence_GetItem(columns, c);
        if (col == nullptr) return nullptr;
        const Py_ssize_t n = PyObject_Length(col);
        PyObject* fast = n >= 0 ? PySequence_Fast(col, "executebatch: a column must be a sequence") : nullptr;
        Py_DECREF(col);
        if (fast == nullptr) return nullptr;
        seqs.fast.push_back(fast);
        if (c == 0) rows = PySequence_Fast_GET_SIZE(fast);
        if (PySequence_Fast_GET_SIZE(fast) != rows) {
            PyErr_SetString(ProgrammingError,
                            "The number of parameters does not match and the batch operation cannot be performed");
            return nullptr;
        }
    }
    std::vector<Column> cols((size_t)count);
    for (Py_ssize_t c = 0; c < count; ++c)
        if (convert_column(seqs.fast[(size_t)c], c, &cols[(size_t)c]) < 0) return nullptr;

    long long total = 0;
    if (rows <= kMaxBatchRows) {
        // No columns at all: the client refuses the batch without parameters.
        if (run_batch(cur, text, cols, 0, (int)rows, &total) < 0) return nullptr;
    } else {
        // Split: one transaction, as one batch would be, unless the caller's
        // own transaction already holds the rows.
        connectionObject* conn = reinterpret_cast<connectionObject*>(cur->conn_object);
        const bool own_transaction = zq_conn_autocommit_on(conn);
        if (own_transaction) {
            const int st = transaction_command(cur, "begin;");
            if (st < 0) return raise_client_error(cur, st);
        }
        for (Py_ssize_t r0 = 0; r0 < rows; r0 += kMaxBatchRows) {
            const int n = (int)(rows - r0 < kMaxBatchRows ? rows - r0 : kMaxBatchRows);
            if (run_batch(cur, text, cols, r0, n, &total) < 0) {
                if (own_transaction) {
                    PyObject *type, *value, *tb;
                    PyErr_Fetch(&type, &value, &tb);
                    transaction_command(cur, "rollback;");
                    PyErr_Restore(type, value, tb);
                }
                return nullptr;
            }
        }
        if (own_transaction) {
            const int st = transaction_command(cur, "commit;");
            if (st < 0) return raise_client_error(cur, st);
        }
    }
    cur->rowcount = total > INT32_MAX ? INT32_MAX : (int32_t)total;
    Py_RETURN_NONE;
}
