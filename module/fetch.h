// Cursor methods that read the attached result: the fetches, nextset and
// the column metadata.
#ifndef PYZQ_FETCH_H
#define PYZQ_FETCH_H

#include "module.h"

// Gives the interpreter's method table its entry points for reading a cursor's result. The
// parameters of each function decide its table flags: one with kwds needs METH_VARARGS |
// METH_KEYWORDS, since without the second flag no third argument is passed. A table entry made
// through as_cfunc loses the function's type, so the compiler cannot catch flags that do not fit.
PyObject* pyzq_curs_fetchone(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_fetchonedict(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_fetchmany(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* pyzq_curs_fetchmanydict(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* pyzq_curs_fetchall(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_fetchall_dict(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_nextset(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_getResultcolname(PyObject* self, PyObject* args);
PyObject* pyzq_curs_getResultcolseq(PyObject* self, PyObject* args);
PyObject* pyzq_curs_getResultcolsize(PyObject* self, PyObject* args);
PyObject* pyzq_curs_getResultcolscale(PyObject* self, PyObject* args);
PyObject* pyzq_curs_getResultcolisnull(PyObject* self, PyObject* args);
PyObject* pyzq_curs_getResultcoldefault(PyObject* self, PyObject* args);
PyObject* pyzq_curs_getResulttable(PyObject* self, PyObject* unused);
PyObject* pyzq_curs_getresultrowid(PyObject* self, PyObject* unused);

#endif
