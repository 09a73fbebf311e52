// callproc and callfunc: "execute name(?,...);" with one parameter bound
// per value, by position, each from an area of its own that the client
// library writes OUT and INOUT values (and callfunc's return value) into
// while it reads the reply. The areas live in this call; the bound set is
// dropped on every way out, before they go, so that no later command on
// the connection sees a value or an area of this one.
#include "procedure.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "cursor.h"
#include "datetime64.h"
#include "param_conversion.h"
#include "value_text.h"

namespace {

// The wording that differs between the two calls, plus the one switch that changes the flow: func
// adds the return value as an extra bound parameter, prints the command's start and pads dates and
// times.
struct Call_Kind {
    bool func;
    // Text of the ProgrammingError raised when the call's own arguments do not parse; it replaces
    // the more detailed exception that the argument parser set.
    const char* mismatch;
    // Printed to standard output, not raised, just before bind_slot raises its own exception for
    // the type.
    const char* unsupported_line;
};

const Call_Kind kProcedure = {false, "callproc Parameter mismatch", "the type not supported"};
const Call_Kind kFunction = {true, "callfunc Parameter mismatch", "不支持的类型"};

// The area of a text parameter without a size.
const int32_t kTextArea = 65536;

// The letter tests are plain ASCII ranges, so the locale has no influence and the bytes of a
// non-ASCII UTF-8 letter are refused.
bool ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9') || c == '$'; }

// An identifier, optionally qualified: the name goes into the command text.
bool routine_name(const char* s, Py_ssize_t n) {
    // start is true wherever a new part of the name must begin: at the beginning and after each
    // dot. So "a.b" passes, while "a..b" fails at the second dot and "1a" fails at the digit.
    bool start = true;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (start) {
            if (!ident_start(c)) return false;
            start = false;
        } else if (c == '.') {
            start = true;
        } else if (!ident_char(c)) {
            return false;
        }
    }
    // Still waiting for a part here means the name was empty or ended in a dot, as in "a.", and
    // both are refused.
    return !start;
}

// One parameter: its client type and direction, and its area.
struct Slot {
    int type = 0;
    // 1 is input only, the direction used when the caller passes no directions.
    int direction = 1;
    // From binding until ZQC_Reset the client holds a pointer into this vector, so it must not be
    // assigned or resized once bind_slot has bound it.
    std::vector<char> area;
};

// The size set on the cursor for this zero-based parameter, or -1 for "none given". An entry of 0
// or below counts as none, so callers need only test the sign. For callfunc, the index after the
// last parameter is the return value's size.
int32_t size_at(const cursorObject* cur, Py_ssize_t index) {
    if (cur->input_sizes == nullptr || index >= cur->input_size_count) return -1;
    const int32_t s = cur->input_sizes[index];
    return s > 0 ? s : -1;
}

// Messages count parameters from 1, hence index + 1. The result is -1 each time, so that a caller
// can return it directly.
int too_long(Py_ssize_t index, int area) {
    PyErr_Format(DataError, "The value of parameter %zd does not fit its area of %d bytes", index + 1,
                 area);
    return -1;
}

int out_of_range(void) {
    PyErr_SetString(DataError, "numeric value out of range");
    return -1;
}

// An int value within [lo, hi].
int int_value(PyObject* v, long long lo, long long hi, long long* out) {
    const long long x = PyLong_AsLongLong(v);
    // -1 is also a legal value, so only the pending exception tells a failure apart. An int beyond
    // 64 bits fails here with Python's OverflowError; one that fits 64 bits but not [lo, hi] gets
    // the DataError below.
    if (x == -1 && PyErr_Occurred()) return -1;
    if (x < lo || x > hi) return out_of_range();
    *out = x;
    return 0;
}

// Copies the value's bytes in the machine's own order. memcpy is used because the area is a plain
// char vector; it must already hold at least sizeof(T) bytes.
template <typename T>
void put(Slot* s, T v) {
    memcpy(s->area.data(), &v, sizeof v);
}

// A whole-number parameter of T's width: its area, and with a value the
// value checked against T's range.
template <typename T>
int fixed_int(Slot* s, PyObject* v, bool has, int* size, int32_t* length) {
    // The area is made even without a value, because an OUT parameter needs somewhere for the
    // client to write. The length then stays 0, which goes as NULL.
    s->area.assign(sizeof(T), 0);
    *size = (int)sizeof(T);
    if (!has) return 0;
    long long x = 0;
    // The limits come from T: 40000 for an int16_t exceeds 32767 and raises DataError instead of
    // being cut by the cast below.
    if (int_value(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &x) < 0)
        return -1;
    put(s, (T)x);
    *length = (int32_t)sizeof(T);
    return 0;
}

// NUMERIC: a float's every digit without an exponent, an int's digits, or a
// str's text; at most 63 bytes.
int numeric_text(Slot* s, PyObject* v, Py_ssize_t index, int32_t* length) {
    char buf[400];
    size_t n;
    if (PyFloat_Check(v)) {
        const double x = PyFloat_AS_DOUBLE(v);
        if (isnan(x) || isinf(x)) return 0;   // no decimal text: NULL
        n = (size_t)zq_double_decimal(x, buf, sizeof buf);
    } else if (PyLong_Check(v)) {
        // Calls int's own repr directly, so a subclass cannot change the text: True gives "1", not
        // "True".
        PyObject* digits = PyLong_Type.tp_repr(v);
        if (digits == nullptr) return -1;
        Py_ssize_t k = 0;
        const char* t = PyUnicode_AsUTF8AndSize(digits, &k);
        n = (size_t)k;
        // Digits too long for buf are not copied, but n keeps their true count, so the size check
        // after the branches raises before buf is read.
        if (t != nullptr && n < sizeof buf) memcpy(buf, t, n);
        Py_DECREF(digits);
        if (t == nullptr) return -1;
    } else {
        Py_ssize_t k = 0;
        const char* t = PyUnicode_AsUTF8AndSize(v, &k);
        if (t == nullptr) return -1;
        // Uses >= so that one zero byte always remains behind the text: 63 bytes fit the 64-byte
        // area, 64 do not. The str goes as it stands, without a check that it is a number.
        if ((size_t)k >= s->area.size()) return too_long(index, (int)s->area.size());
        memcpy(s->area.data(), t, (size_t)k);
        *length = (int32_t)k;
        return 0;
    }
    if (n >= s->area.size()) return too_long(index, (int)s->area.size());
    memcpy(s->area.data(), buf, n);
    *length = (int32_t)n;
    return 0;
}

// Must pass before the PyDateTime_GET macros are used on the value, since those read the object's
// fields without checking its type.
template <typename Check>
int calendar_value(PyObject* v, Check check, const char* what) {
    if (check(v)) return 0;
    PyErr_Format(PyExc_TypeError, "a %s parameter takes a %s, not %.100s", what, what,
                 Py_TYPE(v)->tp_name);
    return -1;
}

// Wraps a macro of the datetime C API so that it can be passed as a function. A datetime is a
// subclass of date and passes too; a DATE parameter then sends just its year, month and day.
bool is_date(PyObject* v) { return PyDate_Check(v); }
bool is_time(PyObject* v) { return PyTime_Check(v); }
bool is_datetime(PyObject* v) { return PyDateTime_Check(v); }

// Must be kept in step with the switch in bind_slot. A type listed here that has no case there is
// handled as text, and read_back does the same on the way back.
bool supported(int type) {
    switch (type) {
    case ZQC_C_BOOLEAN: case ZQC_C_TINYINT: case ZQC_C_SMALLINT: case ZQC_C_INTEGER:
    case ZQC_C_BIGINT: case ZQC_C_FLOAT: case ZQC_C_DOUBLE: case ZQC_C_NUMERIC: case ZQC_C_DATE:
    case ZQC_C_TIME: case ZQC_C_DATETIME: case ZQC_C_VARCHAR: case ZQC_C_CLOB2:
    case ZQC_C_REFCURSOR: case ZQC_C_CHAR: case ZQC_C_CHAR2: case ZQC_C_BINARY:
    case ZQC_C_BINARY2: case ZQC_C_BLOB:
        return true;
    default:
        return false;
    }
}

// Makes the slot's area from the value (None: length 0, NULL) and binds it
// at index + 1. 0, or -1 with an exception set.
int bind_slot(cursorObject* cur, Slot* s, PyObject* v, Py_ssize_t index, int32_t* length,
              const Call_Kind& kind) {
    // has and in_only steer the rest: None still gets an area, since an OUT parameter needs one,
    // and a direction other than 1 changes the binding of dates and the default area sizes.
    const bool has = v != Py_None;
    const bool in_only = s->direction == 1;
    // What the client is told, which may differ from s->type. The slot keeps its own type because
    // read_back uses it to choose the Python object.
    int bind_type = s->type;
    int size = 0;
    *length = 0;
    if (!supported(s->type)) {
        // None binds as NULL whatever its type; any other value of a type
        // without an area would go as NULL unseen, so it is refused.
        if (!has && in_only) bind_type = ZQC_C_NULL;
        else {
            printf("%s\n", kind.unsupported_line);
            zq_flush_printed();
            PyErr_SetString(ProgrammingError, "Unsupported parameter data type");
            return -1;
        }
    }
    long long x = 0;
    switch (bind_type == ZQC_C_NULL ? ZQC_C_NULL : s->type) {
    case ZQC_C_BOOLEAN:
    case ZQC_C_TINYINT:
        s->area.assign(4, 0);
        size = 1;
        if (has) {
            // A BOOLEAN takes the full 64-bit range because only zero or non-zero matters: 256
            // becomes 1, whereas its low byte alone would be 0. A TINYINT must lie within -128 to
            // 127.
            if (int_value(v, s->type == ZQC_C_BOOLEAN ? LLONG_MIN : INT8_MIN,
                          s->type == ZQC_C_BOOLEAN ? LLONG_MAX : INT8_MAX, &x) < 0)
                return -1;
            // The one byte that goes: a BOOLEAN is 1 or 0.
            s->area[0] = s->type == ZQC_C_BOOLEAN ? (x != 0) : (char)(int8_t)x;
            *length = 1;
        }
        break;
    case ZQC_C_SMALLINT:
        if (fixed_int<int16_t>(s, v, has, &size, length) < 0) return -1;
        break;
    case ZQC_C_INTEGER:
        if (fixed_int<int32_t>(s, v, has, &size, length) < 0) return -1;
        break;
    case ZQC_C_BIGINT:
        if (fixed_int<int64_t>(s, v, has, &size, length) < 0) return -1;
        break;
    case ZQC_C_FLOAT:
    case ZQC_C_DOUBLE: {
        size = s->type == ZQC_C_FLOAT ? 4 : 8;
        s->area.assign((size_t)size, 0);
        if (has) {
            const double d = PyFloat_AsDouble(v);
            // As with whole numbers, -1.0 may be a real value, so the pending exception decides.
            // An int is accepted here as well.
            if (d == -1.0 && PyErr_Occurred()) return -1;
            if (s->type == ZQC_C_FLOAT) put(s, (float)d);
            else put(s, d);
            *length = size;
        }
        break;
    }
    case ZQC_C_NUMERIC:
        s->area.assign(64, 0);
        size = 64;
        if (has && numeric_text(s, v, index, length) < 0) return -1;
        break;
    case ZQC_C_DATE:
    case ZQC_C_TIME:
    case ZQC_C_DATETIME: {
        const bool dt = s->type == ZQC_C_DATETIME;
        // callfunc pads dates and times to 63 bytes; callproc sends the text.
        size = dt || kind.func ? 64 : s->type == ZQC_C_DATE ? 11 : 32;
        s->area.assign((size_t)size, 0);
        // OUT and INOUT: dates and times come back as the client's text,
        // date-times as their microseconds (or the server's text).
        if (!in_only && !dt) bind_type = ZQC_C_VARCHAR;
        if (!has) break;
        int n;
        if (s->type == ZQC_C_DATE) {
            if (calendar_value(v, is_date, "date") < 0) return -1;
            n = zq_date_text(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v),
                             s->area.data());
        } else if (s->type == ZQC_C_TIME) {
            if (calendar_value(v, is_time, "time") < 0) return -1;
            n = zq_time_text(PyDateTime_TIME_GET_HOUR(v), PyDateTime_TIME_GET_MINUTE(v),
                             PyDateTime_TIME_GET_SECOND(v), PyDateTime_TIME_GET_MICROSECOND(v),
                             s->area.data());
        } else {
            if (calendar_value(v, is_datetime, "datetime") < 0) return -1;
            n = zq_datetime_text(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v),
                                 PyDateTime_GET_DAY(v), PyDateTime_DATE_GET_HOUR(v),
                                 PyDateTime_DATE_GET_MINUTE(v), PyDateTime_DATE_GET_SECOND(v),
                                 PyDateTime_DATE_GET_MICROSECOND(v), s->area.data());
        }
        *length = dt || !kind.func ? n : 63;
        break;
    }
    case ZQC_C_BINARY:
    case ZQC_C_BINARY2:
    case ZQC_C_BLOB: {
        if (has && !PyBytes_Check(v)) {
            PyErr_Format(PyExc_TypeError, "a binary parameter takes bytes, not %.100s",
                         Py_TYPE(v)->tp_name);
            return -1;
        }
        // Without a size on the cursor, an input gets exactly its own length and an output at
        // least kTextArea. INOUT bytes of length 70000 therefore get 70000, and an OUT None gets
        // 65536.
        const Py_ssize_t n = has ? PyBytes_GET_SIZE(v) : 0;
        Py_ssize_t area = size_at(cur, index);
        if (area < 0) area = in_only ? n : (n > kTextArea ? n : kTextArea);
        // INT32_MAX itself is refused because size is an int and one more byte is added below. The
        // message reports a clamped size for the same reason.
        if (n > area || area >= INT32_MAX) return too_long(index, (int)(area < INT32_MAX ? area : INT32_MAX));
        s->area.assign((size_t)area + 1, 0);
        size = (int)area + 1;
        if (n > 0) memcpy(s->area.data(), PyBytes_AS_STRING(v), (size_t)n);
        *length = (int32_t)n;
        break;
    }
    case ZQC_C_NULL:
        break;
    default: {   // the texts: VARCHAR, CLOB, CHAR and a REFCURSOR's name
        Py_ssize_t n = 0;
        const char* t = nullptr;
        if (has) {
            // n counts UTF-8 bytes, not characters, so a size of 3 does not hold two letters of
            // two bytes each. The bytes belong to the str and are copied into the area below.
            t = PyUnicode_AsUTF8AndSize(v, &n);
            if (t == nullptr) return -1;
        }
        Py_ssize_t area = size_at(cur, index);
        // Only an input grows beyond kTextArea by itself. An INOUT text of 70000 bytes without a
        // size on the cursor fails the next check; with a size of 70000 it fits.
        if (area < 0) area = in_only && n > kTextArea ? n : kTextArea;
        if (n > area || area >= INT32_MAX) return too_long(index, (int)(area < INT32_MAX ? area : INT32_MAX));
        // The extra zeroed byte keeps a terminator behind a text that fills the whole area.
        s->area.assign((size_t)area + 1, 0);
        size = (int)area + 1;
        if (n > 0) memcpy(s->area.data(), t, (size_t)n);
        *length = (int32_t)n;
        break;
    }
    }
    // The client receives pointers, to the area and to the caller's length. It writes both while
    // reading the reply, so both must outlive the execution.
    void* buf = s->area.empty() ? nullptr : s->area.data();
    const int st = ZQC_BindParamByPos(conn_of(cur), (int)index + 1, s->direction, bind_type, buf,
                                      size, length);
    if (st < 0) {
        raise_client_error(cur, st);
        return -1;
    }
    return 0;
}

// ---- read-back -------------------------------------------------------------

PyObject* text_str(const char* p, size_t n) { return PyUnicode_DecodeUTF8(p, (Py_ssize_t)n, nullptr); }

// Cuts at the first zero byte so that padding stays out of the message, and escapes undecodable
// bytes so that the ValueError is not displaced by a decoding error.
PyObject* not_a(const char* p, size_t n, const char* what, Py_ssize_t index) {
    PyObject* text = PyUnicode_DecodeUTF8(p, (Py_ssize_t)strnlen(p, n), "backslashreplace");
    if (text == nullptr) return nullptr;
    PyErr_Format(PyExc_ValueError, "parameter %zd: %R is not a %s", index + 1, text, what);
    Py_DECREF(text);
    return nullptr;
}

// Accepts the raw byte 1 or 0 as well as a letter or digit. Only this one byte counts: 't' is
// True, while '2' raises DataError naming byte 50.
PyObject* boolean_of(char c, Py_ssize_t index) {
    if (c == 1 || c == 'T' || c == 't' || c == '1') Py_RETURN_TRUE;
    if (c == 0 || c == 'F' || c == 'f' || c == '0') Py_RETURN_FALSE;
    PyErr_Format(DataError, "parameter %zd: byte %d is no BOOLEAN value", index + 1, (int)(unsigned char)c);
    return nullptr;
}

// Ends the text at a zero byte, which Python's float parser would refuse. The result is a Python
// float, so a NUMERIC with more digits than a double holds comes back rounded.
PyObject* float_of_text(const char* p, size_t n) {
    PyObject* text = text_str(p, strnlen(p, n));
    if (text == nullptr) return nullptr;
    PyObject* f = PyFloat_FromString(text);
    Py_DECREF(text);
    return f;
}

// The result has no time zone. As an example of the unit, 86400000000 is the start of the second
// day of 1970.
PyObject* datetime_of_us(int64_t us, Py_ssize_t index) {
    Dt64_Fields f;
    if (zq_datetime64_fields(us, DT64_MICROSECONDS, 1, &f) != DT64_FIELDS) {
        PyErr_Format(PyExc_ValueError, "parameter %zd: %lld microseconds since 1970 is outside the years 1 to 9999",
                     index + 1, (long long)us);
        return nullptr;
    }
    return zq_dt_api->DateTime_FromDateAndTime(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                               f.microsecond, Py_None, zq_dt_api->DateTimeType);
}

// A DATE, TIME or DATETIME value back as the object its kind makes.
PyObject* calendar_of(const Slot& s, const char* p, size_t n, Py_ssize_t index) {
    // A DATETIME the server sent in its own form: microseconds since 1970.
    if (s.type == ZQC_C_DATETIME && s.direction != 1 && n == 8) {
        int64_t us;
        memcpy(&us, p, 8);
        return datetime_of_us(us, index);
    }
    Text_Fields f;
    const char* what = s.type == ZQC_C_DATE ? "date" : s.type == ZQC_C_TIME ? "time" : "date-time";
    if (!zq_parse_date_time(p, n, &f)) return not_a(p, n, what, index);
    if (s.type == ZQC_C_DATE) {
        // The text's parts must match the type: a DATE refuses a time part, a TIME refuses a date
        // part, and a DATETIME needs at least a date.
        if (!f.has_date || f.has_time) return not_a(p, n, what, index);
        return zq_dt_api->Date_FromDate(f.year, f.month, f.day, zq_dt_api->DateType);
    }
    if (s.type == ZQC_C_TIME) {
        if (f.has_date) return not_a(p, n, what, index);
        return zq_dt_api->Time_FromTime(f.hour, f.minute, f.second, f.microsecond, Py_None,
                                        zq_dt_api->TimeType);
    }
    if (!f.has_date) return not_a(p, n, what, index);
    return zq_dt_api->DateTime_FromDateAndTime(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                               f.microsecond, Py_None, zq_dt_api->DateTimeType);
}

// The counterpart of put: the area must hold sizeof(T) bytes, which fixed_int and the float case
// ensure for the types read this way.
template <typename T>
T get(const Slot& s) {
    T v;
    memcpy(&v, s.area.data(), sizeof v);
    return v;
}

// The element of a parameter after the call. A length of 0 is None.
PyObject* read_back(const Slot& s, int32_t length, Py_ssize_t index) {
    if (length <= 0 || s.area.empty()) Py_RETURN_NONE;
    // The client writes at most the area and reports what it wrote.
    const size_t n = (size_t)length < s.area.size() ? (size_t)length : s.area.size();
    const char* p = s.area.data();
    switch (s.type) {
    case ZQC_C_BOOLEAN: return boolean_of(p[0], index);
    // The int8_t cast restores the sign whether or not char is signed: the byte 0xFF reads as -1.
    case ZQC_C_TINYINT: return PyLong_FromLong((int8_t)p[0]);
    case ZQC_C_SMALLINT: return PyLong_FromLong(get<int16_t>(s));
    case ZQC_C_INTEGER: return PyLong_FromLong(get<int32_t>(s));
    case ZQC_C_BIGINT: return PyLong_FromLongLong(get<int64_t>(s));
    case ZQC_C_FLOAT: return PyFloat_FromDouble(get<float>(s));
    case ZQC_C_DOUBLE: return PyFloat_FromDouble(get<double>(s));
    case ZQC_C_NUMERIC: return float_of_text(p, n);
    case ZQC_C_DATE: case ZQC_C_TIME: case ZQC_C_DATETIME: return calendar_of(s, p, n, index);
    case ZQC_C_BINARY: case ZQC_C_BINARY2: case ZQC_C_BLOB:
        return PyBytes_FromStringAndSize(p, (Py_ssize_t)n);
    default: return text_str(p, n);
    }
}

// callfunc's return value, which always comes as text: typed by the input
// type after the last parameter when the cursor has input types.
PyObject* return_value(cursorObject* cur, const Slot& s, int32_t length, Py_ssize_t n_params) {
    if (length <= 0) Py_RETURN_NONE;
    // The area has one byte more than the client was told, so a full reply stops before the final
    // zero. With a size of 10 the area has 11 bytes and at most 10 are used.
    const size_t n = (size_t)length < s.area.size() - 1 ? (size_t)length : s.area.size() - 1;
    const std::string text(s.area.data(), n);
    // The index is valid because call() has checked that input_type_count covers n + 1 entries.
    const int type = cur->input_types != nullptr ? cur->input_types[n_params] : ZQC_C_VARCHAR;
    switch (type) {
    case ZQC_C_BOOLEAN:
        if (text[0] == 'T') Py_RETURN_TRUE;
        if (text[0] == 'F') Py_RETURN_FALSE;
        return boolean_of(text[0], n_params);
    case ZQC_C_TINYINT: case ZQC_C_SMALLINT: case ZQC_C_INTEGER: case ZQC_C_BIGINT:
        // PyLong_FromString stops at a zero byte, so a text containing one is refused here instead
        // of losing its tail.
        if (strlen(text.c_str()) != text.size()) return not_a(text.data(), n, "number", n_params);
        return PyLong_FromString(text.c_str(), nullptr, 10);
    case ZQC_C_FLOAT: case ZQC_C_DOUBLE: case ZQC_C_NUMERIC:
        return float_of_text(text.data(), n);
    default:
        return text_str(text.data(), n);
    }
}

// A REFCURSOR value names a server cursor the call opened: its first batch
// becomes the cursor's result. An earlier one of the same call is closed
// first.
int open_refcursor(cursorObject* cur, const char* name, size_t n) {
    FreeResults(cur);
    // The cursor needs a copy of its own, because the name lies in a slot's area, which goes when
    // the call ends.
    char* copy = strndup(name, n);
    if (copy == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    cur->srv_cursor_name = copy;
    cur->state_flags |= CURSOR_SRV_OPEN;
    cur->rows_left = 0;
    cur->srv_last_batch = false;
    cur->rows_ended = false;
    return zq_srv_next_batch(cur);
}

// Drops the bound set on the way out, before the areas it points into go.
struct Set_Drop {
    cursorObject* cur;
    ~Set_Drop() { ZQC_Reset(conn_of(cur)); }
};

PyObject* call(PyObject* op, PyObject* args, PyObject* kwds, const Call_Kind& kind) {
    cursorObject* cur = as_cursor(op);
    if (zq_statement_opening(cur) < 0) return nullptr;
    PyObject* name = nullptr;
    PyObject* params = nullptr;
    PyObject* directions = nullptr;
    // Just the name is required. Parameters and directions may be left out or given as None, which
    // the code below treats alike.
    if (zq_kwds_given(kwds) || !PyArg_ParseTuple(args, "O|OO", &name, &params, &directions)) {
        PyErr_SetString(ProgrammingError, kind.mismatch);
        return nullptr;
    }
    Py_ssize_t name_len = 0;
    const char* name_text = PyUnicode_AsUTF8AndSize(name, &name_len);
    if (name_text == nullptr) return nullptr;
    // The name cannot be bound like a value and is appended to the command as it stands, so it
    // must pass this test before the text is built.
    if (!routine_name(name_text, name_len)) {
        PyErr_SetString(ProgrammingError, "The procedure name is not an identifier");
        return nullptr;
    }
    if (params == Py_None) params = nullptr;
    if (directions == Py_None) directions = nullptr;
    const Py_ssize_t n = params != nullptr ? PyObject_Length(params) : 0;
    if (n < 0) return nullptr;

    std::string text = "execute ";
    text.append(name_text, (size_t)name_len);
    if (kind.func) {
        // Printed before the parameter list is added, so the line shows just "execute" and the
        // name.
        printf("%s\n", text.c_str());
        zq_flush_printed();
    }
    if (params != nullptr) {
        text += '(';
        // Two parameters give "execute p(?,?);", an empty sequence gives "execute p()", and no
        // parameters at all give "execute p".
        for (Py_ssize_t i = 0; i < n; ++i) text += i + 1 < n ? "?," : "?);";
        if (n == 0) text += ')';
    }

    // Both vectors get their final size here, since the client keeps addresses into them once
    // binding starts. callfunc has one more slot for its return value.
    std::vector<Slot> slots((size_t)n + (kind.func ? 1 : 0));
    std::vector<int32_t> lengths((size_t)n + 1, 0);
    // Starts from an empty bound set, so parameters left on the connection by earlier work do not
    // join this command.
    ZQC_Reset(conn_of(cur));
    // Declared after slots and lengths on purpose: locals are destroyed in reverse order, so the
    // set is dropped while the memory it points to still exists.
    Set_Drop drop{cur};
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Looking up with an int object works for sequences and for mappings keyed 0 to n - 1
        // alike.
        PyObject* key = PyLong_FromSsize_t(i);
        if (key == nullptr) return nullptr;
        PyObject* value = PyObject_GetItem(params, key);
        // A value the lookup does not give is "empty".
        if (value == nullptr) PyErr_Clear();
        Slot& s = slots[(size_t)i];
        s.type = zq_default_parameter_type(cur, value, (int)(i < INT32_MAX ? i : INT32_MAX));
        // A negative type is a failure only with an exception set; otherwise bind_slot decides
        // through supported().
        if (s.type < 0 && PyErr_Occurred()) {
            Py_DECREF(key);
            Py_XDECREF(value);
            return nullptr;
        }
        if (directions != nullptr) {
            // Directions, when given, need an entry for each parameter: if the list is shorter,
            // the lookup's own exception ends the call.
            PyObject* d = PyObject_GetItem(directions, key);
            const long dv = d != nullptr ? PyLong_AsLong(d) : -1;
            Py_XDECREF(d);
            if (dv == -1 && PyErr_Occurred()) {
                Py_DECREF(key);
                Py_XDECREF(value);
                return nullptr;
            }
            // Out of range for the client, which refuses it.
            s.direction = dv < INT32_MIN || dv > INT32_MAX ? 0 : (int)dv;
        }
        Py_DECREF(key);
        // The types of values the client writes back cannot be left to the value passed in, which
        // may be None, so the cursor's input types are required.
        if ((s.direction == 2 || s.direction == 3) && cur->input_types == nullptr) {
            Py_XDECREF(value);
            PyErr_SetString(ProgrammingError, "Please set the parameter data type first");
            return nullptr;
        }
        const int st = bind_slot(cur, &s, value, i, &lengths[(size_t)i], kind);
        Py_XDECREF(value);
        if (st < 0) return nullptr;
    }
    if (kind.func) {
        // The return value's type is known before anything is sent.
        if (cur->input_types != nullptr && cur->input_type_count < n + 1) {
            PyErr_SetString(ProgrammingError, "The parameter is out of range");
            return nullptr;
        }
        Slot& ret = slots[(size_t)n];
        const int32_t given = size_at(cur, n);
        const int32_t area = given > 0 && given < INT32_MAX ? given : kTextArea;
        ret.area.assign((size_t)area + 1, 0);
        // The return value takes the position after the last parameter, with direction 6, and has
        // no "?" in the command text. It is bound as text; return_value converts it.
        const int st = ZQC_BindParamByPos(conn_of(cur), (int)n + 1, 6, ZQC_C_VARCHAR,
                                          ret.area.data(), area, &lengths[(size_t)n]);
        if (st < 0) return raise_client_error(cur, st);
    }
    const int status = ZQC_Execute_procesure(&cur->conn_handle, text.c_str(), nullptr);
    zq_flush_printed();
    // Done before the results are read, because open_refcursor below works on the same connection
    // and must not meet this call's parameters. Set_Drop resets again on the way out.
    ZQC_Reset(conn_of(cur));
    if (status < 0) return raise_client_error(cur, status);

    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Slot& s = slots[(size_t)i];
        const int32_t len = lengths[(size_t)i];
        PyObject* e = read_back(s, len, i);
        if (e != nullptr && s.type == ZQC_C_REFCURSOR && len > 0) {
            const size_t k = (size_t)len < s.area.size() ? (size_t)len : s.area.size();
            // Clearing e sends a failed fetch through the same error exit as a failed read_back.
            if (open_refcursor(cur, s.area.data(), k) < 0) Py_CLEAR(e);
        }
        if (e == nullptr || PyList_Append(list, e) < 0) {
            Py_XDECREF(e);
            Py_DECREF(list);
            return nullptr;
        }
        // The list holds its own reference to the element, so this one is released.
        Py_DECREF(e);
    }
    if (kind.func) {
        // The return value is the last element, after all the parameters.
        PyObject* e = return_value(cur, slots[(size_t)n], lengths[(size_t)n], n);
        if (e == nullptr || PyList_Append(list, e) < 0) {
            Py_XDECREF(e);
            Py_DECREF(list);
            return nullptr;
        }
        Py_DECREF(e);
    }
    return list;
}

}  // namespace

PyObject* pyzq_curs_callproc(PyObject* op, PyObject* args, PyObject* kwds) {
    return call(op, args, kwds, kProcedure);
}

PyObject* pyzq_curs_callfunc(PyObject* op, PyObject* args, PyObject* kwds) {
    return call(op, args, kwds, kFunction);
}
