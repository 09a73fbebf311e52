// The column descriptions of an 'A' block, after its kind byte.
#include "harness.h"
#include "records/result.h"
#include "replies/rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        Result* r = new_Result(ZQC_RK_ROWS, s.conn);
        const int st = recv_fields_info(s.conn, r);
        if (st == 0) {
            // The count is checked before the loop uses it as the bound for indexing fields.
            ZQ_FUZZ_CHECK(r->col_count >= 0 && r->col_count <= RS_MAX_COLUMNS);
            for (int i = 0; i < r->col_count; ++i) ZQ_FUZZ_CHECK(r->fields[i].column_name != nullptr);
        } else {
            // A failed read must leave no half-built columns behind: the count is back at zero and
            // the array gone before free_Result runs.
            ZQ_FUZZ_CHECK(r->col_count == 0 && r->fields == nullptr);
        }
        free_Result(r);
    });
    return 0;
}
