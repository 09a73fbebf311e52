// What every file of the extension module shares: the interpreter's
// headers, the ten DB-API exception classes and the one datetime
// interface pointer.
#ifndef PYZQ_MODULE_H
#define PYZQ_MODULE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

// datetime.h gives each file its own static PyDateTimeAPI; the module keeps
// one pointer for all files instead, and every datetime macro goes to it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"
#include <datetime.h>
#pragma GCC diagnostic pop
#undef PyDateTimeAPI
#define PyDateTimeAPI zq_dt_api

extern PyDateTime_CAPI* zq_dt_api;

// A method of any of the interpreter's calling conventions as the
// PyCFunction its method table holds.
template <typename F>
PyCFunction as_cfunc(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

// The DB-API classes, made by the module's initialisation.
extern PyObject* Error;
extern PyObject* Warning;
extern PyObject* InterfaceError;
extern PyObject* DatabaseError;
extern PyObject* DataError;
extern PyObject* OperationalError;
extern PyObject* IntegrityError;
extern PyObject* InternalError;
extern PyObject* ProgrammingError;
extern PyObject* NotSupportedError;

// Imports the interpreter's datetime interface into zq_dt_api: 0, or -1
// with the import's exception set.
int zq_datetime_import(void);

// The client library prints on C stdio, which buffers on its own: pushes
// what it printed out, so a line is never held back behind a return.
void zq_flush_printed(void);

// The text the client library stored on the record h (a connection's or a
// result's), whole, as a new str; bytes that are not UTF-8 are kept as
// escapes, so a server text never turns into a decoding error. NULL when
// it holds none, or with MemoryError set.
PyObject* zq_stored_text(void** h);

// Raises OperationalError with the connection's stored text (the fixed
// text with the status when it holds none). Always NULL.
struct Conn_Attrs;
PyObject* zq_raise_conn_error(Conn_Attrs** handle, int status);

#endif
