// Running statements on a cursor: execute (executemany joins it here).
#ifndef PYZQ_EXECUTE_H
#define PYZQ_EXECUTE_H

#include "module.h"

PyObject* pyzq_curs_execute(PyObject* self, PyObject* args, PyObject* kwds);

#endif
