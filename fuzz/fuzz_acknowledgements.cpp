// The short answers: 'K' after any texts, to a DEALLOCATE or the OPEN of a
// prepared cursor, and to the OPEN and CLOSE of server cursors (whose error
// text goes to the caller). The first byte picks the rules.
#include <stdlib.h>

#include "harness.h"
#include "replies/ack_reply.h"
#include "replies/reply_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const Reply_Rules& rules = data[0] & 1 ? kCursorAckReply : kAckReply;
    both_ways([&](Fuzz_Session& s) {
        s.serve({reply}, true);
        char* error = nullptr;
        bool answered = false;
        const int st = ack_reply_read(s.conn, rules, &error, &answered);
        s.check_outcome(st);
        if (st == 0) ZQ_FUZZ_CHECK(answered);
        free(error);
    });
    return 0;
}
