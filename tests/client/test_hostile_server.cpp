// Replies a failing or hostile server gives: late, cut, of unknown kinds,
// with bytes after their end. Whatever comes, the call fails or succeeds
// for its own reply, and a stream that a reply left out of step carries no
// further command.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "exec/lob_fetch.h"
#include "records/lob_buffer.h"
#include "records/cursor_reader.h"
#include "records/result.h"
#include "socket_peer.h"
#include "wire/transport_seam.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_interrupt.h"
#include "zqc_lob.h"
#include "zqc_prepared.h"
#include "zqc_value.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_HAS_ASAN 1
#endif
#endif
#ifndef ZQ_HAS_ASAN
#define ZQ_HAS_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || ZQ_HAS_ASAN
// The sanitizer's allocator count (its header does not come with every
// compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

const std::string kDeclared = int_block(1) + "K";

std::string batch(int32_t first, int32_t count) { return int_block(1) + int_rows(first, count) + "K"; }

class Hostile : public SocketPeer {
protected:
    int select(void** out) {
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        return ZQC_ExecwithDataReader(&conn, "select a from t", out, &ncols, &nrows, &naffected);
    }
    // The next command is refused before a byte goes, whatever the peer
    // sends meanwhile.
    void expect_out_of_step() {
        settle();
        sent();
        EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
        EXPECT_EQ(0u, error_text().find("[EC0113]")) << error_text();
        EXPECT_EQ("", sent());
    }
};

// A time-out on the OPEN's or the CLOSE's answer gives up part-way through
// an exchange: the answer may still come, and the next command must not
// take it for its own.
TEST_F(Hostile, LateCursorAcknowledgementsBreakTheStream) {
    set_recv_timeout_ms(20);
    // The OPEN's 'K' comes after the client gave up.
    replies({kDeclared});
    reply_late("K", 300);
    void* out = nullptr;
    EXPECT_EQ(-4, select(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(conn->stream_broken);
    expect_out_of_step();
}

TEST_F(Hostile, LateCloseOfAShortFirstBatchFailsTheSelect) {
    set_recv_timeout_ms(20);
    replies({kDeclared, "K", batch(0, 2)});
    reply_late("K", 300);
    void* out = nullptr;
    EXPECT_EQ(-4, select(&out));
    EXPECT_EQ(nullptr, out);
    expect_out_of_step();
}

TEST_F(Hostile, LateCloseAfterTheLastRefetchFailsTheStep) {
    set_recv_timeout_ms(20);
    replies({kDeclared, "K", batch(0, 20000), batch(20000, 3)});
    reply_late("K", 300);
    void* out = nullptr;
    EXPECT_EQ(0, select(&out));
    ASSERT_NE(nullptr, out);
    int64_t n = 0;
    while (ZQC_ReadNext(&out) == 0) ++n;
    EXPECT_EQ(20000, n);
    // The refetch's rows came whole, but its exchange did not end: the
    // step fails and nothing more is stepped through.
    EXPECT_EQ(-1, ZQC_ReadNext(&out));
    EXPECT_EQ(-1, ZQC_ReadNext(&out));
    expect_out_of_step();
    ZQC_FreeRowset_Local(&out);
}

// OPEN and CLOSE are answered 'K', or an error text and 'K'; any other
// kind is the protocol broken, not an error text to read.
TEST_F(Hostile, UnknownKindsInCursorAcknowledgements) {
    // 'D' with a count, read as a text of 5 bytes, would wait for the
    // bytes that come later and take them for the rest of the answer.
    replies({kDeclared, "D" + be32(5) + "K"});
    feed_late("1234K", 100);
    void* out = nullptr;
    EXPECT_EQ(-4, select(&out));
    EXPECT_EQ(nullptr, out);
    expect_out_of_step();
}

TEST_F(Hostile, UnknownKindInACloseAnswer) {
    // 'I' with a two-byte "text" and two 'K': the second 'K' would be the
    // next command's reply.
    reply("I" + be32(2) + "77" "K" "K");
    void* h = conn;
    EXPECT_EQ(-4, ZQC_CloseCursor(&h, "cur1"));
    expect_out_of_step();
}

}  // namespace

namespace {

// Counts of rows: a count near the int32 limit plus an insert id must not
// overflow; a negative count is no count of rows.
TEST_F(Hostile, CountsFromTheServer) {
    reply(msg_count('U', INT32_MAX) + "I" + be32(1) + "1" + "K");
    void* out = nullptr;
    int ncols = -7, naffected = -7;
    long long nrows = -7;
    EXPECT_EQ(0, ZQC_ExecwithDataReader(&conn, "update t set a = 1", &out, &ncols, &nrows, &naffected));
    EXPECT_EQ(INT32_MAX, naffected);
    ZQC_FreeRowset(&out);
    EXPECT_FALSE(conn->stream_broken);

    for (const char kind : {'U', 'D'}) {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        reply(msg_count(kind, -5) + "K");
        EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "delete from t"));
        expect_out_of_step();
        TearDown();
        SetUp();
        reply(msg_count(kind, -1) + "K");
        out = nullptr;
        EXPECT_EQ(-4, ZQC_ExecwithDataReader(&conn, "delete from t", &out, &ncols, &nrows, &naffected));
        EXPECT_EQ(nullptr, out);
        expect_out_of_step();
    }
}

}  // namespace

namespace {

// The head of a procedure's cursor: a reply that failed, was cut or never
// came is a failure, and no partial result is handed out.
TEST_F(Hostile, FailedCursorHeadIsAFailure) {
    struct Case {
        const char* what;
        std::string bytes;
        bool close;
        int status;
    } cases[] = {
        {"error", msg_str('E', "no such cursor") + "K", false, -1},
        {"rows, then an error", int_block(1) + int_rows(0, 2) + msg_str('E', "cut short") + "K", false, -1},
        {"cut inside a row", int_block(1) + int_rows(0, 2).substr(0, 12), true, -4},
        {"no answer", "", false, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        set_recv_timeout_ms(20);
        if (c.close) reply_and_close(c.bytes);
        else if (!c.bytes.empty()) reply(c.bytes);
        Result* r = reinterpret_cast<Result*>(0x1);
        int ncols = -7, count = 10;
        long long nrows = -7;
        EXPECT_EQ(c.status, ZQC_FetchRefCursorHead(&conn, "cur1", &r, &ncols, &nrows, &count));
        EXPECT_EQ(nullptr, r);
        EXPECT_EQ(-7, ncols);
        EXPECT_EQ(-7, nrows);
        EXPECT_EQ(c.status == -4, conn->stream_broken != 0);
    }
}

// A refused DECLARE is the call's failure, whatever the OPEN after it says.
TEST_F(Hostile, RefusedDeclareFailsTheCursorOverAStatement) {
    replies({msg_str('E', "no such table") + "K", "K"});
    Result* r = reinterpret_cast<Result*>(0x1);
    int ncols = -7;
    EXPECT_EQ(-1, ZQC_ExecwithServerCursorReader(&conn, "select a from nope", "cur2", &r, &ncols));
    EXPECT_EQ(reinterpret_cast<Result*>(0x1), r);
    EXPECT_EQ(-7, ncols);
    EXPECT_EQ("no such table", error_text());
    EXPECT_EQ((std::vector<std::string>{"DECLARE cur2 CURSOR FOR select a from nope ", "OPEN cur2 ;"}),
              sent_texts());
    EXPECT_FALSE(conn->stream_broken);
}

}  // namespace

namespace {

// Bytes that came after a reply's end, before the next command: the server
// is ahead of the client, and whatever the next command read would be
// taken for its own reply.
TEST_F(Hostile, BytesAfterAReplyInTheSameRead) {
    reply("K" + msg_count('U', 3) + "K");
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "commit;"));
    EXPECT_EQ(1u, sent_texts().size());
    reply(msg_count('U', 4) + "K");
    expect_out_of_step();
}

TEST_F(Hostile, BytesThatCameLater) {
    reply("K");
    feed_late("K", 30);
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "commit;"));
    reply(msg_count('U', 4) + "K");
    expect_out_of_step();
}

TEST_F(Hostile, BytesAfterTheEndOfAFetchedLob) {
    // "get lob" ends with its zero flag: a 'K' after it is no part of it.
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    lob->descriptor = strdup("C000000000001:10");
    const std::string desc = "A" + be32(1) + be32(3) + "LOB" + be32(32) + be32(-1) + be32(0);
    reply(desc + "R" + be32(1) + be32(3) + "abc" + be32(0) + "K");
    EXPECT_EQ(0, ZQGetCLobDesc(conn, lob));
    EXPECT_EQ(3, lob->total_length);
    ZQC_Distroy_Lob(&lob);
    reply(msg_count('U', 4) + "K");
    expect_out_of_step();
}

using HostileServer = BothWaysTest;

TEST_P(HostileServer, ByteAfterTheLoginAnswer) {
    // "N0000K" and one 'K' more.
    ASSERT_TRUE(server.set_login_answer("raw", R"("hex":"4e303030304b4b")"));
    Conn_Attrs* conn = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
    // Nothing reached the server after the login.
    EXPECT_EQ("[]", json_get(server.transcript(0).json, "commands"));
}

ZQ_BOTH_WAYS(HostileServer);

}  // namespace

namespace {

// Bytes the process has taken from the heap, as the allocator in use counts
// them.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || ZQ_HAS_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

size_t g_peak_heap = 0;

ssize_t recv_noting_heap(int fd, void* buffer, size_t count, int flags) {
    const size_t now = heap_in_use();
    if (now > g_peak_heap) g_peak_heap = now;
    return ::recv(fd, buffer, count, flags);
}

// A row value announces its length before its bytes: memory is taken as
// the bytes come, not for what the length says, and a length no value can
// have is refused.
TEST_F(Hostile, AnnouncedValueLengthsSizeNothing) {
    const std::string head = "A" + be32(1) + be32(3) + "t.v" + be32(30) + be32(-1) + be32(0);
    struct Case {
        int32_t len;
        int status;
    } cases[] = {{0x7FFFFFFE, -4}, {0x7FFFFFFF, -4}, {0x40000000, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        TearDown();
        SetUp();
        reply_and_close(head + "R" + be32(c.len) + std::string(1000, 'v'));
        const size_t before = heap_in_use();
        g_peak_heap = before;
        zq_sys_recv = recv_noting_heap;
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        conn->srvcursor_off = 1;
        const int st = ZQC_ExecwithDataReader(&conn, "select v from t", &out, &ncols, &nrows, &naffected);
        zq_sys_recv = ::recv;
        EXPECT_EQ(c.status, st);
        EXPECT_EQ(nullptr, out);
        EXPECT_LT(g_peak_heap - before, (size_t)64 << 20);
        EXPECT_TRUE(conn->stream_broken);
    }
}

// A value that does come whole, however long, is read whole.
TEST_F(Hostile, LongValueArrivesWhole) {
    const std::string head = "A" + be32(1) + be32(3) + "t.v" + be32(30) + be32(-1) + be32(0);
    std::string value(3 * 1048576 + 17, '\0');
    for (size_t i = 0; i < value.size(); ++i) value[i] = (char)(i * 7 + 1);
    reply(head + "R" + be32((int32_t)value.size()) + value + "R" + be32(2) + "ok" + "K");
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    conn->srvcursor_off = 1;
    ASSERT_EQ(2, ZQC_ExecwithDataReader(&conn, "select v from t", &out, &ncols, &nrows, &naffected));
    ASSERT_EQ(0, ZQC_ReadNext(&out));
    std::string got(value.size() + 1, '\0');
    int len = 0;
    EXPECT_EQ(0, ZQC_GetData(&out, 1, ZQC_C_BINARY, &got[0], (int)got.size(), &len));
    EXPECT_EQ((int)value.size(), len);
    EXPECT_TRUE(got.compare(0, value.size(), value) == 0);
    ASSERT_EQ(0, ZQC_ReadNext(&out));
    EXPECT_EQ(0, ZQC_GetData(&out, 1, ZQC_C_VARCHAR, &got[0], 8, &len));
    EXPECT_STREQ("ok", got.c_str());
    ZQC_FreeRowset(&out);
}

}  // namespace

namespace {

int g_receives = 0;

ssize_t recv_counting(int fd, void* buffer, size_t count, int flags) {
    if ((flags & MSG_PEEK) == 0) ++g_receives;
    return ::recv(fd, buffer, count, flags);
}

// The close deallocates the default statement: its answer goes through the
// same rules as every other, and a stream out of step gets no DEALLOCATE.
TEST_F(Hostile, CloseNeverWaitsOnABrokenAnswer) {
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC0");
    // A lone 'J': read as a kind, a text and one byte, it would wait for
    // the text that comes later.
    reply("J");
    feed_late(be32(1) + "x" + "K", 100);
    g_receives = 0;
    zq_sys_recv = recv_counting;
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
    zq_sys_recv = ::recv;
    EXPECT_EQ(1, g_receives);
    EXPECT_EQ(frame("DEALLOCATE STC0 "), sent());
}

TEST_F(Hostile, CloseAfterAnAbandonedReplySendsNothing) {
    // A prepared statement, then an execution whose row announces a value
    // no length can carry: the rest of its reply stays in the receive
    // cache, and the close must not take it for the DEALLOCATE's answer.
    replies({"K", "A" + be32(1) + be32(3) + "t.v" + be32(30) + be32(-1) + be32(0) + "R" +
                      be32(0x7FFFFFFF) + "abc" + "K"});
    void* h = conn;
    ASSERT_EQ(0, ZQC_Prepare(&h, "select v from t"));
    void* out = nullptr;
    EXPECT_EQ(-4, ZQC_Execute(&h, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(2u, sent_texts().size());
    EXPECT_EQ(1, conn->has_default_stmt);
    g_receives = 0;
    zq_sys_recv = recv_counting;
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
    zq_sys_recv = ::recv;
    EXPECT_EQ(0, g_receives);
    EXPECT_EQ("", sent());
}

TEST_F(Hostile, CloseTakesARefusedDeallocateAsItsAnswer) {
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC3");
    reply(msg_str('E', "no such statement") + "K");
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
    EXPECT_EQ(frame("DEALLOCATE STC3 "), sent());
}

}  // namespace

namespace {

volatile sig_atomic_t g_signals = 0;
void note_signal(int) { g_signals = g_signals + 1; }
int give_up_after_a_signal() { return g_signals > 0 ? 1 : 0; }

// A signal that interrupts a wait for the server: the wait goes on unless
// the caller's check says to give up; then the call fails at once and the
// stream is out of step (the reply may still come).
TEST_F(Hostile, SignalInsideAWait) {
    struct sigaction sa {}, old {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the receive sees EINTR
    ASSERT_EQ(0, sigaction(SIGUSR1, &sa, &old));
    const pthread_t self = pthread_self();
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check);
        TearDown();
        SetUp();
        g_signals = 0;
        ZQC_SetInterruptCheck(check ? give_up_after_a_signal : nullptr);
        reply_late(msg_count('U', 3) + "K", 300);
        std::thread signaller([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_kill(self, SIGUSR1);
        });
        const int st = ZQC_Execute_no_query(&conn, "update t set a = 1");
        signaller.join();
        ZQC_SetInterruptCheck(nullptr);
        EXPECT_EQ(1, g_signals);
        if (check) {
            EXPECT_EQ(-4, st);
            expect_out_of_step();
        } else {
            EXPECT_EQ(3, st);
            EXPECT_FALSE(conn->stream_broken);
        }
    }
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
