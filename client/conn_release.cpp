/*
 * Detaches the connection's prepared descriptions, then frees the whole chain.
 */
#include "conn_release.h"

#include "result.h"

void zqc_release_prepared_desc(Conn_Attrs* conn) {
    Result* desc = conn->prepared_desc;
    conn->prepared_desc = nullptr;
    while (desc != nullptr) {
        // Read before free_Result releases the node.
        Result* next = desc->next_result;
        free_Result(desc);
        desc = next;
    }
}
