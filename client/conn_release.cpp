// Placeholder bodies: the parameter-set and result families replace these
// with the real release of their records. Until then nothing is bound or
// prepared, so there is nothing to free.
#include "conn_release.h"

#include "param_set.h"
#include "result.h"

void zqc_release_bound_params(Conn_Attrs* conn) { zqc_drop_bound_params(conn); }

void zqc_release_prepared_desc(Conn_Attrs* conn) {
    Result* desc = conn->prepared_desc;
    conn->prepared_desc = nullptr;
    while (desc != nullptr) {
        Result* next = desc->next_result;
        free_Result(desc);
        desc = next;
    }
}
