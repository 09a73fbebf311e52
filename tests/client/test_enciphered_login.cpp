// The enciphered login's pieces: text packing, RSA blocks, session key,
// keystream rule, and the exchange against an in-test peer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "python_oracle.h"
#include "records/conn_attrs.h"
#include "session/enciphered_login.h"
#include "turing.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A fixed 256-bit key pair (n = p * q, e = 65537) from an independent
// Python computation:
//   p = 0xcff15d616abc7cb689b6af9390006775, q = 0xda06e7382554dec00fe2fbef3c16668f
//   d = pow(65537, -1, lcm(p - 1, q - 1))
const char kP[] = "0xcff15d616abc7cb689b6af9390006775";
// Both primes are kept as text because they are pasted into Python programs; the C++ side only
// ever receives their product n.
const char kQ[] = "0xda06e7382554dec00fe2fbef3c16668f";

struct ConnDeleter {
    // The cipher states hang off the record, so they must be released while its pointers can still
    // be read.
    void operator()(Conn_Attrs* c) const {
        free_turing_states(c);
        free(c);
    }
};
using Conn = std::unique_ptr<Conn_Attrs, ConnDeleter>;

Conn new_conn() {
    Conn c(static_cast<Conn_Attrs*>(calloc(1, sizeof(Conn_Attrs))));
    // Zeroed memory would leave descriptor 0, which is a valid one; -1 marks the record as having
    // no socket.
    c->sock_fd = -1;
    return c;
}

std::string hex(const Bytes& b) {
    std::string s;
    char buf[3];
    for (unsigned char x : b) {
        snprintf(buf, sizeof buf, "%02x", x);
        s += buf;
    }
    return s;
}

// Reads two digits at a time and ignores an odd last one. Empty input gives an empty result, which
// is how a failed Python run shows up in the callers' size checks.
Bytes unhex(const std::string& s) {
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back((unsigned char)strtoul(s.substr(i, 2).c_str(), nullptr, 16));
    return b;
}

// Runs a Python program over `arg` (a hex text) and returns its printed line.
std::string python(const std::string& program, const std::string& arg) {
    // Failure and unexpected output both become an empty string, so callers must check the size or
    // compare the text.
    const Python_Output out = run_python(program, {arg});
    return out.ok && out.lines.size() == 1 ? out.lines[0] : "";
}

// Ends with a separator so that a caller can append its own statements, which may use n, e and d.
// The private exponent uses lcm(p - 1, q - 1), written as the product divided by the gcd.
std::string py_key_prelude() {
    return std::string("import sys, math; p = ") + kP + "; q = " + kQ +
           "; n = p * q; e = 65537; d = pow(e, -1, (p - 1) * (q - 1) // math.gcd(p - 1, q - 1)); ";
}

// Loads e and n into the record's digits, from Python's value of n.
void load_fixed_key(Conn_Attrs* c) {
    Bytes n = unhex(python(py_key_prelude() + "print(n.to_bytes(32, \"little\").hex())", ""));
    // A fatal assertion in a helper returns from the helper only; the calling test carries on,
    // with the record's key still unset.
    ASSERT_EQ(n.size(), 32u);
    memset(c->rsa_exponent, 0, sizeof c->rsa_exponent);
    c->rsa_exponent[0] = 65537;
    // Digits are stored least significant first, each from four little-endian bytes: 01 02 03 04
    // gives 0x04030201. The top byte is widened to unsigned before the shift, because shifting it
    // as an int could reach the sign bit.
    for (int i = 0; i < 8; ++i)
        c->rsa_modulus[i] = n[4 * i] | (n[4 * i + 1] << 8) | (n[4 * i + 2] << 16) | (uint32_t(n[4 * i + 3]) << 24);
}

std::string text_of(size_t len) {
    std::string t;
    for (size_t i = 0; i < len; ++i) t += char('A' + i % 26);
    return t;
}

TEST(EncipheredLogin, InsertSevenPacksGroupsOfThirty) {
    // The lengths sit on and around multiples of 30. At 30 the pair of 7 bytes ends the text; at
    // 59 one group is packed and 29 characters stay plain; 449 has 14 groups and grows by 28 to
    // 477.
    for (size_t len : {0u, 1u, 29u, 30u, 31u, 59u, 60u, 61u, 449u}) {
        std::string text = text_of(len);
        std::string want;
        size_t i = 0;
        for (; i + 30 <= len; i += 30) want += text.substr(i, 30) + "\x07\x07";
        want += text.substr(i);
        // insert_7 expands in place, so the area must have room for the added bytes. The 'z'
        // filling ensures that the terminator found afterwards was written by the call.
        std::vector<char> area(600, 'z');
        memcpy(area.data(), text.c_str(), len + 1);
        insert_7(area.data());
        EXPECT_EQ(std::string(area.data(), want.size()), want) << len;
        EXPECT_EQ(area[want.size()], '\0') << len;
        EXPECT_EQ(want.size(), len + 2 * (len / 30));
    }
}

TEST(EncipheredLogin, RsaEncryptBlocksAndTail) {
    auto c = new_conn();
    // e = 1: each block is its own cipher text, so the layout shows.
    c->rsa_exponent[0] = 1;
    // This modulus is 2^256 - 1, larger than the test blocks, so raising them to the power 1
    // returns them unchanged.
    for (int i = 0; i < 8; ++i) c->rsa_modulus[i] = 0xFFFFFFFF;
    Bytes area(100, 0xAB);
    for (int i = 0; i < 40; ++i) area[i] = (unsigned char)i;
    // 40 bytes are one full block and a tail of 8. The tail is widened to 32 bytes in place, so
    // the caller's buffer must reach the next multiple of 32, here 64.
    rsa_encrypt(c.get(), area.data(), 40);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(area[i], i);
    for (int i = 40; i < 64; ++i) EXPECT_EQ(area[i], 0) << "tail block zero-padded";
    EXPECT_EQ(area[64], 0xAB);
    rsa_encrypt(c.get(), area.data() + 64, 32);  // no tail: nothing past the count
    EXPECT_EQ(area[96], 0xAB);

    // e = 65537 against Python's pow.
    load_fixed_key(c.get());
    Bytes plain(64);
    for (int i = 0; i < 64; ++i) plain[i] = (unsigned char)(i * 7 + 1);
    // RSA can only return blocks smaller than the modulus. Clearing the top bit of each block's
    // last byte, the most significant one, keeps the block below 2^255, and n is above that.
    plain[31] &= 0x7F;
    plain[63] &= 0x7F;
    Bytes work = plain;
    rsa_encrypt(c.get(), work.data(), 64);
    std::string want = python(py_key_prelude() +
                                  "b = bytes.fromhex(sys.argv[1]); "
                                  "print(b\"\".join(pow(int.from_bytes(b[i:i+32], \"little\"), e, n).to_bytes(32, \"little\") "
                                  "for i in (0, 32)).hex())",
                              hex(plain));
    EXPECT_EQ(hex(work), want);
}

TEST(EncipheredLogin, SessionKeyLayoutAndPasswordMixing) {
    // Each word least significant byte first: the bytes 00 to 1e, then ff.
    const uint32_t words[8] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C,
                               0x13121110, 0x17161514, 0x1B1A1918, 0xFF1E1D1C};
    // Byte i XORed with password[i % length], the top bit of byte 31 cleared.
    struct {
        // An empty password leaves the words unmixed, so the length must not be used as a divisor
        // then. For "secret", byte 31 takes character 31 % 6 = 1, 'e': ff XOR 65 is 9a, and
        // clearing the top bit gives 1a.
        const char* password;
        const char* key;
    } rows[] = {
        {"", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e7f"},
        {"x", "78797a7b7c7d7e7f707172737475767768696a6b6c6d6e6f6061626364656607"},
        {"secret", "736fcf3886416f914b96ae0b5873e78e663ca5b23cf1abf5e093e44c059c3640"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.password);
        unsigned char key[32];
        make_session_key(key, words, row.password);
        EXPECT_EQ(row.key, hex(Bytes(key, key + 32)));
    }
}

TEST(EncipheredLogin, ServerKeyChecks) {
    struct {
        // The lowest two exponent digits and the lowest and highest modulus digits. Exponents 0, 1
        // and 2 are refused, but e1 counts too, so e0 = 0 alone is no reason to refuse. The
        // modulus must be odd and have its top bit set, which keeps it above any session key,
        // since those stay below 2^255.
        uint32_t e0, e1, n0, n7;
        bool ok;
    } rows[] = {
        {65537, 0, 0x12345677, 0x80000000, true},  {3, 0, 1, 0xFFFFFFFF, true},
        {0, 1, 1, 0x80000000, true},               // e = 2^32: large, fine
        {0, 0, 1, 0x80000000, false},              {1, 0, 1, 0x80000000, false},
        {2, 0, 1, 0x80000000, false},              {65537, 0, 0x12345678, 0x80000000, false},
        {65537, 0, 1, 0x7FFFFFFF, false},
    };
    for (const auto& row : rows) {
        auto c = new_conn();
        c->rsa_exponent[0] = row.e0;
        c->rsa_exponent[1] = row.e1;
        c->rsa_modulus[0] = row.n0;
        c->rsa_modulus[7] = row.n7;
        EXPECT_EQ(server_key_acceptable(c.get()), row.ok) << row.e0 << " " << row.n0 << " " << row.n7;
    }
}

TEST(EncipheredLogin, KeystreamRulePositions) {
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) key[i] = (unsigned char)(i * 13);
    auto c = new_conn();
    init_turing_key(c.get(), key, 32);
    ASSERT_NE(c->recv_cipher, nullptr);
    ASSERT_NE(c->send_cipher, nullptr);
    EXPECT_EQ(c->recv_cipher->keystream_pos, 0);

    // Reference blocks from a state keyed the same way.
    std::unique_ptr<TuringData> ref(new TuringData);
    // The reference must go through the same steps in the same order: clear, key, IV, then
    // generate. The empty IV is part of the rule, and another one would give a different sequence.
    memset(ref.get(), 0, sizeof(TuringData));
    turing_key(ref.get(), key, 32);
    turing_IV(ref.get(), nullptr, 0);
    Bytes b0(340), b1(340);
    turing_gen(ref.get(), b0.data());
    turing_gen(ref.get(), b1.data());

    // Enciphering zeros exposes the keystream itself. 3401 bytes reach one byte past the point
    // where the block changes.
    Bytes zeros(3401, 0);
    // The pieces of 1, 3398 and 2 bytes add up to 3401, and the last one straddles the change at
    // position 3400.
    encrypt_buff(c.get(), zeros.data(), 1);  // in pieces: the counter carries over
    encrypt_buff(c.get(), zeros.data() + 1, 3398);
    encrypt_buff(c.get(), zeros.data() + 3399, 2);
    struct {
        int pos;
        // Each 340-byte block is used ten times before the next is generated: position 3399 is
        // byte 3399 % 340 = 339 of the first block, and position 3400 is byte 0 of the second.
        unsigned char want;
    } rows[] = {{0, b0[0]}, {339, b0[339]}, {340, b0[0]}, {3399, b0[339]}, {3400, b1[0]}};
    for (const auto& row : rows) EXPECT_EQ(zeros[row.pos], row.want) << row.pos;
    // The counter starts again when a new block is taken: 3401 - 3400 = 1.
    EXPECT_EQ(c->send_cipher->keystream_pos, 1);

    // The other direction has its own counter over the same sequence.
    EXPECT_EQ(c->recv_cipher->keystream_pos, 0);
    Bytes other(341, 0);
    decrypt_buff(c.get(), other.data(), 341);
    EXPECT_EQ(other[0], b0[0]);
    EXPECT_EQ(other[340], b0[0]);
    // The counter runs over all ten uses of a block, so after 341 bytes it reads 341 and not 1.
    EXPECT_EQ(c->recv_cipher->keystream_pos, 341);

    // The record's deleter calls this again when the test ends, so the pointers must be null by
    // then and a second call must be harmless.
    free_turing_states(c.get());
    EXPECT_EQ(c->recv_cipher, nullptr);
    EXPECT_EQ(c->send_cipher, nullptr);
    Bytes untouched(4, 9);
    encrypt_buff(c.get(), untouched.data(), 4);  // no state: nothing happens
    EXPECT_EQ(untouched, Bytes(4, 9));
}

// The peer: reads "~ssl~", answers with the 64 key bytes, then collects
// whatever arrives until the client's end closes.
struct Peer {
    // The client uses fds[0] and the peer thread fds[1].
    int fds[2] = {-1, -1};
    Bytes key_bytes;
    // Filled by the thread without a lock, so tests may read it only after finish() has joined the
    // thread.
    Bytes received;
    std::thread thread;

    explicit Peer(Bytes key) : key_bytes(std::move(key)) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // The thread works on this object through its pointer, so a Peer must stay where it was
        // built until the thread has ended.
        thread = std::thread([this] {
            unsigned char buf[4096];
            bool answered = false;
            for (;;) {
                ssize_t r = recv(fds[1], buf, sizeof buf, 0);
                if (r <= 0) break;
                received.insert(received.end(), buf, buf + r);
                // Answers once, after the five bytes of "~ssl~" have arrived, however the stream
                // was split. An empty key means the peer never answers.
                if (!answered && received.size() >= 5 && !key_bytes.empty()) {
                    answered = true;
                    ssize_t s = send(fds[1], key_bytes.data(), key_bytes.size(), MSG_NOSIGNAL);
                    (void)s;
                    // Closing only the sending side lets the client see the end after a short key,
                    // instead of waiting for the rest, while the peer can still record anything
                    // the client sends.
                    if (key_bytes.size() < 64) shutdown(fds[1], SHUT_WR);  // a short key, then the end
                }
            }
        });
    }
    // Closes the client's end and waits for the peer to see the end.
    void finish() {
        // The close must come before the join, because it is what ends the thread's blocking recv.
        // Setting the descriptor to -1 lets the destructor call finish() again without closing it
        // twice.
        if (fds[0] >= 0) close(fds[0]);
        fds[0] = -1;
        if (thread.joinable()) thread.join();
    }
    ~Peer() {
        finish();
        if (fds[1] >= 0) close(fds[1]);
    }
};

Bytes key_bytes(uint32_t e, const uint32_t n[8]) {
    // The answer is 32 bytes of exponent followed by 32 of modulus, both least significant byte
    // first. The exponent fits in four bytes, 65537 being 01 00 01 00, and the zeros fill the
    // rest.
    Bytes b(64, 0);
    for (int i = 0; i < 4; ++i) b[i] = (unsigned char)(e >> (8 * i));
    for (int d = 0; d < 8; ++d)
        for (int i = 0; i < 4; ++i) b[32 + 4 * d + i] = (unsigned char)(n[d] >> (8 * i));
    return b;
}

TEST(EncipheredLogin, BadServerKeysAreRefusedBeforeThePacket) {
    // The low digit is odd and the top bit is set, so this modulus passes the checks; each bad
    // variant below changes just one digit.
    const uint32_t good_n[8] = {0x9ABCDEF1, 1, 2, 3, 4, 5, 6, 0x80000001};
    uint32_t even_n[8], small_n[8];
    memcpy(even_n, good_n, sizeof even_n);
    even_n[0] &= ~1u;
    memcpy(small_n, good_n, sizeof small_n);
    small_n[7] = 0x7FFFFFFF;
    struct {
        const char* what;
        Bytes key;
    } rows[] = {
        {"e = 0", key_bytes(0, good_n)},       {"e = 1", key_bytes(1, good_n)},
        {"e = 2", key_bytes(2, good_n)},       {"even modulus", key_bytes(65537, even_n)},
        {"modulus below 2^255", key_bytes(65537, small_n)},
        {"short key", key_bytes(65537, good_n)},
    };
    // Depends on the short key being the sixth row. 40 bytes hold the whole exponent but only 8
    // bytes of the modulus.
    rows[5].key.resize(40);
    for (const auto& row : rows) {
        Peer peer(row.key);
        auto c = new_conn();
        c->sock_fd = peer.fds[0];
        strcpy(c->password, "pw");
        EXPECT_FALSE(Login_ssl_exchange(c.get(), "login database = x user='u' password='pw'")) << row.what;
        EXPECT_EQ(c->recv_cipher, nullptr);
        EXPECT_EQ(c->send_cipher, nullptr);
        // finish() closes the descriptor, so the record gives it up first and keeps no number that
        // could be reused.
        c->sock_fd = -1;
        peer.finish();
        EXPECT_EQ(std::string(peer.received.begin(), peer.received.end()), "~ssl~") << row.what;
    }
}

TEST(EncipheredLogin, OverlongTextIsRefusedBeforeAnythingIsSent) {
    Peer peer(Bytes{});
    auto c = new_conn();
    c->sock_fd = peer.fds[0];
    // A leftover fill count shows that the refusal also resets the send buffer.
    c->send_fill = 17;
    // 450 is one more than the longest text that the exchange test below sends successfully.
    EXPECT_FALSE(Login_ssl_exchange(c.get(), text_of(450).c_str()));
    EXPECT_EQ(c->send_fill, 0);
    c->sock_fd = -1;
    peer.finish();
    EXPECT_TRUE(peer.received.empty());
}

// A whole exchange: the packet is deciphered by Python with the private key,
// and the states must be keyed with the session key found in it.
TEST(EncipheredLogin, ExchangeSendsThePacketAndKeysBothStates) {
    auto probe = new_conn();
    load_fixed_key(probe.get());
    // These cover no full group, exactly one group with an empty tail, three groups and a tail of
    // 5, and the longest accepted text.
    for (size_t len : {29u, 30u, 95u, 449u}) {
        Peer peer(key_bytes(65537, probe->rsa_modulus));
        auto c = new_conn();
        c->sock_fd = peer.fds[0];
        strcpy(c->password, "pw");
        const std::string text = text_of(len);
        ASSERT_TRUE(Login_ssl_exchange(c.get(), text.c_str())) << len;
        c->sock_fd = -1;
        peer.finish();
        const size_t q = len / 30;
        // The packet has one block for the session key, one for each full group and one tail
        // block, which is sent even when empty. For 30 characters that is 5 + 32 * 3 = 101 bytes.
        ASSERT_EQ(peer.received.size(), 5 + 32 * (q + 2)) << len;
        EXPECT_EQ(std::string(peer.received.begin(), peer.received.begin() + 5), "~ssl~");

        Bytes packet(peer.received.begin() + 5, peer.received.end());
        Bytes plain = unhex(python(py_key_prelude() +
                                       "b = bytes.fromhex(sys.argv[1]); "
                                       "print(b\"\".join(pow(int.from_bytes(b[i:i+32], \"little\"), d, n).to_bytes(32, \"little\") "
                                       "for i in range(0, len(b), 32)).hex())",
                                   hex(packet)));
        ASSERT_EQ(plain.size(), packet.size());
        EXPECT_EQ(plain[31] & 0x80, 0) << "session key below 2^255";
        std::string unpacked;
        // Block 0 is the session key, so text starts at block 1; each full block carries 30
        // characters and the two 7 bytes.
        for (size_t b = 1; b <= q; ++b) {
            EXPECT_EQ(plain[32 * b + 30], 7);
            EXPECT_EQ(plain[32 * b + 31], 7);
            unpacked.append(plain.begin() + 32 * b, plain.begin() + 32 * b + 30);
        }
        // For 95 characters q is 3, so the tail block starts at byte 128 and holds 95 - 90 = 5
        // characters; the remaining 27 bytes must be zero.
        const size_t last = 32 * (q + 1), rest = len - 30 * q;
        unpacked.append(plain.begin() + last, plain.begin() + last + rest);
        EXPECT_EQ(unpacked, text);
        for (size_t i = last + rest; i < plain.size(); ++i) EXPECT_EQ(plain[i], 0) << i;

        std::unique_ptr<TuringData> ref(new TuringData);
        memset(ref.get(), 0, sizeof(TuringData));
        // The session key differs from run to run, so the reference is keyed with the one
        // deciphered from the packet.
        turing_key(ref.get(), plain.data(), 32);
        turing_IV(ref.get(), nullptr, 0);
        Bytes b0(340);
        turing_gen(ref.get(), b0.data());
        ASSERT_NE(c->recv_cipher, nullptr);
        ASSERT_NE(c->send_cipher, nullptr);
        // Keying already generates the first block, so both states hold it before any traffic,
        // with their counters at 0: the login packet itself uses up no keystream.
        EXPECT_EQ(Bytes(c->recv_cipher->keystream, c->recv_cipher->keystream + 340), b0);
        EXPECT_EQ(Bytes(c->send_cipher->keystream, c->send_cipher->keystream + 340), b0);
        EXPECT_EQ(c->recv_cipher->keystream_pos + c->send_cipher->keystream_pos, 0);
    }
}

}  // namespace
