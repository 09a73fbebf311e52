// A list of server addresses: the parsed list a connection string holds,
// or the working list the address-list open hands to its caller.
#ifndef ZQC_IPS_ATTRS_H
#define ZQC_IPS_ATTRS_H

#include <stdint.h>

struct Ips_Artrs {
    int32_t addr_count;     // addresses the list was made with (slots of addrs)
    int32_t addr_current;   // index in addrs of the address being tried
    char** addrs;           // owned texts; slots past live_count NULL in a working list
    char** failed_addrs;    // owned texts, in the order of failure; may be NULL
    int32_t live_count;     // addresses still in addrs (0 in a parsed list)
};

// Frees the address texts of the first addr_count slots of both arrays,
// the arrays and the record. NULL does nothing.
void ips_free(Ips_Artrs* list);

#endif
