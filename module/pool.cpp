// The connection pool: creation from its stored values, getconn, the
// hand-back, the setters and release.
#include "pool.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "connection.h"

namespace {

// What a connection-string value may hold: the parser keeps 63 characters
// and has no quoting, so longer values would be cut and ';' ',' '=' would
// add settings of their own.
const size_t kValueMax = 63;

// Measures bytes, not characters: 32 two-byte UTF-8 letters make 64 bytes and are refused. An
// empty text passes.
bool plain_value(const char* v) {
    return strlen(v) <= kValueMax && strpbrk(v, ";,=") == nullptr;
}

// The copy leaves out the ending zero byte, which comes from clearing the whole field first;
// clearing also removes the tail of a longer old value. v must be shorter than POOL_TEXT_SIZE, so
// callers run plain_value on it before they come here.
void store_text(char* field, const char* v) {
    explicit_bzero(field, POOL_TEXT_SIZE);
    memcpy(field, v, strlen(v));
}

connectionpoolObject* as_pool(PyObject* op) { return reinterpret_cast<connectionpoolObject*>(op); }

// Compares by identity. An idle connection is not found, so handing the same one back twice has no
// second effect.
bool holds_in_use(const connectionpoolObject* pool, const connectionObject* conn) {
    for (int32_t i = 0; i < pool->in_use_count; ++i)
        if (pool->in_use[i] == reinterpret_cast<const PyObject*>(conn)) return true;
    return false;
}

// Lets every connection go: they are detached first, so that a caller who
// still holds one closes it normally instead of handing it to a freed pool.
void release_connections(connectionpoolObject* pool) {
    // The lists move to locals and the pool reads as empty before any reference is dropped,
    // because a Py_DECREF can run a destructor and with it code that looks at this pool again.
    PyObject** lists[2] = {pool->in_use, pool->idle};
    int32_t counts[2] = {pool->in_use_count, pool->idle_count};
    pool->in_use = pool->idle = nullptr;
    pool->in_use_count = pool->idle_count = pool->capacity = 0;
    for (int l = 0; l < 2; ++l) {
        if (lists[l] == nullptr) continue;
        for (int32_t i = 0; i < counts[l]; ++i) {
            connectionObject* c = reinterpret_cast<connectionObject*>(lists[l][i]);
            c->owner_kind = OWNER_NONE;
            c->owner_pool = nullptr;
        }
    }
    // A second pass, so that no connection is dropped while another one in the lists still points
    // at the pool. Only the pool's own reference goes: a connection the caller holds lives on.
    for (int l = 0; l < 2; ++l) {
        if (lists[l] == nullptr) continue;
        for (int32_t i = 0; i < counts[l]; ++i) Py_DECREF(lists[l][i]);
        PyMem_Free(lists[l]);
    }
}

// Works on a pool that was never initialised too, whose lists are null and counts zero. The other
// stored texts stay; only the password is wiped.
void release_pool(connectionpoolObject* pool) {
    release_connections(pool);
    pool->created = 0;
    explicit_bzero(pool->password, sizeof pool->password);
}

// Each list gets room for twice the maximum: 10 connections give 20 slots in each. The callers'
// limit of INT32_MAX / 2 keeps the doubling within int32_t. On failure both pointers are null
// again and capacity keeps the 0 that release_pool set.
int make_lists(connectionpoolObject* pool, int32_t maxconnections) {
    const int32_t slots = 2 * maxconnections;
    pool->in_use = static_cast<PyObject**>(PyMem_Calloc((size_t)slots, sizeof(PyObject*)));
    pool->idle = static_cast<PyObject**>(PyMem_Calloc((size_t)slots, sizeof(PyObject*)));
    if (pool->in_use == nullptr || pool->idle == nullptr) {
        PyMem_Free(pool->in_use);
        PyMem_Free(pool->idle);
        pool->in_use = pool->idle = nullptr;
        PyErr_NoMemory();
        return -1;
    }
    pool->capacity = slots;
    return 0;
}

// One new pooled connection, opened from the stored values through the
// single-address open (a value can never reroute it), or NULL with the
// connection's exception set. The caller holds a slot in creating.
connectionObject* open_pooled(connectionpoolObject* pool) {
    // Each value holds at most 63 bytes, so the text stays below 511.
    char text[768];
    // At the longest, six values of 63 bytes make 378, the keywords and separators 47 and the port
    // 11, so 436 bytes in all. A new field or a larger kValueMax has to be added to this sum.
    snprintf(text, sizeof text, "SERVER=%s;PORT=%d;DB=%s;USER=%s;PWD=%s;CHAR_SET=%s;USE_SSL=%s",
             pool->host, pool->port, pool->database, pool->user, pool->password, pool->charset,
             pool->usessl);
    // Allocates the object directly, so the connection type's own tp_init does not run;
    // zq_conn_open does the opening instead.
    PyObject* o = connectionType.tp_alloc(&connectionType, 0);
    if (o == nullptr) {
        explicit_bzero(text, sizeof text);
        return nullptr;
    }
    connectionObject* conn = reinterpret_cast<connectionObject*>(o);
    int status = zq_conn_open(conn, text, false);
    // The text holds the password, so it is wiped on the failing path as well as on the good one.
    explicit_bzero(text, sizeof text);
    if (status < 0) {
        Py_DECREF(o);
        return nullptr;
    }
    conn->owner_kind = OWNER_POOL;
    // A plain pointer without a reference: the connection does not keep the pool alive, which is
    // why release_connections has to clear it.
    conn->owner_pool = pool;
    return conn;
}

// Creates one connection into the list that `into` names, re-read after
// the open: set_maxnum may have replaced the lists meanwhile. The pool's
// own text replaces the connection's exception.
int create_into(connectionpoolObject* pool, bool into_use, const char* failed) {
    // Counts the open in progress. pool_get adds it to created when it checks the maximum, and
    // init refuses to rebuild the pool while it is above zero.
    ++pool->creating;
    connectionObject* conn = open_pooled(pool);
    --pool->creating;
    if (conn == nullptr) {
        PyErr_SetString(OperationalError, failed);
        return -1;
    }
    PyObject** list = into_use ? pool->in_use : pool->idle;
    int32_t* count = into_use ? &pool->in_use_count : &pool->idle_count;
    // in_use and idle together never exceed capacity, so either list can take every connection
    // when they move from one to the other.
    if (list == nullptr || pool->in_use_count + pool->idle_count >= pool->capacity) {
        // The pool was emptied while the open ran.
        conn->owner_kind = OWNER_NONE;
        conn->owner_pool = nullptr;
        Py_DECREF(conn);
        PyErr_SetString(OperationalError, failed);
        return -1;
    }
    // The list takes over the reference from the allocation. created counts in-use and idle
    // connections alike and is not lowered by a hand-back, so an idle connection still takes its
    // share of the maximum.
    list[(*count)++] = reinterpret_cast<PyObject*>(conn);
    ++pool->created;
    return 0;
}

// Can run again on a live pool. Every argument check comes before release_pool, so a refused call
// leaves the existing connections and settings as they were.
int connectionpool_init(PyObject* op, PyObject* args, PyObject* kwds) {
    connectionpoolObject* pool = as_pool(op);
    static const char* kwlist[] = {"host",    "port",   "database",       "user",      "password",
                                   "charset", "usessl", "maxconnections", "mincached", nullptr};
    const char *host, *database, *user, *password, *charset, *usessl;
    int port = 0, maxconnections = 0, mincached = 0;
    // The "s" format refuses None, so a text left out by the module function fails here with a
    // TypeError.
    bool ok = PyArg_ParseTupleAndKeywords(args, kwds, "sisssssii", const_cast<char**>(kwlist),
                                          &host, &port, &database, &user, &password, &charset,
                                          &usessl, &maxconnections, &mincached);
    if (ok && (maxconnections < 1 || maxconnections > INT32_MAX / 2)) {
        // A count below 1 would size the lists from a negative number.
        PyErr_SetString(PyExc_ValueError, "maxconnections must be at least 1");
        ok = false;
    }
    if (ok) {
        for (const char* v : {host, database, user, password, charset, usessl}) {
            if (!plain_value(v)) {
                PyErr_SetString(PyExc_ValueError,
                                "pool values hold at most 63 bytes and no ';', ',' or '='");
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        // The line has no newline, so stdio may keep it in its buffer; the flush pushes it out
        // before the exception returns.
        printf("-- connectpool setup error");
        zq_flush_printed();
        return -1;
    }
    if (pool->creating > 0) {
        PyErr_SetString(OperationalError, "The pool is in use by another thread");
        return -1;
    }
    // A live pool lets go of what it has before it starts again.
    release_pool(pool);
    store_text(pool->host, host);
    store_text(pool->database, database);
    store_text(pool->user, user);
    store_text(pool->password, password);
    store_text(pool->charset, charset);
    store_text(pool->usessl, usessl);
    pool->port = port;
    pool->maxconnections = maxconnections;
    // Cut to the maximum: 8 cached with a maximum of 5 opens 5. A negative count opens none, as
    // the loop below does not run.
    pool->mincached = mincached > maxconnections ? maxconnections : mincached;
    if (make_lists(pool, maxconnections) < 0) return -1;
    // When one open fails, the connections already made stay in idle and go with the pool's next
    // release_pool.
    for (int32_t i = 0; i < pool->mincached; ++i)
        if (create_into(pool, false, "Connpool init conn failed") < 0) return -1;
    return 0;
}

// Untracked first, so that a collection started by the destructors below does not visit a
// half-released pool.
void connectionpool_dealloc(PyObject* op) {
    PyObject_GC_UnTrack(op);
    release_pool(as_pool(op));
    Py_TYPE(op)->tp_free(op);
}

// As the connection, the pool reports nothing to the collector.
int connectionpool_traverse(PyObject*, visitproc, void*) { return 0; }
// Drops nothing: the pool's references go in release_pool, which the deallocation and a repeated
// init call.
int connectionpool_clear(PyObject*) { return 0; }

// Returns a new reference, while in_use keeps the pool's own; a caller that merely drops its
// reference therefore leaves the connection marked as in use. It does not wait for a free
// connection: at the maximum it raises at once.
PyObject* pyzq_pool_get(PyObject* op, PyObject*) {
    connectionpoolObject* pool = as_pool(op);
    if (pool->idle_count == 0) {
        // A slot is taken before the open, which releases the interpreter
        // lock: other threads count it and never pass the maximum.
        if (pool->created + pool->creating >= pool->maxconnections) {
            // With a maximum of 2, one connection made and one being opened, 1 + 1 reaches the
            // limit and a third caller is refused.
            PyErr_SetString(ProgrammingError, "create conn fail");
            return nullptr;
        }
        if (create_into(pool, true, "Connpool create  conn failed") < 0) return nullptr;
        // create_into appended it last and nothing has released the interpreter lock since, so the
        // last entry is the new one.
        PyObject* conn = pool->in_use[pool->in_use_count - 1];
        Py_INCREF(conn);
        return conn;
    }
    // Takes the connection handed back most recently. The pool's reference moves from idle to
    // in_use; the Py_INCREF below is for the caller.
    PyObject* conn = pool->idle[--pool->idle_count];
    pool->idle[pool->idle_count] = nullptr;
    pool->in_use[pool->in_use_count++] = conn;
    Py_INCREF(conn);
    return conn;
}

PyObject* SetConnAttribute_MaxPoolconns(PyObject* op, PyObject* args, PyObject* kwds) {
    connectionpoolObject* pool = as_pool(op);
    static const char* kwlist[] = {"maxnum", nullptr};
    int maxnum = 0;
    // The argument is optional to the parser, but leaving it out keeps maxnum at 0, which is
    // refused here.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|i", const_cast<char**>(kwlist), &maxnum) ||
        maxnum <= 0 || maxnum > INT32_MAX / 2) {
        PyErr_SetString(ProgrammingError, "setmaxnum Parameter mismatch");
        return nullptr;
    }
    // Compares with capacity, not with the old maximum: a pool made for 10 has 20 slots, so 15
    // keeps the lists and 25 replaces them with lists of 50.
    if (maxnum > pool->capacity) {
        const int32_t slots = 2 * maxnum;
        PyObject** in_use = static_cast<PyObject**>(PyMem_Calloc((size_t)slots, sizeof(PyObject*)));
        PyObject** idle = static_cast<PyObject**>(PyMem_Calloc((size_t)slots, sizeof(PyObject*)));
        // Both new lists must exist before the old ones are touched, so running out of memory
        // changes nothing.
        if (in_use == nullptr || idle == nullptr) {
            PyMem_Free(in_use);
            PyMem_Free(idle);
            return PyErr_NoMemory();
        }
        // An empty list may be a null pointer, as in a pool without init, and memcpy must not be
        // given one even for zero bytes.
        if (pool->in_use_count > 0)
            memcpy(in_use, pool->in_use, (size_t)pool->in_use_count * sizeof(PyObject*));
        if (pool->idle_count > 0)
            memcpy(idle, pool->idle, (size_t)pool->idle_count * sizeof(PyObject*));
        // Only the arrays are freed; the references in them now belong to the new lists.
        PyMem_Free(pool->in_use);
        PyMem_Free(pool->idle);
        pool->in_use = in_use;
        pool->idle = idle;
        pool->capacity = slots;
    }
    // Lowering it closes nothing. Idle connections are still handed out above the new maximum;
    // only new opens are refused.
    pool->maxconnections = maxnum;
    Py_RETURN_NONE;
}

PyObject* SetConnAttribute_Port(PyObject* op, PyObject* args, PyObject* kwds) {
    static const char* kwlist[] = {"port", nullptr};
    int port = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|i", const_cast<char**>(kwlist), &port) ||
        port <= 0) {
        PyErr_SetString(ProgrammingError, "setport Parameter mismatch");
        return nullptr;
    }
    // Used by the next open_pooled; connections already open keep their port.
    as_pool(op)->port = port;
    Py_RETURN_NONE;
}

// The five text setters share one text for every refusal.
PyObject* set_text(PyObject* op, PyObject* args, PyObject* kwds, const char* keyword,
                   char (connectionpoolObject::*field)[POOL_TEXT_SIZE]) {
    // v stays null when the argument is left out, and the check below refuses that before
    // plain_value could read it.
    const char* kwlist[] = {keyword, nullptr};
    const char* v = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|s", const_cast<char**>(kwlist), &v) ||
        v == nullptr || !plain_value(v)) {
        PyErr_SetString(ProgrammingError, "setpassword Parameter mismatch");
        return nullptr;
    }
    // Changes what later opens use. Connections already in the lists stay as they were opened, so
    // one pool can hold both kinds.
    store_text(as_pool(op)->*field, v);
    Py_RETURN_NONE;
}

PyObject* SetConnAttribute_IP(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_text(op, args, kwds, "host", &connectionpoolObject::host);
}
// The keyword is db_name, unlike the method's set_dbname and the constructor's database.
PyObject* SetConnAttribute_DbName(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_text(op, args, kwds, "db_name", &connectionpoolObject::database);
}
PyObject* SetConnAttribute_User(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_text(op, args, kwds, "user", &connectionpoolObject::user);
}
PyObject* SetConnAttribute_Password(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_text(op, args, kwds, "password", &connectionpoolObject::password);
}
PyObject* SetConnAttribute_Charset(PyObject* op, PyObject* args, PyObject* kwds) {
    return set_text(op, args, kwds, "charset", &connectionpoolObject::charset);
}

// usessl has no setter in this table; running init again replaces it.
PyMethodDef connectionpool_methods[] = {
    {"getconn", as_cfunc(pyzq_pool_get), METH_NOARGS, nullptr},
    {"set_maxnum", as_cfunc(SetConnAttribute_MaxPoolconns), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_host", as_cfunc(SetConnAttribute_IP), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_port", as_cfunc(SetConnAttribute_Port), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_dbname", as_cfunc(SetConnAttribute_DbName), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_user", as_cfunc(SetConnAttribute_User), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_password", as_cfunc(SetConnAttribute_Password), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"set_charset", as_cfunc(SetConnAttribute_Charset), METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Moves the pool's reference to idle without touching the count, then fills the gap with the last
// entry: handing back A from [A, B, C] leaves [C, B]. Order in in_use carries no meaning. A
// connection that is not found changes nothing.
void Return_conn_pool(connectionpoolObject* pool, connectionObject* conn) {
    for (int32_t i = 0; i < pool->in_use_count; ++i) {
        if (pool->in_use[i] != reinterpret_cast<PyObject*>(conn)) continue;
        pool->idle[pool->idle_count++] = pool->in_use[i];
        pool->in_use[i] = pool->in_use[--pool->in_use_count];
        pool->in_use[pool->in_use_count] = nullptr;
        return;
    }
}

int zq_pool_hand_back(connectionpoolObject* pool, connectionObject* conn) {
    if (!holds_in_use(pool, conn)) return 0;
    // The next user starts without the last one's transaction or date mode.
    // The rollback releases the interpreter lock: the pool is re-read after.
    Py_INCREF(conn);
    // The extra reference taken above keeps conn alive if the pool is released during the rollback
    // and drops its own.
    zq_conn_rollback_for_reuse(conn);
    conn->datetype = 0;
    // Goes by the connection's fields, not the pool argument, which may have been freed meanwhile;
    // release_connections clears both fields in that case. Another thread may also have handed
    // conn back already, which the search in Return_conn_pool takes care of.
    if (conn->owner_kind == OWNER_POOL && conn->owner_pool != nullptr)
        Return_conn_pool(conn->owner_pool, conn);
    Py_DECREF(conn);
    return 0;
}

// PyType_GenericNew gives a zero-filled object, on which release_pool relies when init failed
// early or never ran.
PyTypeObject connPoolType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "zqcondb.connectionpool",
    .tp_basicsize = sizeof(connectionpoolObject),
    .tp_dealloc = connectionpool_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "connectionpool Objects",
    .tp_traverse = connectionpool_traverse,
    .tp_clear = connectionpool_clear,
    .tp_methods = connectionpool_methods,
    .tp_init = connectionpool_init,
    .tp_new = PyType_GenericNew,
};
