// Row messages after a fixed description of every kind of wire type: the
// rows are read into a Result, then every value of every row is converted
// to the client types a caller asks for.
#include <string.h>

#include "harness.h"
#include "records/result.h"
#include "replies/rows.h"
#include "values/value_conversion.h"
#include "zqc_lob.h"

namespace {

std::string be32(int32_t v) {
    const uint32_t u = (uint32_t)v;
    return std::string{(char)(u >> 24), (char)(u >> 16), (char)(u >> 8), (char)u};
}

// Columns of the wire types 2 to 34, 45, 47, 64 and one above 10000.
std::string description() {
    std::vector<int> wires;
    for (int w = 2; w <= 34; ++w) wires.push_back(w);
    for (int w : {45, 47, 64, 10030}) wires.push_back(w);
    std::string s = be32((int32_t)wires.size());
    for (int w : wires) {
        const std::string name = "t.c" + std::to_string(w);
        s += be32((int32_t)name.size()) + name + be32(w) + be32(w == 7 ? 0x000A0002 : -1) + be32(0);
    }
    return s;
}

const std::string kHead = description();
const int kKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 18, 21, 23, 28, 31, 41, 42, 63};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string rows(reinterpret_cast<const char*>(data), size);
    both_ways([&](Fuzz_Session& s) {
        s.serve({kHead + rows}, true);
        Result* r = new_Result(ZQC_RK_ROWS, s.conn);
        ZQ_FUZZ_CHECK(recv_fields_info(s.conn, r) == 0);
        int st = 0;
        recv_rows(s.conn, r, -1, &st);
        char buf[96];
        while (record_next(r) == 0) {
            char* h = reinterpret_cast<char*>(r);
            for (int c = 1; c <= r->col_count; ++c) {
                for (int kind : kKinds) {
                    int len = kind == 18 && size > 0 ? (int)(data[0] % 8) : 0;
                    if (kind == 41 || kind == 42) {
                        // The LOB kinds fill a LOB buffer.
                        ZelqaLob_* lob = nullptr;
                        ZQC_Create_Lob(&lob);
                        ZQGetData(&h, c, kind, &lob, 8, &len);
                        ZQC_Distroy_Lob(&lob);
                        continue;
                    }
                    ZQGetData(&h, c, kind, buf, sizeof buf, &len);
                }
            }
        }
        free_Result(r);
    });
    return 0;
}
