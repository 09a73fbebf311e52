// Statements without a result set, and the connection's last insert id.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "frames/statement_send.h"
#include "records/conn_lock.h"
#include "replies/non_query.h"
#include "zqc_exec.h"

namespace {

struct Free_Deleter {
    void operator()(void* p) const { free(p); }
};

}  // namespace

extern "C" int ZQC_Execute_no_query(Conn_Attrs** handle, const char* sql) {
    Conn_Attrs* conn = *handle;
    // Declared before the lock, so on return the lock is released first and the copy freed after
    // it.
    std::unique_ptr<char, Free_Deleter> copy(strdup(sql));
    if (!copy) return ZQC_NO_MEMORY;
    // Held from the send through the reply, so that the reply read belongs to this statement.
    Conn_Lock_Guard lock(conn);
    const int sent = send_statement(conn, copy.get(), SET_CONSUMED);
    if (sent != 0) return sent;
    return recv_noQuery(conn);
}

extern "C" int ZQC_GetLastInsertId(Conn_Attrs** handle, char* dst) {
    if (!dst) return ZQC_BAD_HANDLE;
    const Conn_Attrs* conn = *handle;
    // Stops one byte short of the field's size, leaving room for the terminator: dst needs at most
    // sizeof last_insert_id bytes.
    size_t n = strnlen(conn->last_insert_id, sizeof conn->last_insert_id - 1);
    memcpy(dst, conn->last_insert_id, n);
    dst[n] = '\0';
    return 0;
}
