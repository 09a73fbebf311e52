// Buffered transport against a socketpair peer, with the send/recv seam
// counting calls and injecting partial sends, EINTR and early ends.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames/command_frame.h"
#include "records/conn_record.h"
#include "turing.h"
#include "wire/keystream.h"
#include "wire/transport.h"
#include "wire/transport_seam.h"

namespace {

using Bytes = std::vector<unsigned char>;

// What the seam saw and what it should do.
struct Seam_State {
    std::vector<size_t> send_sizes;   // bytes each send() call moved
    int recv_calls = 0;
    size_t send_limit = 0;            // >0: a send moves at most this many bytes
    int send_eintr = 0;               // next n sends fail with EINTR
    int recv_eintr = 0;               // next n receives fail with EINTR
    // Flags are OR-ed over all sends, so a set bit means that at least one send used it.
    int send_flags_seen = 0;
};
// Global because the seam is a pair of plain function pointers with no context argument. It has no
// lock, so only the client side may run through it; the peer helpers call ::send and ::recv
// directly, also from the writer threads.
Seam_State g_seam;

// An injected EINTR returns before anything is recorded, and failed sends are not recorded either,
// so send_sizes lists only the calls that moved bytes.
ssize_t seam_send(int fd, const void* b, size_t n, int flags) {
    g_seam.send_flags_seen |= flags;
    if (g_seam.send_eintr > 0) {
        g_seam.send_eintr--;
        errno = EINTR;
        return -1;
    }
    // The request itself is shortened, so the caller meets a true short count and has to send the
    // rest.
    if (g_seam.send_limit && n > g_seam.send_limit) n = g_seam.send_limit;
    ssize_t r = ::send(fd, b, n, flags);
    if (r >= 0) g_seam.send_sizes.push_back((size_t)r);
    return r;
}

ssize_t seam_recv(int fd, void* b, size_t n, int flags) {
    // Counted before the EINTR check, so interrupted receives are part of recv_calls, unlike
    // interrupted sends in send_sizes.
    g_seam.recv_calls++;
    if (g_seam.recv_eintr > 0) {
        g_seam.recv_eintr--;
        errno = EINTR;
        return -1;
    }
    return ::recv(fd, b, n, flags);
}

// Tests may set sock_fd to -1, hence the check before close. The semaphore lies inside the record
// and must be destroyed before the record is freed. Cipher states and the error text are not
// released here; the tests that create them do that.
struct Conn_Deleter {
    void operator()(Conn_Attrs* c) const {
        if (c->sock_fd >= 0) close(c->sock_fd);
        sem_destroy(&c->conn_lock);
        free(c);
    }
};

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        Init();
        // The counters are reset before the seam functions are installed, so nothing from an
        // earlier test is counted.
        g_seam = Seam_State();
        zq_sys_send = seam_send;
        zq_sys_recv = seam_recv;
        int sv[2];
        // sv[0] becomes the client's socket, owned by conn, and sv[1] the peer's, owned by the
        // fixture.
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        conn.reset(conn_new_record());
        conn->sock_fd = sv[0];
        peer = sv[1];
    }
    void TearDown() override {
        // The pointers are global and would otherwise stay redirected for later tests. conn
        // outlives this method: the fixture's destructor frees it and closes its socket.
        zq_sys_send = ::send;
        zq_sys_recv = ::recv;
        if (peer >= 0) close(peer);
    }

    // Everything the peer has received so far (non-blocking drain).
    Bytes peer_read_all() {
        Bytes out;
        unsigned char buf[65536];
        for (;;) {
            // MSG_DONTWAIT ends the loop when nothing is waiting instead of blocking; an end of
            // stream or an error ends it too.
            ssize_t r = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // A send may block once the socket buffer is full, so the tests with long streams call this
    // from a second thread while the client reads.
    void peer_write(const Bytes& b) {
        ASSERT_EQ((ssize_t)b.size(), ::send(peer, b.data(), b.size(), MSG_NOSIGNAL));
    }
    void close_peer() {
        close(peer);
        // Keeps TearDown from closing the descriptor a second time, when its number could already
        // belong to something else.
        peer = -1;
    }

    std::unique_ptr<Conn_Attrs, Conn_Deleter> conn;
    int peer = -1;
};

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    // The step 7 is odd, so the values repeat only after 256 bytes and a lost or shifted piece
    // shows; different seeds tell the chunks apart.
    for (size_t i = 0; i < n; i++) b[i] = (unsigned char)(i * 7 + seed);
    return b;
}

Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes r(a);
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

TEST_F(Transport, ChunkOf2048IsBufferedUntilFlush) {
    Bytes a = pattern(2048, 1);
    // 2048 is the largest chunk that is copied into the buffer; the result 0 says that nothing was
    // sent yet.
    EXPECT_EQ(0, rh_send(conn.get(), a.data(), (int)a.size()));
    EXPECT_TRUE(g_seam.send_sizes.empty());
    EXPECT_EQ(0, rh_flush(conn.get()));
    EXPECT_EQ(std::vector<size_t>{2048}, g_seam.send_sizes);
    EXPECT_EQ(a, peer_read_all());
    EXPECT_EQ(0, conn->send_fill);
}

TEST_F(Transport, ChunkOf2049GoesDirectlyAfterTheBufferedBytes) {
    Bytes small = pattern(10, 3);
    Bytes big = pattern(2049, 5);
    EXPECT_EQ(0, rh_send(conn.get(), small.data(), 10));
    // One byte over the limit makes the chunk go out directly. The 10 buffered bytes must leave
    // first or the peer would see them out of order, and the result is the chunk's own size.
    EXPECT_EQ(2049, rh_send(conn.get(), big.data(), 2049));
    EXPECT_EQ((std::vector<size_t>{10, 2049}), g_seam.send_sizes);
    EXPECT_EQ(0, conn->send_fill);
    EXPECT_EQ(cat(small, big), peer_read_all());
}

TEST_F(Transport, BufferHolds8191AndTheNextByteFlushesFirst) {
    Bytes all;
    for (int i = 0; i < 4; i++) {
        Bytes c = pattern(2047, (unsigned)i);
        EXPECT_EQ(0, rh_send(conn.get(), c.data(), 2047));
        all = cat(all, c);
    }
    Bytes three = pattern(3, 9);
    EXPECT_EQ(0, rh_send(conn.get(), three.data(), 3));
    all = cat(all, three);
    // 4 * 2047 + 3 = 8191, the most the buffer holds without sending.
    EXPECT_EQ(8191, conn->send_fill);
    EXPECT_TRUE(g_seam.send_sizes.empty());

    // This byte no longer fits, so the full buffer is sent first and the byte starts a new one,
    // which leaves send_fill at 1.
    unsigned char one = 0xAB;
    // The flush's send result.
    EXPECT_EQ(8191, rh_send(conn.get(), &one, 1));
    EXPECT_EQ(std::vector<size_t>{8191}, g_seam.send_sizes);
    EXPECT_EQ(1, conn->send_fill);
    EXPECT_EQ(all, peer_read_all());
    EXPECT_EQ(0, rh_flush(conn.get()));
    EXPECT_EQ(Bytes{0xAB}, peer_read_all());
}

TEST_F(Transport, ZeroBytesDoNothing) {
    EXPECT_EQ(0, rh_send(conn.get(), "x", 0));
    EXPECT_EQ(0, rh_flush(conn.get()));
    unsigned char b = 0x55;
    // The peer has written nothing, so a read of zero bytes that touched the socket would block
    // here.
    EXPECT_TRUE(rh_recv(conn.get(), &b, 0));
    EXPECT_EQ(0x55, b);
    EXPECT_TRUE(g_seam.send_sizes.empty());
    EXPECT_EQ(0, g_seam.recv_calls);
}

TEST_F(Transport, PartialSendsAreRepeatedUntilAllIsSent) {
    g_seam.send_limit = 100;
    // One interrupted send must be retried rather than reported as a failure.
    g_seam.send_eintr = 1;
    Bytes big = pattern(5000, 11);
    EXPECT_EQ(5000, rh_send(conn.get(), big.data(), 5000));
    // 700 bytes stay in the buffer and go out with the flush, again at most 100 at a time.
    Bytes small = pattern(700, 13);
    rh_send(conn.get(), small.data(), 700);
    EXPECT_EQ(0, rh_flush(conn.get()));
    EXPECT_EQ(cat(big, small), peer_read_all());
    EXPECT_EQ(57u, g_seam.send_sizes.size());  // 50 pieces of the chunk, 7 of the buffer
    EXPECT_TRUE(g_seam.send_flags_seen & MSG_NOSIGNAL);
}

TEST_F(Transport, SendToAClosedPeerFailsWithoutASignal) {
    close_peer();
    Bytes a = pattern(3000, 1);
    EXPECT_EQ(-1, rh_send(conn.get(), a.data(), 3000));  // would raise SIGPIPE without MSG_NOSIGNAL
    // The 10 bytes are only buffered, so the closed peer shows at the flush. The flush empties the
    // buffer even when it fails, and those bytes are not kept for another try.
    rh_send(conn.get(), a.data(), 10);
    EXPECT_EQ(-1, rh_flush(conn.get()));
    EXPECT_EQ(0, conn->send_fill);
}

TEST_F(Transport, FailedFlushDropsTheDirectChunk) {
    Bytes small = pattern(10, 1);
    rh_send(conn.get(), small.data(), 10);
    close_peer();
    Bytes big = pattern(3000, 2);
    // The buffered bytes have to go first; once they are lost, sending the chunk would leave a gap
    // in the stream.
    EXPECT_EQ(-1, rh_send(conn.get(), big.data(), 3000));
    EXPECT_EQ(0u, g_seam.send_sizes.size());
    EXPECT_EQ(0, conn->send_fill);
}

TEST_F(Transport, PushedBackByteIsServedFirst) {
    rh_push_back(conn.get(), 'K');
    char c = 0;
    EXPECT_TRUE(rh_recv_char(conn.get(), &c));
    EXPECT_EQ('K', c);
    EXPECT_EQ(0, g_seam.recv_calls);

    peer_write({0x01, 0x02, 0x03});
    rh_push_back(conn.get(), 'A');
    unsigned char four[4] = {};
    // One read joins both sources: the pushed-back byte comes first, then three bytes from the
    // socket.
    EXPECT_TRUE(rh_recv(conn.get(), four, 4));
    EXPECT_EQ((Bytes{'A', 1, 2, 3}), Bytes(four, four + 4));
    EXPECT_FALSE(rh_has_push_back(conn.get()));
}

TEST_F(Transport, PushedBackZeroByteIsNotLost) {
    // Zero is a valid byte, so whether a byte is pushed back must be known apart from its value.
    rh_push_back(conn.get(), 0x00);
    peer_write({0x4B});
    unsigned char two[2] = {0xFF, 0xFF};
    EXPECT_TRUE(rh_recv(conn.get(), two, 2));
    EXPECT_EQ((Bytes{0x00, 0x4B}), Bytes(two, two + 2));
}

TEST_F(Transport, CacheServesReadsAndEmptiesExactly) {
    peer_write(pattern(10, 0));
    unsigned char buf[10];
    ASSERT_TRUE(rh_recv(conn.get(), buf, 4));
    EXPECT_EQ(1, g_seam.recv_calls);
    // The first receive brought all ten bytes, so these six come from the cache. Reading exactly
    // what is left must leave it empty, or the next read would return old bytes.
    ASSERT_TRUE(rh_recv(conn.get(), buf + 4, 6));  // exactly what is left
    EXPECT_EQ(pattern(10, 0), Bytes(buf, buf + 10));
    EXPECT_EQ(1, g_seam.recv_calls);

    peer_write({9});
    ASSERT_TRUE(rh_recv(conn.get(), buf, 1));  // next read goes to the socket
    EXPECT_EQ(2, g_seam.recv_calls);
    EXPECT_EQ(9, buf[0]);
}

TEST_F(Transport, ReadSpanningRefillsKeepsSurplus) {
    Bytes data = pattern(20000, 4);
    std::thread writer([&] { peer_write(data); });
    Bytes got(20000);
    // A receive may bring more than the 12000 bytes asked for; the surplus must stay for the
    // second read, or the two halves would not join up.
    ASSERT_TRUE(rh_recv(conn.get(), got.data(), 12000));
    ASSERT_TRUE(rh_recv(conn.get(), got.data() + 12000, 8000));
    writer.join();
    EXPECT_EQ(data, got);
}

TEST_F(Transport, PlainReadTriesThreeTimesOnAClosedPeer) {
    close_peer();
    unsigned char b;
    g_seam.recv_eintr = 2;  // interruptions are not tries
    EXPECT_FALSE(rh_recv(conn.get(), &b, 1));
    // The closed peer gives an empty receive on each of the three tries, and the two interruptions
    // come on top: 5 calls.
    EXPECT_EQ(2 + 3, g_seam.recv_calls);
}

TEST_F(Transport, ReceiveTimeoutCountsAsATry) {
    // 20000 microseconds, so three tries take about 60 ms. The peer stays open and silent, and
    // without the timeout the receive would never return.
    timeval tv{0, 20000};
    setsockopt(conn->sock_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    unsigned char b;
    EXPECT_FALSE(rh_recv(conn.get(), &b, 1));
    EXPECT_EQ(3, g_seam.recv_calls);
}

// Stand-ins for the keystream states: only their presence is looked at on
// the paths below, which never reach the keystream.
alignas(64) unsigned char g_fake_state[2][4096];
TuringData* fake_state(int i) { return reinterpret_cast<TuringData*>(g_fake_state[i]); }

TEST_F(Transport, EncipheredReadFailsAtTheFirstEmptyReceive) {
    conn->use_ssl = 1;
    // These static blocks may stand in the record because Conn_Deleter does not free the cipher
    // fields.
    conn->recv_cipher = fake_state(0);
    conn->send_cipher = fake_state(1);
    close_peer();
    unsigned char b[4];
    EXPECT_FALSE(rh_recv(conn.get(), b, 4));
    // An enciphered read gives up after one empty receive, where a plain read tries three times.
    EXPECT_EQ(1, g_seam.recv_calls);
}

TEST_F(Transport, NoSocketFailsAtOnce) {
    unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, rh_send(conn.get(), b, 4));
    // Kept for the close at the end, since the deleter skips a record whose sock_fd is -1. The
    // four bytes buffered just before are dropped by the failing flush.
    int fd = conn->sock_fd;
    conn->sock_fd = -1;  // a failed login closed it
    EXPECT_EQ(-1, rh_flush(conn.get()));
    EXPECT_EQ(0, conn->send_fill);
    EXPECT_EQ(-1, rh_send(conn.get(), b, 4));
    EXPECT_EQ(-1, rh_send(conn.get(), pattern(3000, 0).data(), 3000));
    EXPECT_FALSE(rh_recv(conn.get(), b, 4));
    // A non-null start value, so the null seen afterwards must have been written by the call.
    char* s = reinterpret_cast<char*>(1);
    EXPECT_EQ(-4, rh_recv_str(conn.get(), &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_TRUE(g_seam.send_sizes.empty());
    EXPECT_EQ(0, g_seam.recv_calls);
    close(fd);
}

TEST_F(Transport, EncipheredWithoutStatesFailsAtOnce) {
    conn->use_ssl = 1;  // a refused enciphered login freed the states
    unsigned char b[4] = {1, 2, 3, 4};
    // Even a chunk small enough for the buffer is refused, because it could later leave
    // unenciphered.
    EXPECT_EQ(-1, rh_send(conn.get(), b, 4));
    EXPECT_EQ(-1, rh_send(conn.get(), pattern(3000, 0).data(), 3000));
    // Bytes are waiting, so the failing read and the count of 0 show that the refusal comes before
    // any receive.
    peer_write({1, 2, 3, 4});
    EXPECT_FALSE(rh_recv(conn.get(), b, 4));
    EXPECT_TRUE(g_seam.send_sizes.empty());
    EXPECT_EQ(0, g_seam.recv_calls);
    EXPECT_TRUE(peer_read_all().empty());  // nothing went out in clear
}

TEST_F(Transport, NumbersTravelBigEndian) {
    rh_send_int16(conn.get(), 1);
    rh_send_int32(conn.get(), 1);
    rh_send_int64(conn.get(), 1);
    rh_send_int16(conn.get(), -2);
    rh_send_int32(conn.get(), 0x01020304);
    rh_flush(conn.get());
    Bytes expect = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFE, 1, 2, 3, 4};
    EXPECT_EQ(expect, peer_read_all());

    // After the integers come 3F800000, which is 1.0 as a float, and C004000000000000, which is
    // -1.25 * 2 = -2.5 as a double. The last eight bytes have only the sign bit set, the smallest
    // int64.
    peer_write({0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x3F, 0x80, 0, 0,
                0xC0, 0x04, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0});
    int16_t a = 0;
    int32_t b = 0;
    int64_t c = 0;
    float f = 0;
    double d = 0;
    int64_t m = 0;
    ASSERT_TRUE(rh_recv_int16(conn.get(), &a));
    ASSERT_TRUE(rh_recv_int32(conn.get(), &b));
    ASSERT_TRUE(rh_recv_int64(conn.get(), &c));
    ASSERT_TRUE(rh_recv_r4(conn.get(), &f));
    ASSERT_TRUE(rh_recv_r8(conn.get(), &d));
    ASSERT_TRUE(rh_recv_int64(conn.get(), &m));
    EXPECT_EQ(1, a);
    EXPECT_EQ(1, b);
    EXPECT_EQ(1, c);
    EXPECT_EQ(1.0f, f);
    EXPECT_EQ(-2.5, d);
    EXPECT_EQ(INT64_MIN, m);
}

TEST_F(Transport, FailedNumberReadLeavesTheOutArgument) {
    // One byte of the four arrives. The value may be stored only when it is complete, so v keeps
    // its 77.
    peer_write({0x12});
    close_peer();
    int32_t v = 77;
    EXPECT_FALSE(rh_recv_int32(conn.get(), &v));
    EXPECT_EQ(77, v);
    double d = 1.5;
    EXPECT_FALSE(rh_recv_r8(conn.get(), &d));
    EXPECT_EQ(1.5, d);
}

TEST_F(Transport, StringLengths) {
    struct Case {
        Bytes wire;
        int status;
        const char* text;  // nullptr: no text
    };
    // Length 0 gives an allocated empty string, not null. A refused length consumes just its own
    // four bytes, so the 'Z' written next is still the next byte read.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, ""},
        {{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}, 0, "hello"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -4, nullptr},       // negative
        {{0x7F, 0xFF, 0xFF, 0xFF}, -4, nullptr},       // absurd: refused unread
        {{0x80, 0x00, 0x00, 0x00}, -4, nullptr},
    };
    for (const Case& k : cases) {
        peer_write(k.wire);
        peer_write({'Z'});  // whatever follows stays in place
        char* s = reinterpret_cast<char*>(1);
        EXPECT_EQ(k.status, rh_recv_str(conn.get(), &s));
        if (k.text) {
            ASSERT_NE(nullptr, s);
            EXPECT_STREQ(k.text, s);
        } else {
            EXPECT_EQ(nullptr, s);
        }
        free(s);
        char z = 0;
        ASSERT_TRUE(rh_recv_char(conn.get(), &z));
        EXPECT_EQ('Z', z);
    }
}

TEST_F(Transport, StringCutShortIsANetworkFailure) {
    // Nine bytes are announced and two arrive; the partial text is not handed out.
    peer_write({0, 0, 0, 9, 'a', 'b'});
    close_peer();
    char* s = reinterpret_cast<char*>(1);
    EXPECT_EQ(-4, rh_recv_str(conn.get(), &s));
    EXPECT_EQ(nullptr, s);
}

TEST_F(Transport, CacheWriters) {
    unsigned char buf[32];
    memset(buf, 0xEE, sizeof buf);
    int pos = 0;
    // Each writer moves pos forward and returns the new position: 2, 2 + 4 = 6, 6 + 8 = 14, 14 + 3
    // = 17. The 0xEE left at index 17 shows that no terminator follows the text.
    EXPECT_EQ(2, rh_put_cache_int16(buf, pos, 1));
    EXPECT_EQ(6, rh_put_cache_int32(buf, pos, 1));
    EXPECT_EQ(14, rh_put_cache_int64(buf, pos, 1));
    EXPECT_EQ(17, rh_put_cache(buf, pos, "abc", 3));
    EXPECT_EQ(17, pos);
    Bytes expect = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 'b', 'c', 0xEE};
    EXPECT_EQ(expect, Bytes(buf, buf + 18));
}

// The keystream rule computed independently: byte i of a direction is
// XORed with block[pos % 340], and a new block follows every 3400 bytes.
struct Reference_Stream {
    std::unique_ptr<TuringData> t{new TuringData()};
    int pos = 0;
    // The order matters: the key is set up first, then the IV, here of length 0, and only then can
    // the first block be generated.
    explicit Reference_Stream(const unsigned char* key) {
        turing_key(t.get(), key, 32);
        unsigned char iv[1] = {0};
        turing_IV(t.get(), iv, 0);
        turing_gen(t.get(), t->keystream);
    }
    // Each block is used ten times: byte 340 takes block[0] again, and byte 3400 takes the first
    // byte of the next block. pos carries over between calls, so one object stands for one
    // direction of the stream.
    void apply(Bytes& b) {
        for (auto& c : b) {
            c ^= t->keystream[pos % 340];
            if (++pos == 3400) {
                turing_gen(t.get(), t->keystream);
                pos = 0;
            }
        }
    }
};

class Enciphered : public Transport {
protected:
    void SetUp() override {
        // The base SetUp creates conn, which the keying below needs.
        Transport::SetUp();
        for (int i = 0; i < 32; i++) key[i] = (unsigned char)(i * 13 + 5);
        conn->use_ssl = 1;
        init_turing_key(conn.get(), key, 32);
        ASSERT_NE(nullptr, conn->send_cipher);
        ASSERT_NE(nullptr, conn->recv_cipher);
    }
    void TearDown() override {
        // Must come before the record goes, since Conn_Deleter does not release the states.
        free_turing_states(conn.get());
        Transport::TearDown();
    }
    unsigned char key[32];
};

TEST_F(Enciphered, SentStreamIsPlainXorKeystreamInStreamOrder) {
    Bytes small = pattern(10, 1);
    Bytes big = pattern(3500, 2);  // direct, and across the 3400-byte block change
    const Bytes big_before = big;
    Bytes tail = pattern(2000, 3);
    // The 10 bytes are buffered, the 3500 go out directly and the 2000 wait for the flush. The
    // block change at stream byte 3400 falls on index 3390 of big.
    rh_send(conn.get(), small.data(), 10);
    rh_send(conn.get(), big.data(), (int)big.size());
    EXPECT_EQ(big_before, big);  // the caller's bytes are not enciphered in place
    rh_send(conn.get(), tail.data(), (int)tail.size());
    ASSERT_EQ(0, rh_flush(conn.get()));
    Bytes wire = peer_read_all();
    Reference_Stream ref(key);
    // XOR with the same keystream undoes itself, so applying the reference to the wire bytes must
    // give back the plain text.
    ref.apply(wire);
    EXPECT_EQ(cat(cat(small, big), tail), wire);
}

void* no_memory(size_t) { return nullptr; }

TEST_F(Enciphered, FailedCopyOfADirectChunkBreaksTheStream) {
    Bytes small = pattern(10, 1);
    Bytes big = pattern(3500, 2);
    ASSERT_EQ(0, rh_send(conn.get(), small.data(), 10));
    // The direct chunk is enciphered in a copy, and this makes that allocation fail. malloc is put
    // back before the checks so that only the one call is affected.
    zq_sys_alloc = no_memory;
    const int r = rh_send(conn.get(), big.data(), (int)big.size());
    zq_sys_alloc = ::malloc;
    EXPECT_EQ(-1, r);
    EXPECT_EQ(1, conn->stream_broken);
    // The 10 bytes buffered earlier have not reached the peer either.
    EXPECT_TRUE(peer_read_all().empty());
    // No later command goes out on the keystream that is out of step.
    EXPECT_EQ(-4, stream_usable(conn.get()));
    EXPECT_EQ(1, conn->stream_broken);
    sendCommand0(conn.get(), "select 1");
    EXPECT_TRUE(peer_read_all().empty());
    // The error text is a separate allocation that Conn_Deleter leaves alone.
    free(conn->Error_Text);
    conn->Error_Text = nullptr;
}

TEST_F(Enciphered, PushedBackByteIsNotDecipheredAgain) {
    Bytes plain = {'x', 'y', 'z'};
    Bytes wire = plain;
    Reference_Stream ref(key);
    ref.apply(wire);
    peer_write(wire);
    rh_push_back(conn.get(), 'A');
    unsigned char four[4];
    ASSERT_TRUE(rh_recv(conn.get(), four, 4));
    EXPECT_EQ((Bytes{'A', 'x', 'y', 'z'}), Bytes(four, four + 4));
    // Only x, y and z advanced the keystream; counting 'A' as well would put the later bytes out
    // of step.
    EXPECT_EQ(3, conn->recv_cipher->keystream_pos);
    // Enciphered bytes are read as they are needed, never from the cache.
    EXPECT_EQ(nullptr, rh_cache_take(conn.get(), 0));
}

TEST_F(Enciphered, ReceivedStreamAcrossBlocks) {
    Bytes plain = pattern(7000, 9);
    Bytes wire = plain;
    Reference_Stream ref(key);
    ref.apply(wire);
    std::thread writer([&] { peer_write(wire); });
    Bytes got(7000);
    size_t off = 0;
    // The pieces add up to 7000. The first two end at 3399, so the piece of 2 takes the last byte
    // of one block and the first of the next; the final 598 run from 6402 across the change at
    // 6800.
    for (int piece : {1, 3398, 2, 1, 3000, 598}) {
        ASSERT_TRUE(rh_recv(conn.get(), got.data() + off, piece));
        off += (size_t)piece;
    }
    writer.join();
    EXPECT_EQ(plain, got);
}

TEST_F(Transport, ResetStreamForgetsLeftovers) {
    peer_write({1, 2, 3});
    unsigned char b;
    // This one-byte read pulls all three bytes into the cache, so 2 and 3 are there for the reset
    // to discard.
    ASSERT_TRUE(rh_recv(conn.get(), &b, 1));
    rh_push_back(conn.get(), 'X');
    rh_send(conn.get(), "abc", 3);
    rh_reset_stream(conn.get());
    EXPECT_EQ(0, conn->send_fill);
    EXPECT_FALSE(rh_has_push_back(conn.get()));
    // Neither the pushed-back byte nor the cached 2, 3 come back, and the
    // unsent bytes never leave.
    peer_write({7});
    ASSERT_TRUE(rh_recv(conn.get(), &b, 1));
    EXPECT_EQ(7, b);
    EXPECT_EQ(0, rh_flush(conn.get()));
    EXPECT_TRUE(g_seam.send_sizes.empty());
}

// The row reader's path: bytes straight from the cache when it holds them
// all, with the cache's bookkeeping; nothing while a byte is pushed back.
TEST_F(Transport, CacheTakeServesOnlyWhatTheCacheHolds) {
    const Bytes six = pattern(6, 4);
    peer_write(six);
    unsigned char first;
    ASSERT_TRUE(rh_recv(conn.get(), &first, 1));   // fills the cache with all six
    const unsigned char* p = rh_cache_take(conn.get(), 3);
    ASSERT_NE(nullptr, p);
    // p points into the cache itself, so the bytes are compared before another read can refill it.
    EXPECT_EQ(Bytes(six.begin() + 1, six.begin() + 4), Bytes(p, p + 3));
    EXPECT_EQ(nullptr, rh_cache_take(conn.get(), 3));   // only two are left
    rh_push_back(conn.get(), 'K');
    // Two bytes are cached, but 'K' is due before them, so taking from the cache now would break
    // the order.
    EXPECT_EQ(nullptr, rh_cache_take(conn.get(), 1));
    unsigned char rest[3];
    // Getting six[4] and six[5] here shows that the two refused takes consumed nothing.
    ASSERT_TRUE(rh_recv(conn.get(), rest, 3));
    EXPECT_EQ((Bytes{'K', six[4], six[5]}), Bytes(rest, rest + 3));
    EXPECT_EQ(1, g_seam.recv_calls);
}

}  // namespace
