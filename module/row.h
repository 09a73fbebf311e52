// Column descriptions and rows: the attached result turned into Python
// values through the client library's value calls.
#ifndef PYZQ_ROW_H
#define PYZQ_ROW_H

#include <stddef.h>
#include <stdint.h>

#include "module.h"
#include "zqc_value.h"

struct cursorObject;

// How a column's values become Python objects: straight from the bytes
// the row holds (the binary and VARCHAR forms), or through ZQC_GetData
// (texts the library makes, LOBs, and every other type).
enum Value_Form : int32_t {
    FORM_BY_CALL,
    FORM_BOOLEAN,
    FORM_TINYINT,
    FORM_SMALLINT,
    FORM_INTEGER,
    FORM_BIGINT,
    FORM_FLOAT,
    FORM_DOUBLE,
    FORM_DATETIME,       // a datetime in date mode, its text otherwise
    FORM_INTERVAL_YM,
    FORM_INTERVAL_DS,
    FORM_VARCHAR
};

// What a row builder knows of one column of the attached result, taken
// once per result instead of once per value.
struct Column_Plan {
    int32_t c_type;
    int32_t text_size;   // first area for a text value (clamped from the modifier)
    Value_Form form;
    PyObject* key;       // the dict key, made when a dict row first needs it
};

struct Row_Plan {
    Column_Plan* cols;
    ZQC_Row_Value* values;   // the current row's values, one per column
    int32_t count;
    bool valid;
};

// Marks the plan stale: the next row reads the columns again.
void zq_plan_forget(Row_Plan* plan);
// Frees the plan and its keys.
void zq_plan_release(Row_Plan* plan);

// Replaces the cursor's description with one 7-tuple per column of the
// attached result, built whole before it is swapped in; a result without
// columns leaves it as it is. 0, or -1 with an exception set (the
// connection is gone: OperationalError "The cursor object does not exist";
// a name that is not UTF-8; no memory).
int zq_curs_description(cursorObject* cur);

// Column k's identifying name, whole, as a new str in *out: 0; -1 when k
// is out of range (nothing set); -2 with an exception set.
int zq_column_name(cursorObject* cur, int k, PyObject** out);

// The current row as a new tuple or dict, or NULL with an exception set.
PyObject* _pyzq_curs_buildrow(cursorObject* cur);
PyObject* _pyzq_curs_buildrow_dict(cursorObject* cur);

#endif
