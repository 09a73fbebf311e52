// A command on a connection starts with a clean slate: the text of an
// earlier call never shows after it; what the command itself stored stays.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/error_text.h"
#include "socket_peer.h"
#include "zqc_error.h"
#include "zqc_exec.h"
#include "zqc_exec_one.h"
#include "zqc_prepared.h"

namespace {

using CleanSlate = SocketPeer;

// Asks for the length first and sizes the string by it, so the text is compared whole and not cut
// to some fixed buffer. Both calls take the address of an untyped handle, hence the local copy of
// the pointer.
std::string text_of(Conn_Attrs* conn) {
    void* h = conn;
    const int n = ZQC_GetErrorLen(&h);
    std::string s((size_t)n, '\0');
    int len = 0;
    ZQC_GetError(&h, &s[0], &len);
    return s;
}

TEST_F(CleanSlate, FailureSuccessFailure) {
    // One reply for each command, in order. An 'E' message before the closing "K" makes the call
    // answer -1. The second error text is shorter than the first, so a leftover tail of the old
    // one would show.
    replies({msg_str('E', "first failure") + "K", "K", msg_str('E', "second") + "K"});
    EXPECT_EQ(-1, ZQC_Execute_no_query(&conn, "bad one"));
    EXPECT_EQ("first failure", text_of(conn));
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "good one"));
    void* h = conn;
    EXPECT_EQ(0, ZQC_GetErrorLen(&h));
    EXPECT_EQ(-1, ZQC_Execute_no_query(&conn, "bad again"));
    EXPECT_EQ("second", text_of(conn));
}

TEST_F(CleanSlate, TextsOfTheCommandItselfStay) {
    // A warning of the reply, and the library's own refusal before sending.
    reply(msg_str('W', "careful") + "K");
    // Keeps what the library may print about the warning out of the test output.
    testing::internal::CaptureStdout();
    // A warning gives 1, neither success nor error, and its text has to survive the command that
    // brought it.
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "x"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("careful", text_of(conn));
    // Throws away what the first command sent, so the last check of this test sees only the two
    // refused calls.
    sent();
    void* h = conn;
    EXPECT_EQ(-1, ZQC_Execute(&h, nullptr));
    // Position 0 means the text starts with the code; the wording after it is left free.
    EXPECT_EQ(0u, text_of(conn).find("[EC023]"));
    EXPECT_EQ(-3, ZQC_CloseCursor(&h, "no-such name"));
    EXPECT_EQ(0u, text_of(conn).find("[EC0110]"));
    EXPECT_EQ("", sent());
}

// Every command sender starts the same way, whatever the family.
TEST_F(CleanSlate, EveryCommandClearsAnEarlierText) {
    struct Case {
        const char* what;
        std::string reply;
        std::function<int(Conn_Attrs**)> run;
        int status;
    };
    // A result of one integer row, used by the two cases that read data back.
    const std::string block = int_block(1) + int_row(5) + "K";
    std::vector<Case> cases = {
        {"statement", "K", [](Conn_Attrs** c) { return ZQC_Execute_no_query(c, "x"); }, 0},
        {"one value", block,
         [](Conn_Attrs** c) {
             char v[64];
             int t = 0;
             return ZQC_Execute_query_with_one(c, "select 1", v, &t);
         },
         0},
        {"procedure", "K", [](Conn_Attrs** c) { return ZQC_Execute_procesure(c, "exec p", nullptr); }, 0},
        {"prepare", "K",
         [](Conn_Attrs** c) {
             char name[16];
             return ZQC_Prepare2(reinterpret_cast<void**>(c), "select 1", name);
         },
         0},
        {"fetch", block,
         [](Conn_Attrs** c) {
             Result* r = nullptr;
             const int st = ZQC_FetchServerCursorRowset(c, "cur", &r);
             void* h = r;
             // The result belongs to the caller, so it is released here before the status is
             // handed back.
             ZQC_FreeRowset(&h);
             return st;
         },
         1},
        {"close of a cursor", "K",
         [](Conn_Attrs** c) { return ZQC_CloseCursor(reinterpret_cast<void**>(c), "cur2"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Plants a text directly on the record. Each command gets a success reply, so any length
        // left afterwards can only come from this text.
        conn_set_error(conn, "stale text of an earlier call");
        reply(c.reply);
        EXPECT_EQ(c.status, c.run(&conn));
        void* h = conn;
        EXPECT_EQ(0, ZQC_GetErrorLen(&h)) << text_of(conn);
        // The cases share one connection, so a stream broken by one would spoil the ones after it.
        EXPECT_EQ(0, conn->stream_broken);
    }
}

}  // namespace
