// The reply of a statement without a result set (recv_noQuery).
#include "harness.h"
#include "replies/non_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        s.check_outcome(recv_noQuery(s.conn));
    });
    return 0;
}
