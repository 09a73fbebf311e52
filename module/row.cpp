// Column descriptions and rows. Every value comes from one ZQC_GetData
// call, in the column's own client type where there is a binary form, and
// goes straight into its Python object.
#include "row.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "cursor.h"
#include "time_format.h"

namespace {

// Text areas for columns without a usable length, and the largest first
// area a declared length may ask for: a longer value grows the area.
const int32_t kUnlimitedText = 196609;
const int32_t kFirstAreaMax = 1 << 20;
// Text forms of numbers, dates and intervals: the library's work area.
const int32_t kShortText = 64;

const char* type_name(int c_type) {
    switch (c_type) {
    case 0: return "NULL";
    case 1: return "BOOLEAN";
    case 2: return "VARCHAR";
    case 3: return "TINYINT";
    case 4: return "SMALLINT";
    case 5: return "INTEGER";
    case 6: return "BIGINT";
    case 7: return "FLOAT";
    case 8: return "DOUBLE";
    case 9: return "NUMERIC";
    case 10: return "DATE";
    case 11: case 12: return "TIME";
    case 13: case 14: case 23: return "DATETIME";
    case 15: case 18: return "BINARY";
    case 28: return "INTERVAL YEAR TO MONTH";
    case 31: return "INTERVAL DAY TO SECOND";
    case 40: case 41: return "CLOB";
    case 42: return "BLOB";
    case 58: return "RefCursor";
    case 62: case 63: return "CHAR";
    default: return "";
    }
}

void size_and_scale(int c_type, int mod, long* size, long* scale) {
    *scale = 0;
    switch (c_type) {
    case 0: *size = 0; break;
    case 1: case 3: *size = 1; break;
    case 2: *size = mod == -1 ? 65535 : mod; break;
    case 4: *size = 2; break;
    case 5: case 7: case 28: *size = 4; break;
    case 6: case 8: case 31: *size = 8; break;
    case 9:
        // Precision in the upper half, scale in the lower 16 bits; a
        // NUMERIC without precision (-1) shows -1 for both.
        *size = mod >> 16;
        *scale = mod < 0 ? -1 : (mod & 0xFFFF);
        break;
    case 10: *size = 3; break;
    default: *size = mod; break;
    }
}

// The identifying name of column k, whole, into a buffer of the caller's
// (or a new one when it does not fit): its length, or -1 (out of range).
int column_name(cursorObject* cur, int k, char* small, int small_size, char** out) {
    int len = 0;
    *out = small;
    int st = ZQC_getResultcolname2(result_of(cur), k, small, small_size, &len);
    if (st == ZQC_OK) return len;
    if (st != ZQC_TRUNCATED) return -1;
    char* big = static_cast<char*>(malloc((size_t)len + 1));
    if (big == nullptr) {
        PyErr_NoMemory();
        return -2;
    }
    int len2 = 0;
    st = ZQC_getResultcolname2(result_of(cur), k, big, len + 1, &len2);
    if (st != ZQC_OK) {
        free(big);
        return -1;
    }
    *out = big;
    return len2;
}

// The name made a key: the whole identifying name, strictly decoded.
PyObject* name_object(cursorObject* cur, int k, bool shortened) {
    char small[256];
    char* name;
    int len = column_name(cur, k, small, (int)sizeof small, &name);
    if (len == -2) return nullptr;
    if (len < 0) {
        name = small;
        small[0] = '\0';
        len = 0;
    }
    const char* start = name;
    if (shortened) {
        // The description shows the part after the first '%', else after
        // the first '.'.
        const char* pct = static_cast<const char*>(memchr(name, '%', (size_t)len));
        const char* dot = static_cast<const char*>(memchr(name, '.', (size_t)len));
        if (pct != nullptr) start = pct + 1;
        else if (dot != nullptr) start = dot + 1;
    }
    PyObject* s = PyUnicode_DecodeUTF8(start, (Py_ssize_t)(len - (start - name)), nullptr);
    if (name != small) free(name);
    return s;
}

int32_t first_text_area(int32_t mod) {
    if (mod <= 0 || mod > (kFirstAreaMax - 1) / 6) return mod == -1 ? kUnlimitedText : kFirstAreaMax;
    return 6 * mod + 1;
}

Value_Form form_of(int c_type) {
    switch (c_type) {
    case ZQC_C_BOOLEAN: return FORM_BOOLEAN;
    case ZQC_C_TINYINT: return FORM_TINYINT;
    case ZQC_C_SMALLINT: return FORM_SMALLINT;
    case ZQC_C_INTEGER: return FORM_INTEGER;
    case ZQC_C_BIGINT: return FORM_BIGINT;
    case ZQC_C_FLOAT: return FORM_FLOAT;
    case ZQC_C_DOUBLE: return FORM_DOUBLE;
    case ZQC_C_DATETIME: return FORM_DATETIME;
    case ZQC_C_INTERVAL_YM: return FORM_INTERVAL_YM;
    case ZQC_C_INTERVAL_DS: return FORM_INTERVAL_DS;
    case ZQC_C_VARCHAR: return FORM_VARCHAR;
    default: return FORM_BY_CALL;
    }
}

int plan_columns(cursorObject* cur, int n) {
    Row_Plan* p = &cur->plan;
    if (p->valid && p->count == n) return 0;
    zq_plan_release(p);
    if (n > 0) {
        p->cols = static_cast<Column_Plan*>(PyMem_Calloc((size_t)n, sizeof(Column_Plan)));
        p->values = static_cast<ZQC_Row_Value*>(PyMem_Calloc((size_t)n, sizeof(ZQC_Row_Value)));
        if (p->cols == nullptr || p->values == nullptr) {
            zq_plan_release(p);
            PyErr_NoMemory();
            return -1;
        }
    }
    for (int k = 1; k <= n; ++k) {
        Column_Plan* col = &p->cols[k - 1];
        int32_t modifier = -1;
        col->c_type = -1;
        ZQC_getResultcolType(result_of(cur), k, &col->c_type);
        ZQC_getResultcolmodi(result_of(cur), k, &modifier);
        col->text_size = first_text_area(modifier);
        col->form = form_of(col->c_type);
    }
    p->count = n;
    p->valid = true;
    return 0;
}

// A text value of column k in the cursor's area, read whole: a cut answer
// tells how much did not fit, and the area grows to take it all. Returns
// the status; *len the value's length, *text the area.
int get_text(cursorObject* cur, int k, int kind, int32_t first, int* len, char** text) {
    size_t size = (size_t)first;
    for (;;) {
        char* area = zq_curs_scratch(cur, size);
        if (area == nullptr) return -1000;
        *len = 0;
        int st = ZQC_GetData(result_of(cur), k, kind, area, (int)size, len);
        *text = area;
        if (st != ZQC_TRUNCATED || *len < 1) return st;
        const size_t want = (size_t)*len + size + 1;
        if (want > (size_t)INT32_MAX) return st;
        size = want;
    }
}

PyObject* text_to_str(const char* p, int n, bool up_to_nul) {
    if (up_to_nul) n = (int)strnlen(p, (size_t)n);
    return PyUnicode_DecodeUTF8(p, n, nullptr);
}

PyObject* interval_ym(int64_t m) {
    char buf[64];
    uint64_t a = m < 0 ? (uint64_t)0 - (uint64_t)m : (uint64_t)m;
    snprintf(buf, sizeof buf, m < 0 ? "-%llu-%02llu" : "%llu-%02llu",
             (unsigned long long)(a / 12), (unsigned long long)(a % 12));
    return PyUnicode_FromString(buf);
}

PyObject* interval_ds(int64_t u) {
    char buf[96];
    uint64_t a = u < 0 ? (uint64_t)0 - (uint64_t)u : (uint64_t)u;
    int32_t h = (int32_t)(a / 3600000000ULL);
    snprintf(buf, sizeof buf, u < 0 ? "-%07d %02d:%02d:%02d.%06d" : "%07d %02d:%02d:%02d.%06d",
             h / 24, h % 24, (int)((a / 60000000ULL) % 60), (int)((a % 60000000ULL) / 1000000),
             (int)(a % 1000000));
    return PyUnicode_FromString(buf);
}

// 0001-01-01 00:00:00.000 and 9999-12-31 23:59:59.999 in milliseconds.
const int64_t kFirstMs = -62135596800000LL;
const int64_t kLastMs = 253402300799999LL;

// The calendar fields of the last day converted: values of one column
// mostly fall on few days, and the day's fields are the costly part.
struct Day_Cache {
    int64_t start = INT64_MIN;   // the day's first millisecond (none yet)
    time_fields fields{};
};

PyObject* datetime_of(int64_t ms) {
    if (ms < kFirstMs || ms > kLastMs) {
        time_fields f;
        time_format(ms, &f);
        PyErr_Format(PyExc_ValueError, "year %d is out of range", (int)f.year);
        return nullptr;
    }
    static Day_Cache cache;    // under the interpreter lock
    int32_t t;
    if (cache.start != INT64_MIN && ms >= cache.start && ms - cache.start < 86400000) {
        t = (int32_t)(ms - cache.start);
    } else {
        t = time_format(ms, &cache.fields);
        cache.start = ms - t;
    }
    const time_fields& f = cache.fields;
    const int32_t s = t / 1000;
    return zq_dt_api->DateTime_FromDateAndTime(f.year, f.month, f.day, s / 3600, s % 3600 / 60,
                                               s % 60, (t - s * 1000) * 1000, Py_None,
                                               zq_dt_api->DateTimeType);
}

// A LOB value: the whole of it in a LOB buffer, copied once into the
// Python object. A failed fetch of a descriptor is raised, never None.
PyObject* lob_value(cursorObject* cur, int k, int kind, bool as_text) {
    ZelqaLob_* lob = nullptr;
    if (ZQC_Create_Lob(&lob) != ZQC_OK) return PyErr_NoMemory();
    int len = 0;
    int st = ZQC_GetData(result_of(cur), k, kind, &lob, 8, &len);
    PyObject* v = nullptr;
    if (st == ZQC_NET_ERR || st == ZQC_BAD_HANDLE || st == ZQC_NO_MEMORY) {
        raise_client_error(cur, st);
    } else if (len < 1) {
        Py_INCREF(Py_None);
        v = Py_None;
    } else if (!as_text) {
        v = PyBytes_FromStringAndSize(nullptr, len);
        if (v != nullptr) {
            int got = ZQC_Get_Lob_data(&lob, PyBytes_AS_STRING(v), len);
            if (got < len) _PyBytes_Resize(&v, got > 0 ? got : 0);
        }
    } else {
        char* area = static_cast<char*>(malloc((size_t)len + 1));
        if (area == nullptr) {
            PyErr_NoMemory();
        } else {
            int got = ZQC_Get_Lob_data(&lob, area, len);
            v = text_to_str(area, got > 0 ? got : 0, true);
            free(area);
        }
    }
    ZQC_Distroy_Lob(&lob);
    return v;
}

enum Row_Kind { TUPLE_ROW, DICT_ROW };

PyObject* none(void) {
    Py_INCREF(Py_None);
    return Py_None;
}

// A VARCHAR value of n > 0 bytes: a dict row's is strictly decoded up to
// its first NUL; a tuple row's keeps undecodable bytes as escapes.
inline PyObject* varchar_value(const char* p, int n, Row_Kind row_kind) {
    if (row_kind == DICT_ROW) return text_to_str(p, n, true);
    if (p[0] == '\0') return PyUnicode_FromStringAndSize("", 0);
    return PyUnicode_DecodeUTF8(p, n, "backslashreplace");
}

// A fixed-width value: the library writes its whole width into the size
// given; a reported length below 1 is NULL.
template <typename T, typename Make>
PyObject* number(void** h, int k, int kind, Make make) {
    T v{};
    int len = 0;
    ZQC_GetData(h, k, kind, &v, (int)sizeof v, &len);
    return len < 1 ? none() : make(v);
}

PyObject* column_value(cursorObject* cur, int k, const Column_Plan* col, int datetype,
                       Row_Kind row_kind) {
    void** h = result_of(cur);
    int len = 0;
    switch (col->c_type) {
    case ZQC_C_BOOLEAN: {
        int32_t v = 0;
        ZQC_GetData(h, k, ZQC_C_BOOLEAN, &v, (int)sizeof v, &len);
        if (len < 1) return none();
        return PyBool_FromLong((v & 0xFF) == 'T');
    }
    case ZQC_C_TINYINT:
        return number<signed char>(h, k, ZQC_C_TINYINT, [](signed char v) { return PyLong_FromLong(v); });
    case ZQC_C_SMALLINT:
        return number<int16_t>(h, k, ZQC_C_SMALLINT, [](int16_t v) { return PyLong_FromLong(v); });
    case ZQC_C_INTEGER:
        return number<int32_t>(h, k, ZQC_C_INTEGER, [](int32_t v) { return PyLong_FromLong(v); });
    case ZQC_C_BIGINT:
        return number<int64_t>(h, k, ZQC_C_BIGINT, [](int64_t v) { return PyLong_FromLongLong(v); });
    case ZQC_C_FLOAT:
        return number<float>(h, k, ZQC_C_FLOAT, [](float v) { return PyFloat_FromDouble(v); });
    case ZQC_C_DOUBLE:
        return number<double>(h, k, ZQC_C_DOUBLE, [](double v) { return PyFloat_FromDouble(v); });
    case ZQC_C_NUMERIC: {
        char* text;
        int st = get_text(cur, k, ZQC_C_NUMERIC, kShortText, &len, &text);
        if (st == -1000) return nullptr;
        if (len < 1) return none();
        // The longest number at the start, blanks skipped, 0.0 when none;
        // whatever the process's locale.
        const char* p = text;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        char* end = nullptr;
        double x = PyOS_string_to_double(p, &end, nullptr);
        if (x == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            x = 0.0;
        }
        return PyFloat_FromDouble(x);
    }
    case ZQC_C_DATE:
    case ZQC_C_TIME: {
        char text[kShortText] = {0};
        ZQC_GetData(h, k, col->c_type, text, kShortText, &len);
        return len < 1 ? none() : text_to_str(text, len, true);
    }
    case ZQC_C_DATETIME: {
        if (datetype == 1) {
            int64_t ms = 0;
            ZQC_GetData(h, k, ZQC_C_DATETIME_MS, &ms, 8, &len);
            return len != 8 ? none() : datetime_of(ms);
        }
        char text[kShortText] = {0};
        ZQC_GetData(h, k, ZQC_C_DATETIME, text, kShortText, &len);
        return len < 1 ? none() : text_to_str(text, len, true);
    }
    case ZQC_C_BINARY:
    case ZQC_C_BLOB:
        return lob_value(cur, k, ZQC_C_BLOB, false);
    case ZQC_C_CLOB2:
    case 43:
    case 44:
        return lob_value(cur, k, col->c_type, true);
    case ZQC_C_INTERVAL_YM: {
        int64_t v = 0;
        ZQC_GetData(h, k, ZQC_C_INTERVAL_YM, &v, 8, &len);
        if (len < 1) return none();
        int32_t v32;
        memcpy(&v32, &v, sizeof v32);
        return interval_ym(len == 8 ? v : (int64_t)v32);
    }
    case ZQC_C_INTERVAL_DS: {
        int64_t v = 0;
        ZQC_GetData(h, k, ZQC_C_INTERVAL_DS, &v, 8, &len);
        return len < 1 ? none() : interval_ds(v);
    }
    case ZQC_C_VARCHAR: {
        char* text;
        int st = get_text(cur, k, ZQC_C_VARCHAR, col->text_size, &len, &text);
        if (st == -1000) return nullptr;
        return len < 1 ? none() : varchar_value(text, len, row_kind);
    }
    case 69: {
        char* text;
        int st = get_text(cur, k, ZQC_C_VARCHAR, col->text_size, &len, &text);
        if (st == -1000) return nullptr;
        return len < 1 ? none() : text_to_str(text, len, true);
    }
    default: {
        // Types without a request of their own: their text where the wire
        // type has one, their bytes where it has none.
        char* text;
        int st = get_text(cur, k, ZQC_C_VARCHAR, kShortText, &len, &text);
        if (st == -1000) return nullptr;
        const bool raw = (col->c_type >= 45 && col->c_type <= 57) || col->c_type >= 10000;
        if (st == ZQC_NULL_VALUE || len < 1) return raw ? none() : PyUnicode_FromString("");
        if (raw) return PyBytes_FromStringAndSize(text, len);
        return text_to_str(text, len, true);
    }
    }
}

template <typename T>
inline T load(const char* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The value from the bytes the row holds (ZQC_GetRowValues), made as the
// per-value path makes it. False when the form leaves it to that path
// (the texts of date mode "char", a value without its full width).
// Inlined into the row loop: it runs for nearly every value.
inline __attribute__((always_inline)) bool value_from_row(const Column_Plan* col,
                                                          const ZQC_Row_Value& v, int datetype,
                                                          Row_Kind row_kind, PyObject** out) {
    const char* p = v.data;
    const int32_t n = v.length;
    if (col->form == FORM_DATETIME && datetype != 1) return false;
    if (p == nullptr || n < 1) {
        *out = none();
        return true;
    }
    switch (col->form) {
    case FORM_BOOLEAN: *out = PyBool_FromLong(p[0] == 'T'); return true;
    case FORM_TINYINT: *out = PyLong_FromLong((signed char)p[0]); return true;
    case FORM_SMALLINT:
        if (n < 2) return false;
        *out = PyLong_FromLong(load<int16_t>(p));
        return true;
    case FORM_INTEGER:
        if (n < 4) return false;
        *out = PyLong_FromLong(load<int32_t>(p));
        return true;
    case FORM_BIGINT:
        if (n < 8) return false;
        *out = PyLong_FromLongLong(load<int64_t>(p));
        return true;
    case FORM_FLOAT:
        if (n < 4) return false;
        *out = PyFloat_FromDouble(load<float>(p));
        return true;
    case FORM_DOUBLE:
        if (n < 8) return false;
        *out = PyFloat_FromDouble(load<double>(p));
        return true;
    case FORM_DATETIME:
        if (n != 8) return false;
        *out = datetime_of(load<int64_t>(p));
        return true;
    case FORM_INTERVAL_YM:
        if (n != 4) return false;
        *out = interval_ym(load<int32_t>(p));
        return true;
    case FORM_INTERVAL_DS:
        if (n < 8) return false;
        *out = interval_ds(load<int64_t>(p));
        return true;
    case FORM_VARCHAR:
        *out = varchar_value(p, n, row_kind);
        return true;
    default:
        return false;
    }
}

template <Row_Kind K>
PyObject* build_row(cursorObject* cur) {
    int n = 0;
    ZQC_getResultColumnsnum(result_of(cur), &n);
    PyObject* row = K == TUPLE_ROW ? PyTuple_New(n) : PyDict_New();
    if (row == nullptr) return nullptr;
    if (zq_dt_api == nullptr) {
        PyErr_SetString(PyExc_ImportError, "datetime initialization failed");
        Py_DECREF(row);
        return nullptr;
    }
    if (plan_columns(cur, n) < 0) {
        Py_DECREF(row);
        return nullptr;
    }
    const connectionObject* conn = reinterpret_cast<const connectionObject*>(cur->conn_object);
    const int datetype = conn != nullptr ? conn->datetype : 0;
    // The whole row in one call; without it every value goes by its own.
    const ZQC_Row_Value* values = cur->plan.values;
    const bool whole = n > 0 && ZQC_GetRowValues(result_of(cur), cur->plan.values, n) == n;
    for (int k = 1; k <= n; ++k) {
        Column_Plan* col = &cur->plan.cols[k - 1];
        if (K == DICT_ROW && col->key == nullptr) {
            col->key = name_object(cur, k, false);
            if (col->key == nullptr) {
                Py_DECREF(row);
                return nullptr;
            }
        }
        PyObject* v;
        if (!whole || col->form == FORM_BY_CALL ||
            !value_from_row(col, values[k - 1], datetype, K, &v))
            v = column_value(cur, k, col, datetype, K);
        if (v == nullptr) {
            Py_DECREF(row);
            return nullptr;
        }
        if (K == TUPLE_ROW) {
            PyTuple_SET_ITEM(row, k - 1, v);
        } else {
            int st = PyDict_SetItem(row, col->key, v);
            Py_DECREF(v);
            if (st < 0) {
                Py_DECREF(row);
                return nullptr;
            }
        }
    }
    return row;
}

}  // namespace

void zq_plan_forget(Row_Plan* plan) { plan->valid = false; }

void zq_plan_release(Row_Plan* plan) {
    if (plan->cols != nullptr) {
        for (int32_t i = 0; i < plan->count; ++i) Py_XDECREF(plan->cols[i].key);
        PyMem_Free(plan->cols);
    }
    PyMem_Free(plan->values);
    plan->values = nullptr;
    plan->cols = nullptr;
    plan->count = 0;
    plan->valid = false;
}

int zq_curs_description(cursorObject* cur) {
    if (!zq_curs_conn_alive(cur)) {
        PyErr_SetString(OperationalError, "The cursor object does not exist");
        return -1;
    }
    int n = 0;
    ZQC_getResultColumnsnum(result_of(cur), &n);
    if (n < 1) return 0;
    PyObject* list = PyList_New(n);
    if (list == nullptr) return -1;
    for (int k = 1; k <= n; ++k) {
        PyObject* name = name_object(cur, k, true);
        if (name == nullptr) {
            Py_DECREF(list);
            return -1;
        }
        int c_type = -1, mod = -1;
        ZQC_getResultcolType(result_of(cur), k, &c_type);
        ZQC_getResultcolmodi(result_of(cur), k, &mod);
        long size, scale;
        size_and_scale(c_type, mod, &size, &scale);
        PyObject* entry = Py_BuildValue("(NsOOllO)", name, type_name(c_type), Py_None, Py_None,
                                        size, scale, Py_None);
        if (entry == nullptr) {
            Py_DECREF(list);
            return -1;
        }
        PyList_SET_ITEM(list, k - 1, entry);
    }
    // Swapped in whole: Python never sees a part-made list.
    Py_XSETREF(cur->description, list);
    return 0;
}

int zq_column_name(cursorObject* cur, int k, PyObject** out) {
    char small[256];
    char* name;
    int len = column_name(cur, k, small, (int)sizeof small, &name);
    if (len == -2) return -2;
    if (len < 0) return -1;
    *out = PyUnicode_DecodeUTF8(name, len, nullptr);
    if (name != small) free(name);
    return *out != nullptr ? 0 : -2;
}

PyObject* _pyzq_curs_buildrow(cursorObject* cur) { return build_row<TUPLE_ROW>(cur); }

PyObject* _pyzq_curs_buildrow_dict(cursorObject* cur) { return build_row<DICT_ROW>(cur); }
