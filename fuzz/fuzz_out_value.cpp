// The reader of an 'O' (return value) or 'P' (OUT value) message after its
// kind byte: the head, then the value decoded by its wire type. The first
// byte picks the kind.
#include <stdlib.h>

#include "harness.h"
#include "replies/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const char kind = data[0] & 1 ? 'P' : 'O';
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        Out_Header h;
        if (read_out_header(s.conn, kind, &h) != 0) {
            ZQ_FUZZ_CHECK(s.broken());
            return;
        }
        ZQ_FUZZ_CHECK(h.size >= 0);
        Out_Value v;
        const int st = read_out_value(s.conn, h, &v);
        if (st == 0 && !v.is_null) ZQ_FUZZ_CHECK(v.len > 0);
        free(v.raw);
    });
    return 0;
}
