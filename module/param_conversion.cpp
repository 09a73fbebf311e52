// Parameter conversion. A value becomes a client type, a buffer, a buffer
// size and a length; the client copies an input value while it binds it,
// so every buffer here lives on this call's stack or in the value itself.
#include "param_conversion.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "cursor.h"
#include "datetime64.h"
#include "numpy_api.h"
#include "value_text.h"

namespace {

// What goes to the bind call.
struct Bound {
    int c_type = ZQC_C_NULL;
    const void* buf = nullptr;
    int buf_size = 0;
    int length = 0;
};

// The value's own storage for the kinds that need one; texts in zero-filled
// buffers of the sizes the server knows (64 for date-times and floats, 11
// for dates, 32 for times).
struct Scratch {
    int32_t i32;
    int64_t i64;
    char text[64];
};

const char kEmptyText[1] = {0};

// The size given for a position, or -1: none stored, beyond the list, -1,
// and 0 too (a size of 0 would send the text as NULL).
int32_t size_at(const int32_t* sizes, int32_t count, int position) {
    if (sizes == nullptr || position < 1 || position > count) return -1;
    const int32_t s = sizes[position - 1];
    return s > 0 ? s : -1;
}

void as_null(Bound* b) { *b = Bound{}; }

void as_int32(Bound* b, Scratch* s, int32_t v) {
    s->i32 = v;
    *b = {ZQC_C_INTEGER, &s->i32, 4, 4};
}

void as_int64(Bound* b, Scratch* s, int64_t v) {
    s->i64 = v;
    *b = {ZQC_C_BIGINT, &s->i64, 8, 8};
}

// A text followed by zero bytes to the end of its buffer, all of it sent.
void as_padded_text(Bound* b, Scratch* s, int c_type, int size) {
    *b = {c_type, s->text, size, size};
}

void as_float(Bound* b, Scratch* s, double v) {
    if (isnan(v) || isinf(v)) return as_null(b);
    memset(s->text, 0, sizeof s->text);
    zq_double_repr(v, s->text);
    as_padded_text(b, s, ZQC_C_VARCHAR, 64);
}

void as_datetime(Bound* b, Scratch* s, const Dt64_Fields& f) {
    memset(s->text, 0, sizeof s->text);
    zq_datetime_text(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond, s->text);
    as_padded_text(b, s, ZQC_C_DATETIME, 64);
}

// A str: its whole UTF-8 form (a NUL inside travels too), cut to the size
// when one is given, back to the last whole character.
int as_str(Bound* b, PyObject* v, int32_t size) {
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(v, &n);
    if (utf8 == nullptr) return -1;
    if (size > 0 && n > size) {
        n = size;
        while (n > 0 && ((unsigned char)utf8[n] & 0xC0) == 0x80) --n;
    }
    if (n == 0) {
        // The empty text is its one zero byte.
        *b = {ZQC_C_VARCHAR, kEmptyText, 2, 1};
        return 0;
    }
    if (n > INT32_MAX - 1) {
        PyErr_SetString(PyExc_OverflowError, "a parameter text of 2 GiB or more");
        return -1;
    }
    *b = {ZQC_C_VARCHAR, utf8, (int)n + 1, (int)n};
    return 0;
}

int as_bytes(Bound* b, PyObject* v, int32_t size) {
    Py_ssize_t n = PyBytes_GET_SIZE(v);
    if (size > 0 && n > size) n = size;
    if (n > INT32_MAX - 1) {
        PyErr_SetString(PyExc_OverflowError, "a parameter value of 2 GiB or more");
        return -1;
    }
    *b = {ZQC_C_VARCHAR, PyBytes_AS_STRING(v), (int)n + 1, (int)n};
    return 0;
}

PyObject* unsupported(void) {
    PyErr_SetString(ProgrammingError, "Unsupported parameter data type");
    return nullptr;
}

// numpy scalars, which no built-in test above caught.
int as_numpy(Bound* b, Scratch* s, PyObject* v) {
    if (zq_numpy_import() < 0) return -1;
    if (PyArray_IsScalar(v, Bool)) {
        // Its integer conversion is deprecated; its truth is the value.
        const int t = PyObject_IsTrue(v);
        if (t < 0) return -1;
        as_int32(b, s, t);
        return 0;
    }
    if (PyArray_IsScalar(v, Int8) || PyArray_IsScalar(v, Int16) || PyArray_IsScalar(v, Int32)) {
        const long x = PyLong_AsLong(v);
        if (x == -1 && PyErr_Occurred()) return -1;
        as_int32(b, s, (int32_t)x);
        return 0;
    }
    if (PyArray_IsScalar(v, Int64) || PyArray_IsScalar(v, UInt8) || PyArray_IsScalar(v, UInt16) ||
        PyArray_IsScalar(v, UInt32)) {
        const long long x = PyLong_AsLongLong(v);
        if (x == -1 && PyErr_Occurred()) return -1;
        as_int64(b, s, x);
        return 0;
    }
    if (PyArray_IsScalar(v, Float32)) {
        const double x = PyFloat_AsDouble(v);
        if (x == -1.0 && PyErr_Occurred()) return -1;
        as_float(b, s, x);
        return 0;
    }
    if (PyArray_IsScalar(v, Datetime)) {
        const PyDatetimeScalarObject* d = reinterpret_cast<PyDatetimeScalarObject*>(v);
        Dt64_Fields f;
        switch (zq_datetime64_fields(d->obval, d->obmeta.base, d->obmeta.num, &f)) {
        case DT64_FIELDS:
            as_datetime(b, s, f);
            return 0;
        case DT64_IS_NAT:
            as_null(b);
            return 0;
        case DT64_OUT_OF_RANGE:
            PyErr_Format(PyExc_ValueError, "%R is outside the years 1 to 9999", v);
            return -1;
        default:
            break;
        }
    }
    unsupported();
    return -1;
}

// The value's client type, buffer and length, by the first kind that holds.
int convert(PyObject* v, Scratch* s, int32_t size, Bound* b) {
    if (PyBool_Check(v)) {
        as_int32(b, s, v == Py_True);
    } else if (PyLong_Check(v)) {
        const long long x = PyLong_AsLongLong(v);
        if (x == -1 && PyErr_Occurred()) return -1;
        as_int64(b, s, x);
    } else if (PyDateTime_Check(v)) {
        // Any time zone is left out: the wall-clock time goes.
        memset(s->text, 0, sizeof s->text);
        zq_datetime_text(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v),
                         PyDateTime_DATE_GET_HOUR(v), PyDateTime_DATE_GET_MINUTE(v),
                         PyDateTime_DATE_GET_SECOND(v), PyDateTime_DATE_GET_MICROSECOND(v), s->text);
        as_padded_text(b, s, ZQC_C_DATETIME, 64);
    } else if (PyDate_Check(v)) {
        memset(s->text, 0, 11);
        zq_date_text(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v), s->text);
        as_padded_text(b, s, ZQC_C_DATE, 11);
    } else if (PyTime_Check(v)) {
        memset(s->text, 0, 32);
        zq_time_text(PyDateTime_TIME_GET_HOUR(v), PyDateTime_TIME_GET_MINUTE(v),
                     PyDateTime_TIME_GET_SECOND(v), PyDateTime_TIME_GET_MICROSECOND(v), s->text);
        as_padded_text(b, s, ZQC_C_TIME, 32);
    } else if (PyFloat_Check(v)) {
        as_float(b, s, PyFloat_AS_DOUBLE(v));
    } else if (PyUnicode_Check(v)) {
        return as_str(b, v, size);
    } else if (PyBytes_Check(v)) {
        return as_bytes(b, v, size);
    } else if (v == Py_None) {
        as_null(b);
    } else {
        return as_numpy(b, s, v);
    }
    return 0;
}

}  // namespace

int PyBindParam(PyObject* value, Conn_Attrs* conn_handle, int position, const char* name,
                const int32_t* sizes, int32_t size_count) {
    Scratch s;
    Bound b;
    if (convert(value, &s, size_at(sizes, size_count, position), &b) < 0) return -1;
    void** h = reinterpret_cast<void**>(&conn_handle);
    void* buf = const_cast<void*>(b.buf);
    if (name != nullptr)
        return ZQC_BindParamByName(h, name, 1, b.c_type, buf, b.buf_size, nullptr, &b.length);
    return ZQC_BindParamByPos(h, position, 1, b.c_type, buf, b.buf_size, &b.length);
}

int zq_default_parameter_type(cursorObject* cur, PyObject* value, int index) {
    if (value == nullptr) {
        PyErr_SetString(ProgrammingError, "The parameter variable is empty");
        return -1;
    }
    if (cur->input_types != nullptr) {
        if (index >= 0 && index < cur->input_type_count) return cur->input_types[index];
        PyErr_SetString(ProgrammingError, "The parameter is out of range");
        return -1;
    }
    if (PyLong_Check(value)) return ZQC_C_BIGINT;
    if (PyDateTime_Check(value)) return ZQC_C_DATETIME;
    if (PyDate_Check(value)) return ZQC_C_DATE;
    if (PyTime_Check(value)) return ZQC_C_TIME;
    if (PyFloat_Check(value)) return ZQC_C_DOUBLE;
    if (PyUnicode_Check(value)) return ZQC_C_VARCHAR;
    if (PyBytes_Check(value)) return ZQC_C_BINARY;
    return ZQC_C_NULL;
}

PyObject* zq_raise_bind_failure(cursorObject* cur, int status) {
    PyObject* cause = nullptr;
    if (PyErr_Occurred()) {
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        PyErr_NormalizeException(&type, &value, &tb);
        if (tb != nullptr) PyException_SetTraceback(value, tb);
        Py_XDECREF(type);
        Py_XDECREF(tb);
        cause = value;
    } else {
        PyObject* text = zq_client_error_text(cur, status);
        if (text == nullptr) return nullptr;
        cause = PyObject_CallOneArg(OperationalError, text);
        Py_DECREF(text);
        if (cause == nullptr) return nullptr;
    }
    PyErr_SetString(DataError, "BANDING PARAM ERROR\r\n");
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Py_INCREF(cause);
    PyException_SetContext(value, cause);
    PyException_SetCause(value, cause);
    PyErr_Restore(type, value, tb);
    return nullptr;
}

int get_decimal_precision(double v) {
    // Room for any double: DBL_MAX has 309 digits before the point.
    char buf[400];
    int n = snprintf(buf, sizeof buf, "%.16f", v);
    if (n < 1 || n >= (int)sizeof buf) return 0;
    while (n > 1 && buf[n - 1] == '0') --n;
    if (buf[n - 1] == '.') --n;
    buf[n] = '\0';
    const char* dot = strchr(buf, '.');
    return dot != nullptr ? (int)(buf + n - dot - 1) : 0;
}

namespace {

// A list of int32 taken from seq, item by item; nullptr with an exception
// set. none_value: what None becomes (INT32_MIN: None is refused).
int32_t* int32_list(PyObject* seq, int32_t none_value, Py_ssize_t* count) {
    const Py_ssize_t n = PyObject_Length(seq);
    if (n < 0) return nullptr;
    if (n > INT32_MAX) {
        PyErr_SetString(ProgrammingError, "setinputsizes  Parameter is not int");
        return nullptr;
    }
    // At least one entry, so that an empty list is a list all the same.
    int32_t* out = static_cast<int32_t*>(PyMem_Malloc(sizeof(int32_t) * (size_t)(n > 0 ? n : 1)));
    if (out == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(seq, i);
        if (item == nullptr) {
            PyMem_Free(out);
            return nullptr;
        }
        const char* refusal = nullptr;
        if (item == Py_None) {
            if (none_value == INT32_MIN) refusal = "setinputsizes  Parameter is none";
            else out[i] = none_value;
        } else if (!PyLong_Check(item)) {
            refusal = "setinputsizes  Parameter is not int";
        } else {
            int overflow = 0;
            const long long x = PyLong_AsLongLongAndOverflow(item, &overflow);
            // Beyond 32 bits it is no client type or size.
            if (overflow != 0 || x < INT32_MIN || x > INT32_MAX) refusal = "setinputsizes  Parameter is not int";
            else out[i] = (int32_t)x;
        }
        Py_DECREF(item);
        if (refusal != nullptr) {
            PyErr_SetString(ProgrammingError, refusal);
            PyMem_Free(out);
            return nullptr;
        }
    }
    *count = n;
    return out;
}

// setinputtype and setinputsizes: a new list built whole, then swapped in.
PyObject* set_list(PyObject* op, PyObject* args, PyObject* kwds, const char* mismatch,
                   int32_t none_value, int32_t* cursorObject::*list, int32_t cursorObject::*count) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    PyObject* seq = nullptr;
    if (zq_kwds_given(kwds) || !PyArg_ParseTuple(args, "O", &seq)) {
        PyErr_SetString(ProgrammingError, mismatch);
        return nullptr;
    }
    Py_ssize_t n = 0;
    int32_t* fresh = int32_list(seq, none_value, &n);
    if (fresh == nullptr) return nullptr;
    PyMem_Free(cur->*list);
    cur->*list = fresh;
    cur->*count = (int32_t)n;
    Py_RETURN_NONE;
}

PyObject* clear_list(PyObject* op, int32_t* cursorObject::*list, int32_t cursorObject::*count) {
    cursorObject* cur = as_cursor(op);
    if (zq_curs_check(cur) < 0) return nullptr;
    PyMem_Free(cur->*list);
    cur->*list = nullptr;
    cur->*count = 0;
    Py_RETURN_NONE;
}

}  // namespace

PyObject* pyzq_curs_setinputtype(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_list(op, args, kwds, "setinputtype  Parameter mismatch", INT32_MIN,
                    &cursorObject::input_types, &cursorObject::input_type_count);
}

PyObject* pyzq_curs_setinputsizes(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_list(op, args, kwds, "setinputsizes  Parameter mismatch", -1,
                    &cursorObject::input_sizes, &cursorObject::input_size_count);
}

PyObject* pyzq_curs_cleartype(PyObject* op, PyObject*) {
    return clear_list(op, &cursorObject::input_types, &cursorObject::input_type_count);
}

PyObject* pyzq_curs_clearsize(PyObject* op, PyObject*) {
    return clear_list(op, &cursorObject::input_sizes, &cursorObject::input_size_count);
}
