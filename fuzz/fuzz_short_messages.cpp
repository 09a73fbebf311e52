// The readers of the short messages after their kind byte: a text ('E',
// 'F', 'W', 'M'), a count ('D', 'U'), a row id ('I'). The first byte picks
// the reader.
#include <stdlib.h>

#include "harness.h"
#include "replies/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        switch (data[0] % 3) {
        case 0: {
            char* text = nullptr;
            const int st = read_text_message(s.conn, &text);
            // A text read whole is its announced length of bytes.
            if (st == 0) ZQ_FUZZ_CHECK(text != nullptr && s.consumed() >= 4);
            else ZQ_FUZZ_CHECK(text == nullptr);
            free(text);
            break;
        }
        case 1: {
            int32_t count = 0;
            if (read_count_message(s.conn, &count)) ZQ_FUZZ_CHECK(s.consumed() == 4);
            break;
        }
        case 2: {
            const int st = reply_read_insert_id(s.conn, data[0] & 4);
            if (st == 0) ZQ_FUZZ_CHECK(s.conn->last_insert_id[31] == '\0');
            break;
        }
        }
    });
    return 0;
}
