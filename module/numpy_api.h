// numpy's array interface, one table for the whole module: the file that
// defines ZQ_NUMPY_API_OWNER holds it, every other file that includes this
// header uses it. Nothing is loaded until zq_numpy_import runs, so the
// module imports and binds every built-in kind without numpy.
#ifndef PYZQ_NUMPY_API_H
#define PYZQ_NUMPY_API_H

#include "module.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL zq_PyArray_API
#ifndef ZQ_NUMPY_API_OWNER
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

// Loads the table when it is not loaded yet: 0; or -1 after the import's
// error has been printed on standard error, with ImportError "numpy.core.
// multiarray failed to import" set (tried again at the next call).
int zq_numpy_import(void);

#endif
