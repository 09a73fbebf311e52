// Procedure and function calls: callproc and callfunc.
#ifndef PYZQ_PROCEDURE_H
#define PYZQ_PROCEDURE_H

#include "module.h"

PyObject* pyzq_curs_callproc(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* pyzq_curs_callfunc(PyObject* self, PyObject* args, PyObject* kwds);

#endif
