// executebatch: one statement for many rows in one exchange, the values
// handed column by column.
#ifndef PYZQ_EXECUTEBATCH_H
#define PYZQ_EXECUTEBATCH_H

#include "module.h"

PyObject* pyzq_curs_executebatch(PyObject* self, PyObject* args, PyObject* kwds);

#endif
