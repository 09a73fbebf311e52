// The reply of a procedure call (recv_noQuery_OP) with a bound set of IN,
// OUT, INOUT and RETURN entries of several client types and small buffers,
// so that 'O' and 'P' values are decoded, formatted and cut.
#include <string.h>

#include "exec/procedure_exec.h"
#include "harness.h"
#include "records/result.h"
#include "zqc_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        void* h = s.conn;
        int32_t in = 1;
        int in_len = 4;
        char out_text[8], inout_text[16], ret_text[6];
        int32_t out_int = 0;
        char out_date[16];
        int out_text_len = 0, inout_len = 0, ret_len = 0, out_int_len = 0, out_date_len = 0;
        memset(inout_text, 'x', sizeof inout_text);
        inout_len = 3;
        ZQC_BindParamByPos(&h, 1, 1, 5, &in, 4, &in_len);
        ZQC_BindParamByPos(&h, 2, 2, 2, out_text, sizeof out_text, &out_text_len);
        ZQC_BindParamByPos(&h, 3, 3, 2, inout_text, sizeof inout_text, &inout_len);
        ZQC_BindParamByPos(&h, 4, 2, 5, &out_int, sizeof out_int, &out_int_len);
        ZQC_BindParamByPos(&h, 5, 2, 10, out_date, sizeof out_date, &out_date_len);
        ZQC_BindParamByPos(&h, 6, 6, 2, ret_text, sizeof ret_text, &ret_len);
        Result* res = nullptr;
        const int st = recv_noQuery_OP(s.conn, &res);
        s.check_outcome(st);
        // Nothing is written past a buffer (the sanitizer sees it); the
        // lengths say what was written.
        ZQ_FUZZ_CHECK(out_text_len >= 0 && out_text_len <= (int)sizeof out_text);
        ZQ_FUZZ_CHECK(ret_len >= 0 && ret_len <= (int)sizeof ret_text);
        free_Result(res);
    });
    return 0;
}
