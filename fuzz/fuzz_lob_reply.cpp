// The reply of "get lob": a described block, one row, and the contents in
// pieces up to a zero flag; or an error reply.
#include <string.h>

#include "exec/lob_fetch.h"
#include "harness.h"
#include "records/lob_buffer.h"
#include "zqc_lob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, false);
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        lob->descriptor = strdup("C000000000001:4096");
        const int st = ZQGetCLobDesc(s.conn, lob);
        s.check_outcome(st, END_LOB_FLAG);
        ZQ_FUZZ_CHECK(lob->total_length >= 0);
        ZQC_Distroy_Lob(&lob);
    });
    return 0;
}
