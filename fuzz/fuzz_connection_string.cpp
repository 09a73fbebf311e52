// The connection string parser, and the login text built from what it
// parsed (sent to a peer that answers 'K').
#include <string>

#include "harness.h"
#include "session/conn_string.h"
#include "session/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz_Session s(false);
    Phrase_conn_str(text.c_str(), s.conn);
    ZQ_FUZZ_CHECK(s.conn->database[sizeof s.conn->database - 1] == '\0');
    ZQ_FUZZ_CHECK(s.conn->server_ip[sizeof s.conn->server_ip - 1] == '\0');
    // The plain login: its text is built from the parsed values.
    s.conn->use_ssl = 0;
    s.serve({"K"}, false);
    Login_database(s.conn);
    return 0;
}
