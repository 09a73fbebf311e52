// Running statements on a cursor: execute and executemany.
#ifndef PYZQ_EXECUTE_H
#define PYZQ_EXECUTE_H

#include "module.h"

struct cursorObject;

// The refusal of a procedure-call text where it cannot run.
extern const char kMultiResultText[];

PyObject* pyzq_curs_execute(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* pyzq_curs_executemany(PyObject* self, PyObject* args, PyObject* kwds);

// One row of executemany: pair is (SQL text, row). 0, or -1 with an
// exception set.
int pyzq_curs_executemany_2D(cursorObject* cur, PyObject* pair);

// A statement text as UTF-8: a str without a NUL inside (the library would
// end the statement there). NULL with an exception set.
const char* zq_statement_text(PyObject* sql);

#endif
