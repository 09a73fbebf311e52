// The connection's lock: an unnamed semaphore used as a mutex. sem_wait is
// not restarted after a signal (CPython's handlers interrupt it), so the
// wait loops on EINTR: ignoring that -1 would let the caller run unlocked
// and the later post would leave the lock open for good.
#ifndef ZQC_CONN_LOCK_H
#define ZQC_CONN_LOCK_H

#include <errno.h>
#include <semaphore.h>

#include "records/conn_attrs.h"
#include "records/error_text.h"

inline void conn_lock_take(Conn_Attrs* conn) {
    if (!conn->conn_lock_ready) return;
    while (sem_wait(&conn->conn_lock) == -1 && errno == EINTR) {
    }
}

inline void conn_lock_release(Conn_Attrs* conn) {
    if (conn->conn_lock_ready) sem_post(&conn->conn_lock);
}

// Holds conn_lock for a scope.
struct Conn_Lock_Guard {
    explicit Conn_Lock_Guard(Conn_Attrs* c) : conn(c) { conn_lock_take(conn); }
    ~Conn_Lock_Guard() { conn_lock_release(conn); }
    Conn_Lock_Guard(const Conn_Lock_Guard&) = delete;
    Conn_Lock_Guard& operator=(const Conn_Lock_Guard&) = delete;
    Conn_Attrs* conn;
};

// A command on a connection: its lock for the scope, and a clean slate:
// the text of an earlier call goes before this one does anything, so a
// failure reports only its own text and a success leaves none behind.
struct Conn_Command {
    explicit Conn_Command(Conn_Attrs* c) : lock(c) { conn_set_error(c, nullptr); }
    Conn_Lock_Guard lock;
};

#endif
