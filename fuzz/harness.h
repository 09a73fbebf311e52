// What every fuzz target shares: a connection record whose socket is the
// in-process peer of tests/client/scripted_peer.h, fed the fuzzer's bytes
// as the server's replies, and the checks a reply reader must pass whatever
// those bytes are.
#ifndef ZQ_FUZZ_HARNESS_H
#define ZQ_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "records/conn_attrs.h"
#include "scripted_peer.h"

// A property the reader broke: the fuzzer keeps the input as a crash.
#define ZQ_FUZZ_CHECK(cond)                                                                      \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            fprintf(stderr, "property broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__);         \
            abort();                                                                             \
        }                                                                                        \
    } while (0)

// How the reply a reader read ends when it is whole.
enum Reply_End {
    END_K,          // the end mark 'K'
    END_LOB_FLAG    // "get lob": the zero flag of its pieces, or 'K' after an error
};

struct Fuzz_Session {
    explicit Fuzz_Session(bool enciphered);
    ~Fuzz_Session();
    Fuzz_Session(const Fuzz_Session&) = delete;
    Fuzz_Session& operator=(const Fuzz_Session&) = delete;

    // The peer answers with these replies, one per command (first_now: the
    // first is there at once, for a reader called without a command).
    void serve(const std::vector<std::string>& replies, bool first_now);
    // Reply bytes the readers have taken (not those left in the receive
    // cache or pushed back).
    int64_t consumed() const;
    bool broken() const { return conn->stream_broken != 0 || conn->sock_fd < 0; }
    // The reply layer's promise, whatever came: a reader either read its
    // reply to its end, leaving nothing pushed back, or marked the stream
    // broken; and a success never leaves it broken.
    void check_outcome(int status, Reply_End end = END_K) const;

    Conn_Attrs* conn = nullptr;
    Scripted_Peer peer;
    std::string stream;   // the replies served, one after the other
    bool enciphered;
};

// Replies of a multi-command target: each a 2-byte big-endian length and
// that many bytes; whatever is left over is the last reply.
std::vector<std::string> split_replies(const uint8_t* data, size_t size);

// Runs body once over a plain and once over an enciphered session.
template <typename Body>
void both_ways(Body body) {
    {
        Fuzz_Session s(false);
        body(s);
    }
    {
        Fuzz_Session s(true);
        body(s);
    }
}

#endif
