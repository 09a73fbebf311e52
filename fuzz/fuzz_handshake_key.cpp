// The enciphered login's key message: the server's exponent and modulus
// (64 bytes), then the answer. A key the client refuses sends nothing
// secret: the login packet goes only for a usable key.
#include <string.h>

#include "harness.h"
#include "session/connection.h"
#include "session/enciphered_login.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t key_len = size < 64 ? size : 64;
    const std::string key(reinterpret_cast<const char*>(data), key_len);
    const std::string answer(reinterpret_cast<const char*>(data + key_len), size - key_len);
    Fuzz_Session s(false);
    strcpy(s.conn->database, "test");
    strcpy(s.conn->user, "u");
    strcpy(s.conn->password, "p");
    s.conn->use_ssl = 1;
    s.serve({key, answer}, false);
    const bool in = Login_database(s.conn);
    const std::string& sent = s.peer.sent();
    ZQ_FUZZ_CHECK(sent.compare(0, 5, "~ssl~") == 0);
    if (sent.size() > 5) ZQ_FUZZ_CHECK(key_len == 64 && server_key_acceptable(s.conn));
    if (!in) ZQ_FUZZ_CHECK(s.conn->recv_cipher == nullptr && s.conn->sock_fd < 0);
    return 0;
}
