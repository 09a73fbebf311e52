#include "records/conn_release.h"

#include "records/param_set.h"
#include "records/result.h"

void zqc_release_prepared_desc(Conn_Attrs* conn) {
    Result* desc = conn->prepared_desc;
    conn->prepared_desc = nullptr;
    free_result_chain(desc);
}

void conn_reset(Conn_Attrs* conn) {
    zqc_drop_bound_params(conn);
    zqc_release_prepared_desc(conn);
}
