// The parameter descriptions of a '$' message after its kind byte.
#include "harness.h"
#include "records/param_set.h"
#include "replies/prepare_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        ZQCSParam* set = params_new(PO_DESCRIBED);
        const int st = recv_params_info2(s.conn, set);
        // The count is bounded only after a success. After a failure the set may be partly filled,
        // and params_free_record must still be able to release it.
        if (st == 0) ZQ_FUZZ_CHECK(set->param_count >= 0 && set->param_count <= ZQC_MAX_PARAM_POS);
        params_free_record(set);
    });
    return 0;
}
