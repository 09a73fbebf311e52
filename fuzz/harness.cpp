/*
 * Feeds a connection record from a scripted peer and then judges how far a reader got through the
 * replies. serve() has to run before consumed() or check_outcome() mean anything, since it
 * attaches the peer and records the stream they measure against. A static object sends the
 * readers' printed lines to /dev/null before any target runs.
 */
#include "harness.h"

#include <string.h>

#include "base/out_sink.h"
#include "records/conn_record.h"
#include "wire/transport.h"
#include "zqc_conn.h"

namespace {

// The lines readers print go nowhere: they are not what is fuzzed.
struct Quiet {
    Quiet() {
        Init();
        FILE* f = fopen("/dev/null", "w");
        if (f) out_set_stream(f);
    }
} g_quiet;

}  // namespace

Fuzz_Session::Fuzz_Session(bool enc) : enciphered(enc) {
    conn = conn_new_record();
    if (conn == nullptr) abort();
}

Fuzz_Session::~Fuzz_Session() {
    peer.detach();
    // Nothing is deallocated on the peer's behalf when the record goes.
    conn->has_default_stmt = 0;
    ZQC_CloseConn(&conn);
}

void Fuzz_Session::serve(const std::vector<std::string>& replies, bool first_now) {
    Peer_Script s;
    s.replies = replies;
    s.first_now = first_now;
    s.enciphered = enciphered;
    stream.clear();
    for (const std::string& r : replies) stream += r;
    peer.attach(conn, s);
}

int64_t Fuzz_Session::consumed() const {
    int64_t n = peer.delivered();
    // Delivered bytes still waiting in the cache were not read yet: 10 delivered, cache_count 10,
    // cache_pos 6 and one byte pushed back give 10 - 4 - 1 = 5.
    if (!enciphered) n -= conn->cache_count - conn->cache_pos;
    if (rh_has_push_back(conn)) n -= 1;
    return n;
}

void Fuzz_Session::check_outcome(int status, Reply_End end) const {
    if (status >= 0) ZQ_FUZZ_CHECK(!broken());
    if (broken()) return;
    ZQ_FUZZ_CHECK(!rh_has_push_back(conn));
    const int64_t n = consumed();
    ZQ_FUZZ_CHECK(n > 0 && n <= (int64_t)stream.size());
    const char last = stream[(size_t)n - 1];
    switch (end) {
    case END_K:
        ZQ_FUZZ_CHECK(last == 'K');
        break;
    case END_LOB_FLAG:
        ZQ_FUZZ_CHECK(last == 'K' || (n >= 4 && memcmp(&stream[(size_t)n - 4], "\0\0\0\0", 4) == 0));
        break;
    }
}

std::vector<std::string> split_replies(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p + 2 <= size) {
        const size_t n = ((size_t)data[p] << 8) | data[p + 1];
        p += 2;
        // A length beyond the remaining input ends the splitting after its two bytes are skipped,
        // so 00 09 41 4B yields the single reply "AK".
        if (n > size - p) break;
        out.emplace_back(reinterpret_cast<const char*>(data + p), n);
        p += n;
    }
    if (p < size) out.emplace_back(reinterpret_cast<const char*>(data + p), size - p);
    return out;
}
