// The module _pyzqdb: its initialisation, the two module functions and the
// DB-API exception classes.
#include "module.h"

#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "cursor.h"
#include "pool.h"
#include "zqc.h"

PyDateTime_CAPI* zq_dt_api = nullptr;

PyObject* Error = nullptr;
PyObject* Warning = nullptr;
PyObject* InterfaceError = nullptr;
PyObject* DatabaseError = nullptr;
PyObject* DataError = nullptr;
PyObject* OperationalError = nullptr;
PyObject* IntegrityError = nullptr;
PyObject* InternalError = nullptr;
PyObject* ProgrammingError = nullptr;
PyObject* NotSupportedError = nullptr;

int zq_datetime_import(void) {
    PyDateTime_CAPI* api =
        static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (api == nullptr) return -1;
    zq_dt_api = api;
    return 0;
}

void zq_flush_printed(void) {
    // Cheap when nothing waits, which is nearly always: fetches call it.
    if (__fpending(stdout) > 0) fflush(stdout);
}

PyObject* zq_stored_text(void** h) {
    char buf[512];
    int n = ZQC_GetErrorText(h, buf, (int)sizeof buf);
    if (n <= 0) return nullptr;
    if (n < (int)sizeof buf) return PyUnicode_DecodeUTF8(buf, n, "backslashreplace");
    // Longer than the first area: the whole text, read once more.
    char* big = static_cast<char*>(malloc((size_t)n + 1));
    if (big == nullptr) return PyErr_NoMemory();
    int m = ZQC_GetErrorText(h, big, n + 1);
    PyObject* s = m > 0 ? PyUnicode_DecodeUTF8(big, m < n ? m : n, "backslashreplace") : nullptr;
    free(big);
    return s;
}

PyObject* zq_raise_conn_error(Conn_Attrs** handle, int status) {
    void** h = reinterpret_cast<void**>(handle);
    PyObject* text = (h != nullptr && *h != nullptr) ? zq_stored_text(h) : nullptr;
    if (text == nullptr) {
        if (PyErr_Occurred()) return nullptr;
        text = PyUnicode_FromFormat("client call failed, status %d", status);
        if (text == nullptr) return nullptr;
    }
    PyErr_SetObject(OperationalError, text);
    Py_DECREF(text);
    return nullptr;
}

namespace {

PyObject* pyzq_connect(PyObject*, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"connectstring", nullptr};
    const char* text = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "s", const_cast<char**>(kwlist), &text)) {
        PyErr_SetString(ProgrammingError, "Connection parameter error");
        return nullptr;
    }
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&connectionType), "s", text);
}

PyObject* pyzq_conpool(PyObject*, PyObject* args, PyObject* kwds) {
    // All nine are needed: a text left out reaches the pool as None, which
    // the pool refuses with its own line and the argument error.
    static const char* kwlist[] = {"port",     "maxconnections", "mincached",
                                   "host",     "database",       "user",
                                   "password", "charset",        "usessl",
                                   nullptr};
    int port = 0, maxconnections = 0, mincached = 0;
    const char *host = nullptr, *database = nullptr, *user = nullptr, *password = nullptr,
               *charset = nullptr, *usessl = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "iii|ssssss", const_cast<char**>(kwlist), &port,
                                     &maxconnections, &mincached, &host, &database, &user,
                                     &password, &charset, &usessl)) {
        PyErr_SetString(ProgrammingError, "Connection parameter error");
        return nullptr;
    }
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(&connPoolType), "sisssssii", host,
                                 port, database, user, password, charset, usessl,
                                 maxconnections, mincached);
}

PyMethodDef pyzqdbMethods[] = {
    {"_connect", as_cfunc(pyzq_connect),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"_conpool", as_cfunc(pyzq_conpool),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef pyzqdbmodule = {
    PyModuleDef_HEAD_INIT, "_pyzqdb", nullptr, -1, pyzqdbMethods, nullptr, nullptr, nullptr,
    nullptr,
};

struct Class_Entry {
    PyObject** slot;
    const char* qualified_name;
    PyObject** base;   // NULL: the interpreter's UnicodeError
};

const Class_Entry kClasses[] = {
    {&Error, "zqcondb.Error", nullptr},
    {&Warning, "zqcondb.Warning", nullptr},
    {&InterfaceError, "zqcondb.InterfaceError", &Error},
    {&DatabaseError, "zqcondb.DatabaseError", &Error},
    {&DataError, "zqcondb.DataError", &DatabaseError},
    {&OperationalError, "zqcondb.OperationalError", &DatabaseError},
    {&IntegrityError, "zqcondb.IntegrityError", &DatabaseError},
    {&InternalError, "zqcondb.InternalError", &DatabaseError},
    {&ProgrammingError, "zqcondb.ProgrammingError", &DatabaseError},
    {&NotSupportedError, "zqcondb.NotSupportedError", &DatabaseError},
};

int make_classes(void) {
    for (const Class_Entry& e : kClasses) {
        PyObject* dict = PyDict_New();
        if (dict == nullptr) return -1;
        PyObject* base = e.base != nullptr ? *e.base : PyExc_UnicodeError;
        PyObject* cls = PyErr_NewException(e.qualified_name, base, dict);
        Py_DECREF(dict);
        if (cls == nullptr) return -1;
        // A second import replaces what a failed first one left.
        Py_XSETREF(*e.slot, cls);
    }
    return 0;
}

// Each class under the text after the last '.' of its qualified name.
int fill_dict(PyObject* dict) {
    for (const Class_Entry& e : kClasses) {
        const char* name = strrchr(e.qualified_name, '.');
        name = name != nullptr ? name + 1 : e.qualified_name;
        if (PyDict_SetItemString(dict, name, *e.slot) < 0) return -1;
    }
    return 0;
}

// The module holds its own reference to each type; a failed entry fails
// the import.
int add_type(PyObject* module, const char* name, PyTypeObject* type) {
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

// A network wait a signal interrupted (zqc_interrupt.h): the cursor methods
// wait holding the interpreter lock, so the signal's handler runs here, as
// the interpreter's own sockets run it (PEP 475); when it raises (Ctrl-C's
// KeyboardInterrupt), the wait is given up and the call ends with that
// exception. Waits that released the lock (the connection's calls) go on;
// their signal is handled when they return.
int zq_interrupt_check(void) {
    if (!PyGILState_Check()) return 0;
    return PyErr_CheckSignals() < 0 ? 1 : 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__pyzqdb(void) {
    if (PyType_Ready(&connectionType) < 0) return nullptr;
    if (PyType_Ready(&cursorType) < 0) return nullptr;
    if (PyType_Ready(&connPoolType) < 0) return nullptr;
    PyObject* module = PyModule_Create2(&pyzqdbmodule, 1013);
    if (module == nullptr) return nullptr;
    PyObject* dict = PyModule_GetDict(module);
    if (dict == nullptr || make_classes() < 0 || fill_dict(dict) < 0 ||
        add_type(module, "connection", &connectionType) < 0 ||
        add_type(module, "conpool", &connPoolType) < 0 ||
        add_type(module, "cursor", &cursorType) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    ZQC_SetInterruptCheck(zq_interrupt_check);
    return module;
}
