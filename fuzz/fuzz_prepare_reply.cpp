// The reply of a PREPARE: parameter descriptions ('$') that become the
// bound set, column descriptions ('A') kept for the statement.
#include "harness.h"
#include "records/conn_release.h"
#include "records/param_set.h"
#include "replies/prepare_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        const int st = recv_prepare_reply(s.conn);
        s.check_outcome(st);
        if (st < 0) ZQ_FUZZ_CHECK(!s.conn->has_default_stmt);
    });
    return 0;
}
