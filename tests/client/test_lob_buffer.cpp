// LOB buffers: appends across chunk boundaries, reads, positions, and the
// "get lob" exchange against fixed reply bytes.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/lob_fetch.h"
#include "records/lob_buffer.h"
#include "socket_peer.h"
#include "values/value_conversion.h"
#include "zqc_lob.h"

namespace {

// Owns one LOB for the length of a test, so a failed ASSERT, which returns early, still frees it.
// A test may also leave the handle null, since destroying a null handle returns 0.
struct Lob_Holder {
    ZelqaLob_* lob = nullptr;
    Lob_Holder() { ZQC_Create_Lob(&lob); }
    ~Lob_Holder() { ZQC_Distroy_Lob(&lob); }
};

// Repeatable test bytes. The i / 4099 term breaks the 256-byte period that i * 131 alone would
// have: 1048576 is a multiple of 256, so every chunk would otherwise begin with the same bytes and
// a swapped chunk would go unseen. With it, the byte at 1048576 differs from the byte at 0 by 255.
// The seed shifts all values by 7, which tells one append from the next.
std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)((i * 131 + seed * 7 + i / 4099) & 0xFF);
    return s;
}

// Reads from the current read position, without rewinding, until a call returns 0 or less. An
// error therefore shows up as missing bytes in the caller's comparison. As 100000 does not divide
// 1048576, the eleventh read (1000000 to 1099999) straddles a chunk boundary.
std::string read_all(ZelqaLob_** h) {
    std::string out;
    char buf[100000];
    int n;
    while ((n = ZQC_Get_Lob_data(h, buf, (int)sizeof buf)) > 0) out.append(buf, (size_t)n);
    return out;
}

TEST(LobBuffer, PutIgnoresNothingToAppendAndMarksCompletion) {
    Lob_Holder l;
    EXPECT_EQ(0, ZQC_Put_Lob_data(&l.lob, "x", 0));
    EXPECT_EQ(0, ZQC_Put_Lob_data(&l.lob, nullptr, 5));
    EXPECT_EQ(0, ZQC_Put_Lob_data(&l.lob, "x", -2));
    EXPECT_EQ(0, l.lob->state);
    EXPECT_EQ(0, l.lob->chunk_count);
    // Only the length -1 marks the buffer complete (state 2), and it needs no data pointer; the -2
    // above changed nothing.
    EXPECT_EQ(0, ZQC_Put_Lob_data(&l.lob, nullptr, -1));
    EXPECT_EQ(2, l.lob->state);
    EXPECT_EQ(0, l.lob->total_length);
    // A later append makes it "being written" again.
    ZQC_Put_Lob_data(&l.lob, "ab", 2);
    EXPECT_EQ(1, l.lob->state);
}

// An append first fills the room left in the last chunk, then opens new ones. Two appends of
// 700000 make 1400000 bytes: one full chunk of 1048576 and 351424 in the second.
TEST(LobBuffer, ChunksFillToOneMebibyte) {
    struct Case {
        std::vector<int> appends;
        int chunks;
        int64_t last_chunk_bytes;
    };
    const std::vector<Case> cases = {
        {{1048576}, 1, 1048576},
        {{1048576, 1}, 2, 1},
        {{700000, 700000}, 2, 351424},
        {{600000, 600000, 600000}, 2, 751424},
        {{3 * 1048576 + 5}, 4, 5},
    };
    for (const Case& c : cases) {
        Lob_Holder l;
        std::string all;
        unsigned seed = 0;
        for (int n : c.appends) {
            const std::string part = pattern((size_t)n, ++seed);
            all += part;
            ZQC_Put_Lob_data(&l.lob, part.data(), n);
        }
        EXPECT_EQ(c.chunks, l.lob->chunk_count);
        EXPECT_EQ((int64_t)all.size(), l.lob->total_length);
        int seq = 0;
        // The chunks must be linked in the order they were filled, numbered from 0 without gaps.
        for (Lob_Chunk* ch = l.lob->first_chunk; ch != nullptr; ch = ch->next) EXPECT_EQ(seq++, ch->seq);
        EXPECT_EQ(c.chunks - 1, l.lob->last_chunk->seq);
        // The fill of the last chunk is derived from the total, which holds because all chunks
        // before it are full.
        EXPECT_EQ(c.last_chunk_bytes, l.lob->total_length - (int64_t)(c.chunks - 1) * 1048576);
        EXPECT_EQ(all, read_all(&l.lob));
    }
}

TEST(LobBuffer, ReadsAcrossChunksAndStopsAtTheEnd) {
    Lob_Holder l;
    char buf[16];
    EXPECT_EQ(0, ZQC_Get_Lob_data(&l.lob, buf, 10));
    const std::string all = pattern(1048576 + 24);
    ZQC_Put_Lob_data(&l.lob, all.data(), (int)all.size());
    // The buffer holds 1048600 bytes. From 1048570 a read of 10 takes 6 bytes from the first chunk
    // and 4 from the second; the next 16 end at 1048596, so the third read gets only the 4 that
    // are left.
    ASSERT_EQ(1048570, ZQC_LobRead_SetPos(&l.lob, 1048570));
    ASSERT_EQ(10, ZQC_Get_Lob_data(&l.lob, buf, 10));
    EXPECT_EQ(all.substr(1048570, 10), std::string(buf, 10));
    EXPECT_EQ(16, ZQC_Get_Lob_data(&l.lob, buf, 16));
    EXPECT_EQ(4, ZQC_Get_Lob_data(&l.lob, buf, 16));
    EXPECT_EQ(all.substr(1048596, 4), std::string(buf, 4));
    EXPECT_EQ(0, ZQC_Get_Lob_data(&l.lob, buf, 16));
    EXPECT_EQ(0, ZQC_Get_Lob_data(&l.lob, buf, -1));
}

// The data ends exactly where the chunk does, so there is no following chunk to move to and the
// read must report the end.
TEST(LobBuffer, ExactMebibyteEndsWithZero) {
    Lob_Holder l;
    const std::string all = pattern(1048576);
    ZQC_Put_Lob_data(&l.lob, all.data(), (int)all.size());
    EXPECT_EQ(all, read_all(&l.lob));
    char b;
    EXPECT_EQ(0, ZQC_Get_Lob_data(&l.lob, &b, 1));
}

TEST(LobBuffer, ReadPositionLimits) {
    Lob_Holder l;
    ZQC_Put_Lob_data(&l.lob, "0123456789", 10);
    // The position just past the last byte is valid and reads as the end; one further is refused,
    // and the refusal leaves read_pos where it was.
    EXPECT_EQ(10, ZQC_LobRead_SetPos(&l.lob, 10));
    char b;
    EXPECT_EQ(0, ZQC_Get_Lob_data(&l.lob, &b, 1));
    EXPECT_EQ(-1, ZQC_LobRead_SetPos(&l.lob, 11));
    EXPECT_STREQ("[EC097]Error the ReadPos set larger than max_length :11 > :10", l.lob->Error_Text);
    EXPECT_EQ(10, l.lob->read_pos);
    EXPECT_EQ(-1, ZQC_LobRead_SetPos(&l.lob, -1));
    EXPECT_STREQ("[EC098]Error the ReadPos set error :-1", l.lob->Error_Text);
    EXPECT_EQ(0, ZQC_LobWrite_SetPos(&l.lob, 3));
}

TEST(LobBuffer, ResetAndDestroy) {
    Lob_Holder l;
    ZQC_Put_Lob_data(&l.lob, "abc", 3);
    // This move fails on purpose: it leaves an Error_Text for the reset to clear.
    ZQC_LobRead_SetPos(&l.lob, 99);
    ZelqaLob_* kept = l.lob;
    EXPECT_EQ(0, ZQC_Reset_Lob(&l.lob));
    EXPECT_EQ(kept, l.lob);
    EXPECT_EQ(0, l.lob->chunk_count);
    EXPECT_EQ(0, l.lob->total_length);
    EXPECT_EQ(nullptr, l.lob->first_chunk);
    EXPECT_EQ(nullptr, l.lob->Error_Text);
    EXPECT_TRUE(lob_is_live(kept));
    ZelqaLob_* gone = nullptr;
    EXPECT_EQ(0, ZQC_Reset_Lob(&gone));
    EXPECT_EQ(0, ZQC_Distroy_Lob(&gone));
    ZelqaLob_* other = nullptr;
    ZQC_Create_Lob(&other);
    // The address is copied first because destroying sets the handle to null.
    ZelqaLob_* addr = other;
    EXPECT_EQ(0, ZQC_Distroy_Lob(&other));
    EXPECT_EQ(nullptr, other);
    EXPECT_FALSE(lob_is_live(addr));
}

// ---- "get lob" -------------------------------------------------------------

std::string lob_desc_block() {
    return "A" + be32(1) + be32(3) + "LOB" + be32(32) + be32(-1) + be32(0) + "R";
}
// Each piece is a flag of 1, its length and its bytes. The closing zero flag is left to the
// caller, so that a test can also end the reply without it.
std::string pieces(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += be32(1) + be32((int32_t)p.size()) + p;
    return s;
}

// The LOB is created after the connection is set up and destroyed before it is torn down.
class GetLob : public SocketPeer {
protected:
    void SetUp() override {
        SocketPeer::SetUp();
        ZQC_Create_Lob(&lob);
    }
    void TearDown() override {
        ZQC_Distroy_Lob(&lob);
        SocketPeer::TearDown();
    }
    // The descriptor is a heap copy, as the LOB's field is released with free. An earlier
    // descriptor is not released here, so call this only when none is set.
    void describe(const char* d) { lob->descriptor = strdup(d); }
    ZelqaLob_* lob = nullptr;
};

TEST_F(GetLob, ThreePiecesAndNothingAfterTheZeroFlag) {
    describe("C000000000001:4096");
    const std::string a = pattern(600000, 1), b = pattern(600000, 2), c = pattern(600000, 3);
    // A byte after the zero flag must stay for the next reader.
    reply(lob_desc_block() + pieces({a, b, c}) + be32(0) + "Z");
    EXPECT_EQ(0, ZQGetCLobDesc(conn, lob));
    EXPECT_EQ(frame("get lob 'C000000000001' offset 0 limit 4096 "), sent());
    EXPECT_EQ(1800000, lob->total_length);
    // Pieces on the wire do not map to chunks: three of 600000 bytes are packed into two chunks.
    EXPECT_EQ(2, lob->chunk_count);
    EXPECT_EQ(a + b + c, read_all(&lob));
    char z = 0;
    EXPECT_TRUE(rh_recv_char(conn, &z));
    EXPECT_EQ('Z', z);
}

// One piece of 2097155 bytes has to be split over two full chunks and a third of 3 bytes.
TEST_F(GetLob, PieceLargerThanAChunk) {
    describe("B000000000007:9");
    const std::string big = pattern(1048576 * 2 + 3);
    reply(lob_desc_block() + pieces({big}) + be32(0));
    EXPECT_EQ(0, ZQGetCLobDesc(conn, lob));
    EXPECT_EQ(3, lob->chunk_count);
    EXPECT_EQ(big, read_all(&lob));
}

// An error reply read through its 'K' leaves the stream in step, hence -1 and a usable connection,
// where a broken exchange gives -4. The text is set on both the connection and the LOB.
TEST_F(GetLob, ErrorReplyIsReadToItsEndAndFails) {
    describe("C000000000001:10");
    reply(msg_str('E', "no such lob") + "K");
    EXPECT_EQ(-1, ZQGetCLobDesc(conn, lob));
    EXPECT_EQ("no such lob", error_text());
    EXPECT_STREQ("no such lob", lob->Error_Text);
    EXPECT_FALSE(conn->stream_broken);
}

// The name has 13 characters before the colon, and this descriptor has 12 in all. The second one
// has a good name but 200 digits after it. Both are refused with -3, and the one check of sent()
// at the end covers both.
TEST_F(GetLob, RefusedBeforeSending) {
    describe("C00000000000");   // shorter than name and separator
    EXPECT_EQ(-3, ZQGetCLobDesc(conn, lob));
    free(lob->descriptor);
    lob->descriptor = strdup(("C000000000001:" + std::string(200, '9')).c_str());
    EXPECT_EQ(-3, ZQGetCLobDesc(conn, lob));
    EXPECT_EQ("", sent());
}

TEST_F(GetLob, LostConnectionKeepsWhatArrived) {
    describe("C000000000001:10");
    const std::string a = pattern(1000);
    reply_and_close(lob_desc_block() + pieces({a}) + be32(1) + be32(5000) + "abc");
    EXPECT_EQ(-4, ZQGetCLobDesc(conn, lob));
    // The second piece announces 5000 bytes and delivers 3. The whole first piece must be kept;
    // whether the 3 bytes are kept too is left open.
    EXPECT_GE(lob->total_length, 1000);
    EXPECT_TRUE(conn->stream_broken);
}

TEST_F(GetLob, NegativePieceLengthFails) {
    describe("C000000000001:10");
    reply(lob_desc_block() + be32(1) + be32(-5));
    EXPECT_EQ(-4, ZQGetCLobDesc(conn, lob));
    EXPECT_EQ(0, lob->total_length);
}

// A reply that is neither an error nor a described row set, or a set whose
// rows never start, leaves the buffer without its contents: a failure, and
// the value conversion that asked for it fails too.
TEST_F(GetLob, ReplyOutOfShapeFails) {
    const std::string desc = "A" + be32(1) + be32(3) + "LOB" + be32(32) + be32(-1) + be32(0);
    const std::string cases[] = {
        "K",                                  // no description block
        "Z" + be32(0),                        // unknown kind
        desc + "K",                           // described, then no rows
        desc + "C" + be32(0),                 // described, then something else
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        // The cases share one connection, so the flag set by the case before is cleared; otherwise
        // the check below could pass on the old value.
        conn->stream_broken = 0;
        ZQC_Reset_Lob(&lob);
        describe("C000000000001:10");
        reply(bytes);
        EXPECT_EQ(-4, ZQGetCLobDesc(conn, lob));
        EXPECT_TRUE(conn->stream_broken);
        settle();
        // Takes this case's command out of the peer's record before the next case.
        sent();
    }
}

TEST_F(GetLob, ConversionFailsWhenTheFetchFails) {
    conn->lob_ret = 1;
    const std::string desc = "A" + be32(1) + be32(3) + "LOB" + be32(32) + be32(-1) + be32(0);
    const std::string value = "C000000000001:10";
    const std::string cases[] = {"K", desc + "K"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        conn->stream_broken = 0;
        ZQC_Reset_Lob(&lob);
        reply(bytes);
        int length = 77;
        // The descriptor is passed as the column value, so describe is not needed here. The
        // fetch's -4 must come back unchanged as the conversion's own result.
        EXPECT_EQ(-4, convert_lob(32, value.data(), (int)value.size(), 41, &lob, &length, conn));
        settle();
        sent();
    }
}

}  // namespace
