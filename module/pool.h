// The connection pool type: connections to one server kept for reuse.
#ifndef PYZQ_POOL_H
#define PYZQ_POOL_H

#include <stdint.h>

#include "module.h"

struct connectionObject;

enum { POOL_TEXT_SIZE = 100 };

struct connectionpoolObject {
    PyObject_HEAD
    PyObject** in_use;          // handed out, one reference each
    int32_t in_use_count;
    PyObject** idle;            // ready; getconn takes the last
    int32_t idle_count;
    int32_t capacity;           // slots of each list
    int32_t maxconnections;
    int32_t mincached;
    int32_t created;            // never decreases
    char host[POOL_TEXT_SIZE];
    int32_t port;
    char database[POOL_TEXT_SIZE];
    char user[POOL_TEXT_SIZE];
    char password[POOL_TEXT_SIZE];
    char usessl[POOL_TEXT_SIZE];
    char charset[POOL_TEXT_SIZE];
    // Opens under way with the interpreter lock released, each holding a
    // slot below maxconnections.
    int32_t creating;
};

extern PyTypeObject connPoolType;

// connection.close() of a pooled connection: its transaction is rolled
// back and its date mode reset, then it moves from in_use to idle, still
// open. Nothing changes for a connection that is not in use. 0, or -1
// with an exception set.
int zq_pool_hand_back(connectionpoolObject* pool, connectionObject* conn);

// The list move alone (no command): the connection goes from in_use to
// idle; nothing happens when it is not in in_use.
void Return_conn_pool(connectionpoolObject* pool, connectionObject* conn);

#endif
