#include "records/conn_release.h"

#include "records/result.h"

void zqc_release_prepared_desc(Conn_Attrs* conn) {
    Result* desc = conn->prepared_desc;
    conn->prepared_desc = nullptr;
    free_result_chain(desc);
}
