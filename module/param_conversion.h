// Parameter conversion: one Python value into one input parameter of the
// connection's parameter set, the client type a procedure call gives a
// value, and the cursor's input types and sizes.
#ifndef PYZQ_PARAM_CONVERSION_H
#define PYZQ_PARAM_CONVERSION_H

#include <stdint.h>

#include "module.h"
#include "zqc.h"

struct cursorObject;

// Binds value as input parameter `position` (by `name` when it is not
// NULL; the position still picks the entry of sizes). The client's status
// (negative when it refused the bind, no exception set), or -1 with an
// exception set when the value cannot be converted ("Unsupported parameter
// data type" for a value of no supported kind).
int PyBindParam(PyObject* value, Conn_Attrs* conn_handle, int position, const char* name,
                const int32_t* sizes, int32_t size_count);

// The client type a procedure call binds value with as parameter `index`
// (from 0): the cursor's input type when it has a list, else by the
// value's kind. value NULL stands for a failed lookup. -1 with
// ProgrammingError set.
int zq_default_parameter_type(cursorObject* cur, PyObject* value, int index);

// Raises DataError "BANDING PARAM ERROR\r\n" for a failed PyBindParam, its
// cause the conversion's exception or, when the client refused the bind,
// OperationalError with the client's text. Always NULL.
PyObject* zq_raise_bind_failure(cursorObject* cur, int status);

// The number of decimals of v's "%.16f" text once its trailing zeros are
// gone.
extern "C" __attribute__((visibility("default"))) int get_decimal_precision(double v);

PyObject* pyzq_curs_setinputtype(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* pyzq_curs_setinputsizes(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* pyzq_curs_cleartype(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_clearsize(PyObject* self, PyObject* unused);

#endif
