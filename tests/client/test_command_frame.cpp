// Command frames on the wire and the replies of statements without result
// sets, against fixed byte strings.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "frames/command_frame.h"
#include "socket_peer.h"
#include "zqc_exec.h"

namespace {

using CommandFrame = SocketPeer;

// Wire form of a command: 0x3F, the text length as four bytes with the high byte first (7 for
// "commit;"), the text, a zero byte the length does not count, and a four-byte number that is zero
// here.
TEST_F(CommandFrame, CommitFrameBytes) {
    EXPECT_EQ(0, sendCommand0(conn, "commit;"));
    // The literal is split because 'c' is a hex digit: written in one piece, the escape \x07 would
    // swallow it. The sizeof less one drops only the literal's own terminator and keeps the
    // embedded zero bytes.
    const char expected[] = "\x3F\x00\x00\x00\x07" "commit;" "\x00" "\x00\x00\x00\x00";
    EXPECT_EQ(std::string(expected, sizeof expected - 1), sent());
}

TEST_F(CommandFrame, CountedFrameWaitsForTheFlush) {
    // The count packs two 16-bit halves, 3 above 2, and goes out as 00 03 00 02.
    EXPECT_EQ(0, sendCommand_n(conn, "x", (3 << 16) | 2));
    EXPECT_EQ("", sent());  // the block that follows shares the buffer
    rh_flush(conn);
    const char expected[] = "\x3F\x00\x00\x00\x01" "x" "\x00" "\x00\x03\x00\x02";
    EXPECT_EQ(std::string(expected, sizeof expected - 1), sent());
}

TEST_F(CommandFrame, ContinuationIsOneFlushedDot) {
    sendContinuation(conn);
    EXPECT_EQ(".", sent());
}

// One scripted reply and what the connection must hold after it; status is what
// ZQC_Execute_no_query returns.
struct No_Query_Case {
    const char* name;
    // A std::string, since replies carry zero bytes that would end a C string early.
    std::string reply;
    int status;
    const char* text;       // connection text afterwards; nullptr: none
    std::string insert_id;  // last insert id afterwards
};

std::string id_msg(const std::string& id) { return "I" + be32((int32_t)id.size()) + id; }

// A count sets the status, so an insert followed by an update count of 3 gives 3, not 4. Inserts
// add up, and the last id wins. After a server error the status stays -1, yet a later warning
// still replaces the text and a later insert still records its id.
std::vector<No_Query_Case> no_query_cases() {
    // Forty digits do not fit the 32-byte id; the last case expects the first 31 and a terminator.
    const std::string long_id(40, '7');
    return {
        {"bare K", "K", 0, nullptr, ""},
        {"update count", msg_count('U', 5) + "K", 5, nullptr, ""},
        {"delete count zero", msg_count('D', 0) + "K", 0, nullptr, ""},
        {"one insert", id_msg("123") + "K", 1, nullptr, "123"},
        {"two inserts", id_msg("1") + id_msg("2") + "K", 2, nullptr, "2"},
        {"insert then warning", id_msg("9") + msg_str('W', "w1") + "K", 1, "w1", "9"},
        {"insert then update", id_msg("4") + msg_count('U', 3) + "K", 3, nullptr, "4"},
        {"error", msg_str('E', "bad") + "K", -1, "bad", ""},
        {"F is an error", msg_str('F', "worse") + "K", -1, "worse", ""},
        {"message", msg_str('M', "m1") + "K", 1, "m1", ""},
        // A server error is not undone by what follows it.
        {"error then warning", msg_str('E', "bad") + msg_str('W', "w2") + "K", -1, "w2", ""},
        {"error then count", msg_str('E', "bad") + msg_count('U', 3) + "K", -1, "bad", ""},
        {"error then insert", msg_str('E', "bad") + id_msg("5") + "K", -1, "bad", "5"},
        {"return value", "O" + be32(5) + be32(4) + be32(77) + "K", -56,
         "[EC0056]when execute sql with output params or return value need bind_params", ""},
        {"out value", "P" + be32(0) + be32(30) + be32(3) + "abc" + "K", -56,
         "[EC0056]when execute sql with output params or return value need bind_params", ""},
        {"null out value", "P" + be32(1) + be32(5) + be32(0) + "K", -56,
         "[EC0056]when execute sql with output params or return value need bind_params", ""},
        // A result set nobody asked for is read to its end.
        {"result set", int_block(2) + "R" + be32(4) + be32(1) + be32(-1) + "*" + be32(3) + "rid" +
                           be32(0) + be32(4) + be32(2) + msg_str('W', "in-row") + "K",
         0, nullptr, ""},
        {"result set then count", int_block(1) + int_row(1) + msg_count('U', 2) + "K", 2, nullptr, ""},
        // A server error among its rows fails the reply all the same.
        {"error inside a result set", int_block(1) + int_row(1) + msg_str('E', "in-row bad") + int_row(2) + "K",
         -1, "in-row bad", ""},
        {"F inside a result set, then count",
         int_block(1) + msg_str('F', "worse") + int_row(1) + msg_count('U', 2) + "K", -1, "worse", ""},
        {"over-long row id", id_msg(long_id) + "K", 1, nullptr, std::string(31, '7')},
    };
}

TEST_F(CommandFrame, NoQueryRepliesAndTheStreamStaysInStep) {
    for (const No_Query_Case& c : no_query_cases()) {
        SCOPED_TRACE(c.name);
        // Every case is followed by a second statement whose reply must be
        // read as its own.
        replies({c.reply, msg_count('U', 7) + "K"});
        // Warnings and messages are printed to stdout; the capture only keeps them out of the test
        // log.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.status, ZQC_Execute_no_query(&conn, "update t set a=1"));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.text ? std::string(c.text) : "(none)", error_text());
        char id[32];
        // With the array full of 'x', an empty id compares equal only if the call really writes a
        // terminator.
        memset(id, 'x', sizeof id);
        EXPECT_EQ(0, ZQC_GetLastInsertId(&conn, id));
        EXPECT_EQ(c.insert_id, std::string(id));
        // A byte left over from the first reply would be read here instead of the count 7.
        EXPECT_EQ(7, ZQC_Execute_no_query(&conn, "commit;"));
        EXPECT_EQ(0, conn->stream_broken);
        std::vector<std::string> texts = sent_texts();
        ASSERT_EQ(2u, texts.size());
        EXPECT_EQ("update t set a=1", texts[0]);
        EXPECT_EQ("commit;", texts[1]);
        // Each case starts from a fresh connection state.
        free(conn->Error_Text);
        // A pointer left in place would dangle and be freed again in the next case. The id is
        // emptied too, so that a case expecting none cannot see an earlier one, such as the "4"
        // before "error".
        conn->Error_Text = nullptr;
        conn->last_insert_id[0] = '\0';
    }
}

TEST_F(CommandFrame, WarningsAndMessagesArePrinted) {
    reply(msg_str('W', "careful") + msg_str('M', "note") + "K");
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "x"));
    EXPECT_EQ("Server Warning careful \nServer Message note \n",
              testing::internal::GetCapturedStdout());
}

// An unknown kind gives no length, so the client cannot tell where the next message starts. It
// gives up with -4 and leaves the count behind it unread.
TEST_F(CommandFrame, UnknownKindBreaksTheStream) {
    reply("Z" + msg_count('U', 7) + "K");
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "x"));
    EXPECT_EQ(1, conn->stream_broken);
    std::string text = error_text();
    // Later calls fail at once with a text, instead of reading leftovers.
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
    EXPECT_EQ(0u, error_text().find("[EC0113]"));
    // Only the first text went out: the refused call puts nothing on the wire.
    EXPECT_EQ(1u, sent_texts().size());
}

TEST_F(CommandFrame, NegativeLengthsBreakTheStream) {
    const std::string replies[] = {
        "I" + be32(-1) + "K",
        "O" + be32(5) + be32(-4) + "K",
        "P" + be32(0) + be32(5) + be32(-1) + "K",
    };
    for (const std::string& r : replies) {
        // The flag outlasts the call that set it, and a call on a broken stream fails without
        // reading, so it is cleared before each reply.
        conn->stream_broken = 0;
        reply(r);
        EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "x"));
        EXPECT_EQ(1, conn->stream_broken);
        sent();
        // Drop what the client left unread.
        char buf[64];
        // MSG_DONTWAIT makes recv fail once the socket is empty, where a blocking call would hang.
        // This reaches only bytes still in the socket, not those the record has already taken in;
        // the reset below is for them.
        while (::recv(conn->sock_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        rh_reset_stream(conn);
    }
}

// Here the failure is only printed and no error text is stored, unlike a reply cut inside a
// message.
TEST_F(CommandFrame, PeerClosedBeforeTheKind) {
    reply_and_close("");
    testing::internal::CaptureStdout();
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "x"));
    EXPECT_EQ("Net Error recv_noQuery \n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("(none)", error_text());
}

TEST_F(CommandFrame, PeerClosedInsideTheCounts) {
    // Both replies stop short: 'U' has two of its four count bytes, and 'I' announces five
    // characters but brings two. The first needs an explicit length because of its zero bytes.
    struct Cut {
        std::string reply;
        const char* line;
        const char* text;
    } cuts[] = {
        {std::string("U\0\0", 3), "Update Prop NetError  \n", "[EC004]Update Prop NetError"},
        {"I" + be32(5) + "12", "Insert Prop NetError  \n", "[EC004]Insert Prop NetError"},
    };
    for (const Cut& c : cuts) {
        // The peer has closed its end, so each case needs a new fixture; the framework's own
        // TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        reply_and_close(c.reply);
        testing::internal::CaptureStdout();
        EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "x"));
        EXPECT_EQ(c.line, testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.text, error_text());
    }
}

TEST_F(CommandFrame, LastInsertIdNeedsADestination) {
    EXPECT_EQ(-3, ZQC_GetLastInsertId(&conn, nullptr));
    // The old content shows that a connection without an insert id yields an empty string, not an
    // untouched buffer.
    char id[32] = "junk";
    EXPECT_EQ(0, ZQC_GetLastInsertId(&conn, id));
    EXPECT_STREQ("", id);
}

}  // namespace
