// A SELECT through a server cursor of its own, as the caller sees it: the
// DECLARE, OPEN, FETCH and CLOSE exchanges (replies cut from the input),
// then every row stepped through, refetches included, and the release.
#include "harness.h"
#include "records/cursor_reader.h"
#include "wire/transport.h"
#include "zqc_exec.h"
#include "zqc_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> replies = split_replies(data, size);
    both_ways([&](Fuzz_Session& s) {
        s.serve(replies, false);
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        int st = ZQC_ExecwithDataReader(&s.conn, "select * from t", &out, &ncols, &nrows, &naffected);
        if (st < 0) ZQ_FUZZ_CHECK(out == nullptr);
        if (out != nullptr) {
            char buf[64];
            int len;
            int steps = 0;
            while ((st = ZQC_ReadNext(&out)) == 0 && ++steps < 100000)
                ZQC_GetData(&out, 1, 2, buf, sizeof buf, &len);
            if (ZQC_FreeRowset(&out) != 0) ZQC_FreeRowset_Local(&out);
        }
        if (!s.broken()) ZQ_FUZZ_CHECK(!rh_has_push_back(s.conn));
    });
    return 0;
}
