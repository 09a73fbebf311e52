#include "records/conn_record.h"

#include <semaphore.h>
#include <stdlib.h>

#include "zqc_types.h"

Conn_Attrs* conn_new_record() {
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(calloc(1, sizeof(Conn_Attrs)));
    if (conn == nullptr) return nullptr;
    conn->Handle_Kind = ZQC_HK_CONNECTION;
    conn->lock_timeout = 300;
    conn->login_version = LOGIN_V301;
    conn->verbose_mode = 1;
    conn->recv_timeout = 1800;
    conn->sock_fd = -1;
    // The lock exists from the start, so that every path (a failed open's
    // reconnect, the close) meets an initialised semaphore.
    if (sem_init(&conn->conn_lock, 0, 0) != 0) {
        free(conn);
        return nullptr;
    }
    sem_post(&conn->conn_lock);
    conn->conn_lock_ready = 1;
    return conn;
}

uint32_t conn_take_stmt_number(Conn_Attrs* conn) {
    // Unsigned so that a long-lived connection wraps instead of overflowing.
    const uint32_t number = (uint32_t)conn->stmt_counter;
    conn->stmt_counter = (int32_t)(number + 1u);
    return number;
}
