/*
 * Frees an address list with both its arrays; NULL slots do no harm because free ignores them.
 */
#include "records/ips_attrs.h"

#include <stdlib.h>

void ips_free(Ips_Artrs* list) {
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->addr_count; i++) {
        if (list->addrs) free(list->addrs[i]);
        if (list->failed_addrs) free(list->failed_addrs[i]);
    }
    free(list->addrs);
    free(list->failed_addrs);
    free(list);
}
