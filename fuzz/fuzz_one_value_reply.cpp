// The reply of a one-value query (recv_Query_One): the first value handed
// out as a text, its bytes, or a length and a copy.
#include <stdlib.h>
#include <string.h>

#include "exec/single_value.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        char value[64];
        memset(value, 0, sizeof value);
        int type = 0;
        const int st = recv_Query_One(s.conn, value, &type);
        s.check_outcome(st);
        if (type >= 100) {
            // The copy form: an int32 length, then the copy's address.
            void* copy;
            memcpy(&copy, value + 4, sizeof copy);
            free(copy);
        }
    });
    return 0;
}
