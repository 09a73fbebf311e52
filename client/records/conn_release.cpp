/*
 * Detaches a connection's last PREPARE description and its bound parameter set, while the
 * connection record itself stays usable.
 */
#include "records/conn_release.h"

#include "records/param_set.h"
#include "records/result.h"

void conn_release_prepared_desc(Conn_Attrs* conn) {
    Result* desc = conn->prepared_desc;
    conn->prepared_desc = nullptr;
    free_result_chain(desc);
}

void conn_reset(Conn_Attrs* conn) {
    params_drop_bound(conn);
    conn_release_prepared_desc(conn);
}
