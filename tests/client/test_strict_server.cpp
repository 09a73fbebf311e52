// Against the strict test server: a client call sequence that breaks the
// protocol is recorded and ends the session at once, so that the client
// fails fast with -4; the fixture's own checks (expected violations, a dead
// server, bytes sent just before the close); and what the stricter server
// showed in the client.
#include <signal.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "records/conn_attrs.h"
#include "records/result.h"
#include "server_session_util.h"
#include "test_server.h"
#include "wire/transport.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_params.h"
#include "zqc_prepared.h"

namespace {

class StrictServer : public OpenSessionTest {
public:
    void** h() { return reinterpret_cast<void**>(&conn); }
    // A cursor c over t's rows, declared and opened by the caller's name.
    void declare_c() {
        ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table if not exists t(a INTEGER)"));
        ASSERT_LE(0, ZQC_Execute_no_query(&conn, "delete from t"));
        ASSERT_EQ(2, ZQC_Execute_no_query(&conn, "insert into t values(1), (2)"));
        Result* desc = nullptr;
        int ncols = 0;
        ASSERT_EQ(0, ZQC_ExecwithServerCursorReader(&conn, "select a from t", "c", &desc, &ncols))
            << error_text();
        free_Result(desc);
    }
    using OpenSessionTest::conn;
    using OpenSessionTest::error_text;
    Result* rows = nullptr;
    char name[16] = {0};
    char cursor[32] = {0};
};

struct Mistake {
    const char* what;
    std::function<void(StrictServer*)> before;       // what a correct client does first
    std::function<int(StrictServer*)> mistake;       // then the wrong call: its status
    int status;
    const char* violation;
};

const Mistake kMistakes[] = {
    {"CLOSE twice",
     [](StrictServer* t) {
         t->declare_c();
         EXPECT_EQ(0, ZQC_CloseCursor(t->h(), "c"));
     },
     [](StrictServer* t) { return ZQC_CloseCursor(t->h(), "c"); }, -4,
     "CLOSE of cursor c, which is closed"},
    {"FETCH after CLOSE",
     [](StrictServer* t) {
         t->declare_c();
         EXPECT_EQ(0, ZQC_CloseCursor(t->h(), "c"));
     },
     [](StrictServer* t) { return ZQC_FetchServerCursorRowset(&t->conn, "c", &t->rows); }, -4,
     "FETCH from cursor c, which is closed"},
    {"DEALLOCATE twice",
     [](StrictServer* t) {
         ASSERT_EQ(0, ZQC_Prepare2(t->h(), "select 1 from dual;", nullptr));
         EXPECT_EQ(0, ZQC_UnPrepare(&t->conn, nullptr));
     },
     [](StrictServer* t) { return ZQC_UnPrepare(&t->conn, nullptr); }, -4,
     "DEALLOCATE of STC0, which is not prepared"},
    {"execution of a deallocated statement",
     [](StrictServer* t) {
         ASSERT_EQ(0, ZQC_Prepare2(t->h(), "select 1 from dual;", t->name));
         EXPECT_EQ(0, ZQC_UnPrepare(&t->conn, t->name));
     },
     [](StrictServer* t) { return ZQC_Execute2(&t->conn, t->name, nullptr, &t->rows); }, -4,
     "execution of STC0, which is not prepared"},
    {"a cursor over a deallocated statement",
     [](StrictServer* t) {
         ASSERT_EQ(0, ZQC_Prepare2(t->h(), "select 1 from dual;", t->name));
         EXPECT_EQ(0, ZQC_UnPrepare(&t->conn, t->name));
     },
     [](StrictServer* t) { return ZQC_Execute2(&t->conn, t->name, t->cursor, &t->rows); }, -4,
     "a cursor over STC0, which is not prepared"},
};

TEST_P(StrictServer, WrongCallSequencesEndTheSessionAtOnce) {
    for (const Mistake& m : kMistakes) {
        SCOPED_TRACE(m.what);
        m.before(this);
        if (HasFatalFailure()) return;
        EXPECT_EQ(m.status, m.mistake(this));
        free_result_chain(rows);
        rows = nullptr;
        EXPECT_TRUE(server.expect_violations({m.violation}));
        // The session is gone: the next command fails at once.
        EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
        ZQC_CloseConn(&conn);
        ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    }
}

// A FETCH of no rows is what the server refuses (its own tests send one);
// the client refuses it before a byte goes.
TEST_P(StrictServer, AFetchOfNoRowsIsNotSent) {
    declare_c();
    const int none = 0;
    EXPECT_EQ(-3, ZQC_FetchRefCursorHead(&conn, "c", &rows, nullptr, nullptr, &none));
    EXPECT_EQ(nullptr, rows);
    EXPECT_EQ(0, ZQC_CloseCursor(h(), "c"));
}

// One call sends its OPEN without looking at the DECLARE's answer: the
// server refuses that OPEN, and nothing is wrong with the stream.
TEST_P(StrictServer, OpenAfterARefusedDeclareIsRefused) {
    Result* desc = nullptr;
    int ncols = 0;
    EXPECT_EQ(-1, ZQC_ExecwithServerCursorReader(&conn, "select a from nowhere", "c", &desc, &ncols));
    EXPECT_EQ(nullptr, desc);
    EXPECT_EQ("no cursor c", error_text());
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "commit;"));
}

// The rows after the first go out in chunks where the flush rule puts them:
// room for an entry is its length and 5 bytes. Row 1 leaves the buffer at
// exactly 448000 bytes (not yet more than its capacity less 64000), and the
// INTEGER at the end of row 2 still fits in the 512000 bytes (4 + 4, or 9
// with its type byte, within its room of 9): both rows go out as one chunk
// after row 2.
TEST_P(StrictServer, BatchChunksFallWhereTheFlushRulePutsThem) {
    ZQC_CloseConn(&conn);
    for (const char* answer : {"K", "NK"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(server.set_login_answer(answer));
        ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
        const bool type_bytes = strcmp(answer, "NK") == 0;
        ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table if not exists ct(b VARCHAR(500000), a INTEGER)"));
        ASSERT_LE(0, ZQC_Execute_no_query(&conn, "delete from ct"));
        // Row 1 takes its text's length + 4 + 8 bytes (+ 2 type bytes).
        const int32_t lens[3] = {1, type_bytes ? 447986 : 447988, 63985};
        std::string packed;
        for (int32_t n : lens) {
            packed.append(reinterpret_cast<const char*>(&n), 4);
            packed.append((size_t)n, 'x');
        }
        int32_t ints[3] = {1, 2, 3};
        int text_lens[3] = {lens[0], lens[1], lens[2]}, int_lens[3] = {4, 4, 4};
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h(), 1, 2, 1, 2, 3, &packed[0], (int64_t)packed.size(), text_lens));
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h(), 2, 2, 1, 5, 3, reinterpret_cast<char*>(ints), 4, int_lens));
        EXPECT_LE(0, ZQC_ExecBatch(&conn, "insert into ct values(?, ?)", 3)) << error_text();
        EXPECT_EQ((std::vector<std::string>{"3", std::to_string(lens[0] + lens[1] + lens[2]), "6"}),
                  first_row("select count(*), sum(length(b)), sum(a) from ct"));
        ZQC_CloseConn(&conn);
    }
}

// A reconnect starts a new server session: a reader whose cursor was open
// on the old one neither fetches nor closes it on the new one. Its batch
// can still be read; the rows left on the server are lost (-1).
TEST_P(StrictServer, AReconnectCutsOffTheOldSessionsReaders) {
    ASSERT_NO_FATAL_FAILURE(fill_counting("big", 20005));
    void* reader = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    ASSERT_EQ(0, ZQC_ExecwithDataReader(&conn, "select a from big", &reader, &ncols, &nrows, &naffected));
    ASSERT_EQ(20000, nrows);
    ASSERT_EQ(1, ZQC_ReconnectConn(&conn));
    int rows = 0, status;
    while ((status = ZQC_ReadNext(&reader)) == 0) ++rows;
    EXPECT_EQ(20000, rows);
    EXPECT_EQ(-1, status);
    EXPECT_EQ(0, ZQC_FreeRowset(&reader));
    // The new session goes on; it saw nothing of the old cursor.
    EXPECT_EQ((std::vector<std::string>{"20005"}), first_row("select count(*) from big"));
    const std::string commands = json_get(server.transcript(1, 0).json, "commands");
    EXPECT_EQ(std::string::npos, commands.find("STC0_SMARTCUR")) << commands;
}

// What a client sends just before it closes is read before the record is:
// never missed, however quickly the close follows.
TEST_P(StrictServer, BytesJustBeforeTheCloseAreNeverMissed) {
    for (int i = 0; i < 10; ++i) {
        Conn_Attrs* other = nullptr;
        ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &other));
        rh_send(other, "Z", 1);
        rh_flush(other);
        ZQC_CloseConn(&other);
        EXPECT_TRUE(server.expect_violations({"a command frame must begin with '\\?'"}));
    }
}

ZQ_BOTH_WAYS(StrictServer);

TEST(StrictServerFixture, ADeadServerFailsTheTest) {
    TestServer srv;
    ASSERT_TRUE(srv.start());
    ASSERT_EQ(0, kill(srv.pid(), SIGKILL));
    EXPECT_NONFATAL_FAILURE(srv.stop(), "the test server was killed by signal 9");
}

TEST(StrictServerFixture, ExpectedViolationsAreChecked) {
    TestServer srv;
    ASSERT_TRUE(srv.start());
    Conn_Attrs* conn = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(srv.conn_str().c_str(), &conn));
    EXPECT_EQ(-4, ZQC_CloseCursor(reinterpret_cast<void**>(&conn), "c"));
    ZQC_CloseConn(&conn);
    bool matched = true;
    EXPECT_NONFATAL_FAILURE(matched = srv.expect_violations({"something else"}),
                            "expected the violations");
    EXPECT_FALSE(matched);
    // The record was read and cleared: the stop finds nothing more.
    EXPECT_EQ("", srv.violations());
}

}  // namespace
