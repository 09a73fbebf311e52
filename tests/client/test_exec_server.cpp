// Statements against the test server: counts and insert ids, SELECTs through
// server cursors across batch boundaries, plain SELECTs, refusals.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "exec/server_cursor.h"
#include "records/conn_attrs.h"
#include "records/result.h"
#include "row_value_util.h"
#include "server_session_util.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_params.h"

namespace {

// Runs statements against a test server and checks three views of each: the returned status, the
// output values and the command texts the server received. A SELECT gives a rowset that is read
// with ZQC_ReadNext until 100 and then released with ZQC_FreeRowset; behind it is either a server
// cursor fetched in batches of 20000 rows or one plain result. The tests share the fixture's open
// connection, and the cursor test opens further ones with their own settings. Comments inside the
// SQL tell the server which step to refuse.
class ExecServer : public OpenSessionTest {
protected:
    std::string last_id() {
        char id[32];
        EXPECT_EQ(0, ZQC_GetLastInsertId(&conn, id));
        // Copies the characters into a string before the local buffer goes away; without an insert
        // so far the string is empty.
        return id;
    }
    // The texts the server received on session 0, as a JSON array.
    std::string commands() { return json_get(server.transcript(0, 0).json, "commands"); }
    // Moves on by one character after each hit, so overlapping occurrences count too.
    static size_t count_of(const std::string& hay, const std::string& needle) {
        size_t n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
        return n;
    }
};

TEST_P(ExecServer, CountsAndInsertIds) {
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(a INTEGER, b VARCHAR(20))"));
    EXPECT_EQ("", last_id());
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into t values(1,'a')"));
    EXPECT_EQ("1", last_id());
    EXPECT_EQ(2, ZQC_Execute_no_query(&conn, "insert into t values(2,'b'),(3,'c')"));
    // One statement with two rows counts 2 and leaves the id of its last row.
    EXPECT_EQ("3", last_id());
    EXPECT_EQ(2, ZQC_Execute_no_query(&conn, "update t set b='z' where a>1"));
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "update t set b='z' where a>100"));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "delete from t where a=3"));
    EXPECT_EQ("3", last_id());  // only inserts replace it
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "begin;"));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into t values(9,'r')"));
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "rollback;"));
    // Nothing of the rolled-back insert is left.
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = -1;
    EXPECT_EQ(0, ZQC_ExecwithDataReader(&conn, "select a from t where a=9", &out, &ncols, &nrows, &naffected));
    // nrows started at -1, so 0 here was really written by the call.
    EXPECT_EQ(0, nrows);
    EXPECT_EQ(100, ZQC_ReadNext(&out));
    // A rowset without rows is still a rowset and has to be released.
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
}

TEST_P(ExecServer, ErrorsAndTheStreamAfterThem) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ZQC_Execute_no_query(&conn, "insert into nowhere values(1)"));
    testing::internal::GetCapturedStdout();
    EXPECT_NE("", error_text());
    // A SELECT sent as a statement without result is read to its end.
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(a INTEGER)"));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into t values(5)"));
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "select a from t"));
    // A count of 1 shows that the stream was in step: leftovers of the SELECT would have been
    // taken for this statement's reply.
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "update t set a=6"));
}

// 45000 rows through a server cursor (three FETCHes, the last short), and
// with the switch off as one plain result.
TEST_P(ExecServer, SelectWithServerCursorsOnAndOff) {
    // An ASSERT inside a helper only leaves the helper, so the wrapper is needed to stop the test
    // when filling fails.
    ASSERT_NO_FATAL_FAILURE(fill_counting("big", 45000));
    const char* sql = "select a from big order by a";
    // With cursors the first batch is full, so the status is 20000 % 20000 = 0 and a status of 0
    // does not mean an empty result. Without them it is 45000 % 20000 = 5000. The row count to
    // rely on is nrows, which covers the first batch only when a cursor is used.
    struct Case {
        const char* items;
        int status;             // the first batch's rows modulo 20000, or 45000's
        int32_t kind;
        long long first_rows;
        std::vector<std::pair<std::string, size_t>> commands;  // text, times sent
    } cases[] = {
        {"DB=test;USER=u;PWD=p", 0, ZQC_HK_CURSOR_READER, 20000,
         {{"DECLARE STC0_SMARTCUR CURSOR FOR select a from big order by a;", 1},
          {"OPEN STC0_SMARTCUR ;", 1},
          {"FETCH 20000 FROM STC0_SMARTCUR ;", 3},
          {"CLOSE STC0_SMARTCUR ", 1}}},
        {"DB=test;USER=u;PWD=p;USE_SRVCURSOR=off", 5000, ZQC_HK_RESULT, 45000,
         {{"DECLARE", 0}, {sql, 1}}},
    };
    // Session 0 belongs to the fixture's connection, so the ones opened in the loop are 1 and 2.
    int session = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Conn_Attrs* other = nullptr;
        ASSERT_EQ(2, ZQC_OpenConn(conn_str(c.items).c_str(), &other));
        ++session;
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        EXPECT_EQ(c.status, ZQC_ExecwithDataReader(&other, sql, &out, &ncols, &nrows, &naffected));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.kind, *static_cast<int32_t*>(out));
        EXPECT_EQ(1, ncols);
        EXPECT_EQ(c.first_rows, nrows);
        // Serves as row counter and as expected value, as the table counts up from 0. A wrong
        // value ends the loop with s still 0, which the check for 100 then reports.
        int32_t n = 0;
        int s;
        while ((s = ZQC_ReadNext(&out)) == 0 && first_int(out) == n) ++n;
        EXPECT_EQ(100, s);
        EXPECT_EQ(45000, n);
        EXPECT_EQ(0, ZQC_FreeRowset(&out));
        ZQC_CloseConn(&other);
        const std::string cmds = json_get(server.transcript(session).json, "commands");
        // Batches of 20000, 20000 and 5000 rows make three FETCHes; the short one ends the
        // reading, so no fourth is sent.
        for (const auto& want : c.commands) EXPECT_EQ(want.second, count_of(cmds, want.first)) << want.first;
    }
}

// Each SELECT takes the next cursor number even when it fails: the refused open used STC0, the
// refused fetch STC1 and the refused close STC2.
TEST_P(ExecServer, RefusedOpenFetchAndClose) {
    ASSERT_NO_FATAL_FAILURE(fill_counting("big", 10));
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ZQC_ExecwithDataReader(&conn, "select a from big /*TS:refuse=open,refuse_text=no open*/",
                                         &out, &ncols, &nrows, &naffected));
    // After a failed open or fetch there is no rowset, so nothing has to be released.
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ("no open", error_text());

    EXPECT_EQ(-1, ZQC_ExecwithDataReader(&conn, "select a from big /*TS:refuse=fetch@1*/", &out, &ncols,
                                         &nrows, &naffected));
    EXPECT_EQ(nullptr, out);
    testing::internal::GetCapturedStdout();

    // The first CLOSE is refused with a long text; release closes it later.
    EXPECT_EQ(10, ZQC_ExecwithDataReader(&conn, "select a from big /*TS:refuse=close@1,refuse_len=500*/",
                                         &out, &ncols, &nrows, &naffected));
    ASSERT_NE(nullptr, out);
    // The refusal is 500 characters long, but the stored text ends at 199, with its own code and
    // prefix included.
    EXPECT_EQ(199u, error_text().size());
    EXPECT_EQ(0u, error_text().find("[EC027]Error :refused close "));
    int32_t n = 0;
    while (ZQC_ReadNext(&out) == 0) ++n;
    EXPECT_EQ(10, n);
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    // Read after the release, because the second CLOSE is sent only then.
    std::string cmds = commands();
    EXPECT_EQ(2u, count_of(cmds, "CLOSE STC2_SMARTCUR "));
    // The cursor whose FETCH failed was closed as well.
    EXPECT_EQ(1u, count_of(cmds, "CLOSE STC1_SMARTCUR "));
}


TEST_P(ExecServer, BoundParametersTravelWithTheStatementAndAreConsumed) {
    ASSERT_NO_FATAL_FAILURE(fill_counting("big", 100));
    void** h = reinterpret_cast<void**>(&conn);
    // The table holds 0 to 99, so a < 30 selects exactly 30 rows, and the status is 30 % 20000 =
    // 30.
    int32_t limit = 30;
    int len = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 5, &limit, 4, &len));
    ASSERT_NE(nullptr, conn->bound_params);
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    EXPECT_EQ(30, ZQC_ExecwithDataReader(&conn, "select a from big where a < ? order by a", &out, &ncols,
                                         &nrows, &naffected));
    // Executing the statement takes the parameters off the connection, so each later statement has
    // to bind its own.
    EXPECT_EQ(nullptr, conn->bound_params);
    EXPECT_EQ(30, nrows);
    EXPECT_EQ(0, ZQC_FreeRowset(&out));

    int32_t value = 777;
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 5, &value, 4, &len));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into big values(?)"));
    EXPECT_EQ(nullptr, conn->bound_params);
    // The next statement goes without parameters.
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "delete from big where a=777"));
}

// TEST_P only defines patterns; without this instantiation none of the tests above would run.
ZQ_BOTH_WAYS(ExecServer);

}  // namespace
