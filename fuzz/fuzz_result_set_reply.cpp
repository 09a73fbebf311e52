// The reply of a statement with result sets (recv_Query_Rs): every block a
// Result of the chain, every value of every row converted.
#include "harness.h"
#include "records/result.h"
#include "replies/result_reply.h"
#include "values/value_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        Result* out = nullptr;
        const int st = recv_Query_Rs(s.conn, &out);
        s.check_outcome(st);
        // These two failures must hand out no chain. Other failures may still come with results,
        // so the loop below runs whatever the status is.
        if (st == ZQC_NET_ERR || st == ZQC_NO_MEMORY) ZQ_FUZZ_CHECK(out == nullptr);
        char buf[80];
        for (Result* r = out; r != nullptr; r = r->next_result) {
            ZQ_FUZZ_CHECK(r->result_kind >= ZQC_RK_INSERT_ID && r->result_kind <= ZQC_RK_ROWS);
            ZQ_FUZZ_CHECK(r->affected >= 0 && r->row_count >= 0);
            // ZQGetData takes the address of a char* handle, hence the cast copy of r.
            char* h = reinterpret_cast<char*>(r);
            // Steps onto a row before any value is read, the first row included.
            while (record_next(r) == 0)
                for (int c = 1; c <= r->col_count; ++c)
                    for (int kind : {2, 5, 6, 8, 15, 23})
                        ZQGetData(&h, c, kind, buf, sizeof buf, nullptr);
        }
        // Frees from the head, which the loop left untouched by walking with r.
        free_result_chain(out);
    });
    return 0;
}
