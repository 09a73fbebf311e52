// Turing cipher: tables, the designers' published vectors, the register's
// loading rules, and keystreams against the test server's own generator.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "turing.h"
#include "turing_tables.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Zeroed storage matters to the tests that compare whole arrays: K entries beyond the loaded key
// words stay zero in both objects, so a memcmp over all of K does not trip on leftover memory.
std::unique_ptr<TuringData> fresh() {
    std::unique_ptr<TuringData> t(new TuringData);
    memset(t.get(), 0, sizeof(TuringData));
    return t;
}

// Key first, then IV, then blocks: turing_IV builds the register from what turing_key left in the
// same state. Each call uses a new state, so two calls with equal arguments can be compared as
// independent runs.
Bytes keystream(const Bytes& key, const Bytes& iv, size_t blocks) {
    auto t = fresh();
    turing_key(t.get(), key.data(), int(key.size()));
    turing_IV(t.get(), iv.data(), int(iv.size()));
    Bytes out(blocks * TURING_BLOCK);
    // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    for (size_t i = 0; i < blocks; ++i) EXPECT_EQ(turing_gen(t.get(), out.data() + i * TURING_BLOCK), 340);
    return out;
}

// Tokens must be separated by white space, one byte each: "69 66" gives 0x69, 0x66, while "6966"
// would be read as one number and cut to 0x66.
Bytes from_hex(const std::string& text) {
    Bytes b;
    std::istringstream in(text);
    std::string h;
    while (in >> h) b.push_back((unsigned char)strtoul(h.c_str(), nullptr, 16));
    return b;
}

Bytes bytes_of(const char* s) { return Bytes(s, s + strlen(s)); }

TEST(TuringTables, MatchThePublishedFileAndItsChecks) {
    std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/testserver/turing_tables.txt");
    ASSERT_TRUE(in) << "table file missing";
    std::string line, section;
    std::vector<unsigned long> sbox, qbox;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        // The loop stops at the first data line outside the two wanted sections, so later tables
        // in the file are never parsed.
        if (section != "[Sbox]" && section != "[Qbox]") break;
        std::istringstream words(line);
        std::string w;
        while (words >> w) (section == "[Sbox]" ? sbox : qbox).push_back(strtoul(w.c_str(), nullptr, 16));
    }
    // These sizes are fatal checks because the loop below indexes both vectors up to 255.
    ASSERT_EQ(sbox.size(), 256u);
    ASSERT_EQ(qbox.size(), 256u);
    std::set<int> seen;
    std::set<uint32_t> words;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Sbox[i], sbox[i]) << i;
        EXPECT_EQ(Qbox[i], qbox[i]) << i;
        EXPECT_NE(Sbox[i], i) << "fixed point";
        seen.insert(Sbox[i]);
        words.insert(Qbox[i]);
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(words.size(), 256u);
    EXPECT_EQ((std::vector<int>{Sbox[0], Sbox[1], Sbox[2], Sbox[3]}), (std::vector<int>{0x61, 0x51, 0xEB, 0x19}));
    EXPECT_EQ(Qbox[0], 0x1FAA1887u);
}

// Multab is fixed by Multab[1], linearity, and doubling each byte in GF(2^8).
TEST(TuringTables, MultabFollowsItsRule) {
    EXPECT_EQ(Multab[0], 0u);
    EXPECT_EQ(Multab[1], 0xD02B4367u);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) ASSERT_EQ(Multab[a ^ b], Multab[a] ^ Multab[b]) << a << " " << b;
    // Doubling shifts left and folds a lost top bit back with 0x14D: 0xD0 becomes 0x1A0, then
    // 0xED, while 0x2B has no top bit and simply becomes 0x56.
    auto xtime = [](uint32_t byte) { return ((byte << 1) ^ ((byte & 0x80) ? 0x14D : 0)) & 0xFF; };
    // Each power-of-two entry follows from the one before, byte by byte: 0xD02B4367 at index 1
    // requires 0xED5686CE at index 2. With linearity, these eight entries determine all the
    // others.
    for (int k = 1; k < 8; ++k) {
        uint32_t prev = Multab[1 << (k - 1)], want = 0;
        for (int sh = 0; sh < 32; sh += 8) want |= xtime((prev >> sh) & 0xFF) << sh;
        EXPECT_EQ(Multab[1 << k], want) << k;
    }
}

TEST(Turing, PublishedKnownAnswerVectors) {
    // Thirty blocks make 10200 bytes, enough to reach the second vector, which starts at offset
    // 9999, that is 139 bytes into the last block.
    Bytes ks = keystream(bytes_of("test key 128bits"), Bytes(4, 0), 30);
    EXPECT_EQ(Bytes(ks.begin(), ks.begin() + 20),
              from_hex("69 66 26 bb dc 6e 09 f6 da 9a ba b5 b5 6c 14 87 82 46 df 18"));
    EXPECT_EQ(Bytes(ks.begin() + 9999, ks.begin() + 10019),
              from_hex("5d a8 8c ed 8a a6 55 ba 78 08 ef f8 cf 32 63 c0 75 e4 40 3c"));
}

TEST(Turing, KeyLengthRules) {
    Bytes key35(35);
    for (int i = 0; i < 35; ++i) key35[i] = (unsigned char)(i * 37 + 11);
    struct {
        size_t len, same_as;
        // Only whole four-byte words of a key count: 35 bytes act like the first 32, 7 like the
        // first 4, and fewer than 4 like no key at all. keylen is in words, so 30 bytes give 7.
        int keylen;
    } rows[] = {{32, 32, 8}, {35, 32, 8}, {30, 28, 7}, {3, 0, 0}, {1, 0, 0}, {0, 0, 0}, {7, 4, 1}};
    for (const auto& row : rows) {
        auto a = fresh(), b = fresh();
        turing_key(a.get(), key35.data(), int(row.len));
        turing_key(b.get(), key35.data(), int(row.same_as));
        EXPECT_EQ(a->keylen, row.keylen) << row.len;
        EXPECT_EQ(memcmp(a->K, b->K, sizeof a->K), 0) << row.len;
        // The 4096 bytes from S0 on span four tables of 256 words, so this comparison depends on
        // S0 to S3 lying next to each other in TuringData.
        EXPECT_EQ(memcmp(a->S0, b->S0, 4 * 4 * 256), 0) << row.len;
    }
    auto t = fresh();
    // Two bytes hold no whole word, so nothing is keyed and each table entry is just its index,
    // placed in the top byte for S0 down to the lowest for S3.
    turing_key(t.get(), key35.data(), 2);
    for (uint32_t j = 0; j < 256; ++j) {
        ASSERT_EQ(t->S0[j], j << 24);
        ASSERT_EQ(t->S1[j], j << 16);
        ASSERT_EQ(t->S2[j], j << 8);
        ASSERT_EQ(t->S3[j], j);
    }
}

TEST(Turing, RegisterLoadedFromKeyAndLengthWord) {
    Bytes key(32);
    for (int i = 0; i < 32; ++i) key[i] = (unsigned char)(200 - 3 * i);
    auto t = fresh();
    turing_key(t.get(), key.data(), 32);
    turing_IV(t.get(), nullptr, 0);
    // Undo the final mixing: w[i] -= w[16] for i < 16, then w[16] -= their sum.
    uint32_t w[17];
    memcpy(w, t->R, sizeof w);
    uint32_t sum = 0;
    // The restored value of each word is what gets summed; adding the mixed values instead would
    // give the wrong amount to take off the last word.
    for (int i = 0; i < 16; ++i) sum += (w[i] -= w[16]);
    w[16] -= sum;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], t->K[i]) << i;
    EXPECT_EQ(w[8], 0x01020380u);
}

TEST(Turing, MixwordsRule) {
    // The last word first takes the sum of all, 3 + 1 + 2 = 6, and then that new value is added to
    // the others: 1 + 6 = 7 and 2 + 6 = 8.
    uint32_t w[3] = {1, 2, 3};
    mixwords(w, 3);
    EXPECT_EQ((std::vector<uint32_t>{w[0], w[1], w[2]}), (std::vector<uint32_t>{7, 8, 6}));
    uint32_t one[1] = {5};
    mixwords(one, 1);
    mixwords(one, 0);
    EXPECT_EQ(one[0], 5u);
    uint32_t wrap[2] = {0xFFFFFFFF, 2};
    mixwords(wrap, 2);  // modulo 2^32
    EXPECT_EQ(wrap[1], 1u);
    EXPECT_EQ(wrap[0], 0u);
}

TEST(TuringDeathTest, InvalidIvLengthsAbort) {
    Bytes key(32, 0x5A), iv(20, 1);
    auto t = fresh();
    turing_key(t.get(), key.data(), 32);
    // Six is not a multiple of four. The next length, 20, is one, but with the 32 key bytes it
    // makes 52, over the limit of 48. Each death test runs its statement in a child process, so t
    // is still usable afterwards.
    EXPECT_DEATH(turing_IV(t.get(), iv.data(), 6), "");
    EXPECT_DEATH(turing_IV(t.get(), iv.data(), 20), "");
    turing_IV(t.get(), iv.data(), 16);  // 16 + 32 = 48 is still accepted
}

TEST(Turing, BlocksAdvanceAndStatesAgree) {
    Bytes key = bytes_of("0123456789abcdef0123456789abcdef");
    Bytes a = keystream(key, {}, 3), b = keystream(key, {}, 3);
    EXPECT_EQ(a, b);
    EXPECT_NE(Bytes(a.begin(), a.begin() + 340), Bytes(a.begin() + 340, a.begin() + 680));
    EXPECT_NE(Bytes(a.begin() + 340, a.begin() + 680), Bytes(a.begin() + 680, a.end()));
}

// The test server's generator (checked on its own against the published
// vectors) is the reference for every key length and IV.
TEST(Turing, AgreesWithIndependentGeneratorForAllLengths) {
    const char* script =
        "import sys; sys.path.insert(0, sys.argv[1] + '/testserver'); import turing\n"
        "key = bytes((7 * i + 3) & 255 for i in range(36))\n"
        "iv = bytes((11 * i + 5) & 255 for i in range(16))\n"
        "for kl in range(0, 37, 4):\n"
        "    for il in (0, 4, 8, 16):\n"
        "        if il + 4 * min(kl // 4, 8) > 48: continue\n"
        "        t = turing.Turing(key[:kl], iv[:il])\n"
        "        print(kl, il, (t.gen() + t.gen()).hex())\n";
    const Python_Output out = run_python(script, {ZQ_SOURCE_DIR});
    ASSERT_TRUE(out.ok);
    Bytes key(36), iv(16);
    // These two formulas must stay equal to the ones in the script, or both sides would generate
    // from different keys and IVs.
    for (int i = 0; i < 36; ++i) key[i] = (unsigned char)((7 * i + 3) & 255);
    for (int i = 0; i < 16; ++i) iv[i] = (unsigned char)((11 * i + 5) & 255);
    int kl, il, rows = 0;
    static char hex[2 * 680 + 1];
    for (const std::string& line : out.lines) {
        ASSERT_EQ(3, sscanf(line.c_str(), "%d %d %1360s", &kl, &il, hex)) << line;
        Bytes want(680);
        for (int i = 0; i < 680; ++i) sscanf(hex + 2 * i, "%2hhx", &want[i]);
        Bytes got = keystream(Bytes(key.begin(), key.begin() + kl), Bytes(iv.begin(), iv.begin() + il), 2);
        EXPECT_EQ(got, want) << "key " << kl << " iv " << il;
        ++rows;
    }
    // Ten key lengths times four IV lengths. The script's skip never applies, since 16 + 32 is
    // exactly 48; the count catches output that ends early.
    EXPECT_EQ(rows, 40);
}

}  // namespace
