// The plain login's answer: 'K', or 'N' and five bytes ending with 'K';
// anything else a refusal with its text.
#include <string.h>

#include "harness.h"
#include "session/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    Fuzz_Session s(false);
    strcpy(s.conn->database, "test");
    strcpy(s.conn->user, "u");
    strcpy(s.conn->password, "p");
    s.serve({reply}, false);
    const bool in = Login_database(s.conn);
    if (in) {
        ZQ_FUZZ_CHECK(s.conn->sock_fd >= 0);
        s.check_outcome(0);
    } else {
        ZQ_FUZZ_CHECK(s.conn->sock_fd < 0);
    }
    return 0;
}
