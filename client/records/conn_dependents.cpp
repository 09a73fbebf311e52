// One lock for every connection's list: a record may be released on any
// thread, and the close may run while it is, without the lock living in
// the connection that goes.
#include "records/conn_dependents.h"

#include <mutex>

namespace {

std::mutex g_dependents_mutex;

// The caller holds g_dependents_mutex, which is not recursive. A null prev marks the head of the
// list, so the connection's own pointer moves on instead; the record's owner pointer is left to
// the caller.
void unlink_locked(Owner_Link* link) {
    if (link->conn == nullptr) return;
    if (link->prev != nullptr) link->prev->next = link->next;
    else link->conn->dependents = link->next;
    if (link->next != nullptr) link->next->prev = link->prev;
    link->prev = nullptr;
    link->next = nullptr;
    link->conn = nullptr;
}

}  // namespace

// Unlinking first lets a linked record move to another connection without staying in two lists.
// That step reads link->conn, so a new link must be zeroed before its first attach.
void dependent_attach(Conn_Attrs* conn, Owner_Link* link, Conn_Attrs** owner) {
    std::lock_guard<std::mutex> guard(g_dependents_mutex);
    unlink_locked(link);
    link->owner = owner;
    link->lost_lob_fetch = 0;
    *owner = conn;
    if (conn == nullptr) return;
    link->conn = conn;
    link->next = conn->dependents;
    if (link->next != nullptr) link->next->prev = link;
    conn->dependents = link;
}

void dependent_detach(Owner_Link* link) {
    std::lock_guard<std::mutex> guard(g_dependents_mutex);
    // On a second detach, or after the close has cleared link->conn, nothing is left to do.
    if (link->conn == nullptr) return;
    unlink_locked(link);
    if (link->owner != nullptr) *link->owner = nullptr;
}

void conn_detach_dependents(Conn_Attrs* conn) {
    std::lock_guard<std::mutex> guard(g_dependents_mutex);
    const unsigned char descriptors = conn->lob_ret == 1;
    Owner_Link* link = conn->dependents;
    while (link != nullptr) {
        Owner_Link* next = link->next;
        if (link->owner != nullptr) *link->owner = nullptr;
        // Copied into the link so that the record can still tell once the connection is gone.
        link->lost_lob_fetch = descriptors;
        link->prev = nullptr;
        link->next = nullptr;
        link->conn = nullptr;
        link = next;
    }
    conn->dependents = nullptr;
}

void conn_detach_server_cursors(Conn_Attrs* conn) {
    std::lock_guard<std::mutex> guard(g_dependents_mutex);
    Owner_Link* link = conn->dependents;
    while (link != nullptr) {
        // Saved first, since unlink_locked clears link->next.
        Owner_Link* next = link->next;
        if (link->server_cursor) {
            unlink_locked(link);
            if (link->owner != nullptr) *link->owner = nullptr;
        }
        link = next;
    }
}
