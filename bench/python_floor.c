/* The floor of the Python fetch benchmark: builds the rows the module
 * builds for `select * from synth(rows, 10)` (INTEGER, BIGINT, DOUBLE,
 * VARCHAR(20), DATETIME, twice) from C values that are already decoded,
 * the datetime's calendar fields included, with the same interpreter calls
 * the row builder makes. What is left is the cost of the Python objects.
 *
 *   _zqfloor.fetchall(rows) -> list of tuples
 *   _zqfloor.row()          -> one tuple
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <datetime.h>

#define COLUMNS 10

static const char kText[] = "abcdefghijklmnopqrst";

/* The values of synth's one row: column i holds 100 + i (integers),
 * 1234.5 + i (doubles), the text, and 1234567890123 + i ms (2009-02-13
 * 23:31:30.123 + i ms). */
static PyObject* make_row(void) {
    PyObject* t = PyTuple_New(COLUMNS);
    if (t == NULL) return NULL;
    for (int i = 0; i < COLUMNS; ++i) {
        PyObject* v;
        switch (i % 5) {
        case 0: v = PyLong_FromLong(100 + i); break;
        case 1: v = PyLong_FromLongLong(100 + i); break;
        case 2: v = PyFloat_FromDouble(1234.5 + i); break;
        case 3: v = PyUnicode_DecodeUTF8(kText, 20, "backslashreplace"); break;
        default:
            v = PyDateTimeAPI->DateTime_FromDateAndTime(2009, 2, 13, 23, 31, 30, (123 + i) * 1000,
                                                        Py_None, PyDateTimeAPI->DateTimeType);
            break;
        }
        if (v == NULL) {
            Py_DECREF(t);
            return NULL;
        }
        PyTuple_SET_ITEM(t, i, v);
    }
    return t;
}

static PyObject* floor_fetchall(PyObject* self, PyObject* args) {
    Py_ssize_t rows;
    (void)self;
    if (!PyArg_ParseTuple(args, "n", &rows)) return NULL;
    PyObject* list = PyList_New(0);
    if (list == NULL) return NULL;
    for (Py_ssize_t r = 0; r < rows; ++r) {
        PyObject* t = make_row();
        if (t == NULL || PyList_Append(list, t) < 0) {
            Py_XDECREF(t);
            Py_DECREF(list);
            return NULL;
        }
        Py_DECREF(t);
    }
    return list;
}

static PyObject* floor_row(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
    return make_row();
}

static PyMethodDef floor_methods[] = {
    {"fetchall", floor_fetchall, METH_VARARGS, NULL},
    {"row", floor_row, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef floor_module = {
    PyModuleDef_HEAD_INIT, "_zqfloor", NULL, -1, floor_methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__zqfloor(void) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == NULL) return NULL;
    return PyModule_Create(&floor_module);
}
