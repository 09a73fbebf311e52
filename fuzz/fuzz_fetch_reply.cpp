// The reply of a FETCH of a named cursor (recv_Query_Cursor): one Result,
// later blocks of its layout continuing it.
#include "harness.h"
#include "records/result.h"
#include "replies/result_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        Result* out = nullptr;
        const int st = recv_Query_Cursor(s.conn, &out);
        s.check_outcome(st);
        if (out != nullptr) {
            ZQ_FUZZ_CHECK(out->next_result == nullptr);
            if (st >= 0) ZQ_FUZZ_CHECK(st == out->row_count);
        }
        free_result_chain(out);
    });
    return 0;
}
