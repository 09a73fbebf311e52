// SELECTs through server cursors and the named-cursor calls, against fixed
// replies: the exact command texts, batch boundaries, and the failure paths.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/server_cursor.h"
#include "records/result.h"
#include "row_value_util.h"
#include "socket_peer.h"
#include "zqc_exec.h"
#include "zqc_value.h"

namespace {

using ServerCursor = SocketPeer;

// Reply to a DECLARE: the description of one integer column, no rows, then the closing K. The
// column count can be known from this alone, before a row is fetched, which the tests of
// ZQC_ExecwithServerCursorReader rely on when they expect ncols to be 1.
const std::string kDeclared = int_block(1) + "K";
// The bare K answers OPEN and CLOSE. Replies are queued ahead of the calls and used in order, so a
// script must list one for each command the client will send.
const std::string kOk = "K";

// Reply to a FETCH: column description, then count rows with the values first, first + 1 and so
// on, then K. A count of 0 gives a described but empty batch, which is how the server shows that a
// cursor has no more rows.
std::string batch(int32_t first, int32_t count) { return int_block(1) + int_rows(first, count) + "K"; }

// Steps through every row, checking that the values run on from first.
int64_t read_all(void** handle, int32_t first) {
    // The row count doubles as the offset of the expected value: with first = 10 the third row
    // must hold 12. A batch that is skipped, repeated or out of order therefore fails at its first
    // wrong row.
    int64_t n = 0;
    int s;
    while ((s = ZQC_ReadNext(handle)) == 0) {
        // handle is dereferenced anew for every row, since the step call takes its address and not
        // the handle itself. Returning n here leaves the count short, so the caller's comparison
        // normally fails as well.
        if (first_int(*handle) != first + n) {
            ADD_FAILURE() << "row " << n << " holds " << first_int(*handle);
            return n;
        }
        ++n;
    }
    // 100 is the normal end of the rows. Another status, such as -1, is recorded as a failure, but
    // the rows read so far are still counted.
    EXPECT_EQ(100, s);
    return n;
}

// The full command sequence of one reader. Spacing and semicolons are part of what is checked:
// CLOSE ends in a space without a semicolon. fetches counts the last short or empty batch too, so
// 3 fetches make 6 frames.
std::vector<std::string> select_frames(const std::string& name, const std::string& sql, int fetches) {
    std::vector<std::string> v = {"DECLARE " + name + " CURSOR FOR " + sql + ";", "OPEN " + name + " ;"};
    for (int i = 0; i < fetches; ++i) v.push_back("FETCH 20000 FROM " + name + " ;");
    v.push_back("CLOSE " + name + " ");
    return v;
}

TEST_F(ServerCursor, SmallSelectDeclaresOpensFetchesAndCloses) {
    replies({kDeclared, kOk, batch(10, 3), kOk});
    void* out = nullptr;
    int ncols = -1, naffected = -1;
    long long nrows = -1;
    // The status is the row count of the first batch, here 3. Being short of 20000, that batch
    // shows that the cursor is used up, so CLOSE goes out within this call and the fourth reply
    // must already be queued.
    EXPECT_EQ(3, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    ASSERT_NE(nullptr, out);
    // A handle starts with an int32_t that tells its kind, so it can be read before the pointer is
    // cast to a concrete type.
    EXPECT_EQ(ZQC_HK_CURSOR_READER, *static_cast<int32_t*>(out));
    EXPECT_EQ(1, ncols);
    EXPECT_EQ(3, nrows);
    EXPECT_EQ(0, naffected);
    EXPECT_EQ(3, read_all(&out, 10));
    EXPECT_EQ(100, ZQC_ReadNext(&out));
    // sent_texts() also takes the frames away: what is sent later is compared on its own, as with
    // the empty sent() after the release below.
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 1), sent_texts());
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ("", sent());  // already closed: nothing more to send
}

TEST_F(ServerCursor, EmptySelect) {
    replies({kDeclared, kOk, batch(0, 0), kOk});
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = -1;
    EXPECT_EQ(0, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    // Status 0 alone does not mean an empty result, because a full first batch gives it too; nrows
    // tells the two apart.
    EXPECT_EQ(0, nrows);
    EXPECT_EQ(100, ZQC_ReadNext(&out));
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 1), sent_texts());
    ZQC_FreeRowset(&out);
}

TEST_F(ServerCursor, BatchesOf20000UntilAShortOne) {
    // Only the third batch is below 20000, so the first two each lead to another FETCH and the
    // CLOSE follows the third. The reads of rows 20001 and 40001 are what trigger the refetches.
    replies({kDeclared, kOk, batch(0, 20000), batch(20000, 20000), batch(40000, 5000), kOk});
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    // A full batch gives status 0 (the count modulo the batch size).
    EXPECT_EQ(0, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    // nrows covers the first batch and not the whole result, whose size is unknown while more_rows
    // is set.
    EXPECT_EQ(20000, nrows);
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(out);
    EXPECT_EQ(1, rd->open_on_server);
    EXPECT_EQ(1, rd->more_rows);
    EXPECT_EQ(45000, read_all(&out, 0));
    EXPECT_EQ(0, rd->open_on_server);
    EXPECT_EQ(5000, rd->batch->row_count);  // one batch held at a time
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 3), sent_texts());
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    EXPECT_EQ("", sent());
}

// Each batch's rows go into the memory of the batch before: every value
// read is the one its own batch brought, the long ones (areas of their
// own, freed between batches) included.
TEST_F(ServerCursor, EveryBatchReadsItsOwnValues) {
    // Every 997th row, row 0 included, gets a text of 70000 equal letters, and the others a short
    // one that depends on the row: row 1 holds "v7", row 997 holds 70000 times 'j' (997 % 26 is
    // 9). Bytes left over from another row or batch would show up in the comparison.
    auto text_of = [](int32_t i) {
        return i % 997 == 0 ? std::string(70000, (char)('a' + i % 26)) : "v" + std::to_string(i * 7);
    };
    auto rows = [&](int32_t first, int32_t count) {
        // Built by hand because int_block describes a single integer column. The 2 is the column
        // count, and the 4 before each name is its length in bytes; changing a name means changing
        // its length too.
        std::string s = "A" + be32(2) + be32(4) + "t.id" + be32(5) + be32(4) + be32(0) + be32(4) +
                        "t.tx" + be32(30) + be32(-1) + be32(0);
        for (int32_t i = first; i < first + count; ++i) {
            const std::string t = text_of(i);
            // Each value is preceded by its byte length: row 1 is R, 4, the integer 1, 2, "v7".
            // The length must match the text exactly, or the rest of the reply is read from the
            // wrong place.
            s += "R" + be32(4) + be32(i) + be32((int32_t)t.size()) + t;
        }
        return s + "K";
    };
    replies({kDeclared, kOk, rows(0, 20000), rows(20000, 20000), rows(40000, 100), kOk});
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    ASSERT_EQ(0, ZQC_ExecwithDataReader(&conn, "select id, tx from t", &out, &ncols, &nrows, &naffected));
    // One byte more than the longest text, so that no value has to be cut to fit.
    std::vector<char> buf(70001);
    int32_t n = 0;
    int s;
    while ((s = ZQC_ReadNext(&out)) == 0) {
        int32_t id = -1;
        int len = 0;
        ASSERT_EQ(0, ZQC_GetData(&out, 1, ZQC_C_INTEGER, &id, 4, &len));
        // Checked against the running row number first, so that a lost or repeated row is told
        // apart from a right row with wrong text.
        ASSERT_EQ(n, id);
        ASSERT_EQ(0, ZQC_GetData(&out, 2, ZQC_C_VARCHAR, buf.data(), (int)buf.size(), &len));
        // len must be the length of the text alone: the string is built from exactly that many
        // bytes, without looking for a terminator.
        ASSERT_EQ(text_of(n), std::string(buf.data(), (size_t)len)) << "row " << n;
        ++n;
    }
    EXPECT_EQ(100, s);
    EXPECT_EQ(40100, n);
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
}

TEST_F(ServerCursor, Exactly20000Rows) {
    // A full batch cannot show that it is the last one. The client has to ask again, gets an empty
    // batch, and only then closes: two FETCH commands for 20000 rows.
    replies({kDeclared, kOk, batch(0, 20000), batch(0, 0), kOk});
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    EXPECT_EQ(0, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    EXPECT_EQ(20000, read_all(&out, 0));
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 2), sent_texts());
    EXPECT_EQ(100, ZQC_ReadNext(&out));
    ZQC_FreeRowset(&out);
}

TEST_F(ServerCursor, ReadersTakeTheNextCounterValue) {
    // The counter value before the increment goes into the name: 6 gives STC6_SMARTCUR, the next
    // reader gets STC7_SMARTCUR, and 8 remains. Both readers are held at once, so their names must
    // differ.
    conn->stmt_counter = 6;
    replies({kDeclared, kOk, batch(0, 1), kOk, kDeclared, kOk, batch(0, 1), kOk});
    void* a = nullptr;
    void* b = nullptr;
    int ncols, naffected;
    long long nrows;
    ZQC_ExecwithDataReader(&conn, "select 1", &a, &ncols, &nrows, &naffected);
    ZQC_ExecwithDataReader(&conn, "select 2", &b, &ncols, &nrows, &naffected);
    std::vector<std::string> want = select_frames("STC6_SMARTCUR", "select 1", 1);
    std::vector<std::string> second = select_frames("STC7_SMARTCUR", "select 2", 1);
    want.insert(want.end(), second.begin(), second.end());
    // All of the first reader's frames come before the second's, since a short first batch is
    // fetched and closed within its own call, before any row is read.
    EXPECT_EQ(want, sent_texts());
    EXPECT_EQ(8, conn->stmt_counter);
    ZQC_FreeRowset(&a);
    ZQC_FreeRowset(&b);
}

TEST_F(ServerCursor, PlainStatementsHandOutAResult) {
    // Three separate reasons for going without a cursor: the connection has them switched off, the
    // text holds more than one statement, or it is not a SELECT.
    struct Plain {
        const char* sql;
        bool srvcursor_off;
    } cases[] = {{"select a from t", true}, {"select 1;select 2", false}, {"update t set a=1", false}};
    for (const Plain& c : cases) {
        SCOPED_TRACE(c.sql);
        // Set in every round, so that the switch from the first case does not decide the later
        // ones.
        conn->srvcursor_off = c.srvcursor_off;
        // The same two rows answer all three texts, even the update. What counts is the kind of
        // handle and that the statement goes out unchanged, with no semicolon added.
        reply(batch(5, 2));
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        EXPECT_EQ(2, ZQC_ExecwithDataReader(&conn, c.sql, &out, &ncols, &nrows, &naffected));
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(ZQC_HK_RESULT, *static_cast<int32_t*>(out));
        EXPECT_EQ(2, nrows);
        EXPECT_EQ(2, read_all(&out, 5));
        EXPECT_EQ(std::vector<std::string>{c.sql}, sent_texts());
        ZQC_FreeRowset(&out);
    }
}

TEST_F(ServerCursor, RefusedDeclareOrOpenHandsOutNothing) {
    struct Refusal {
        std::vector<std::string> replies;
        size_t frames;
    } cases[] = {
        {{msg_str('E', "no such table") + "K"}, 1},
        {{kDeclared, msg_str('E', "no such table") + "K"}, 2},
    };
    for (const Refusal& c : cases) {
        for (const std::string& r : c.replies) reply(r);
        void* out = nullptr;
        // -7 is a value the call would not produce, so finding it again in ncols proves that a
        // failed call leaves that output alone.
        int ncols = -7, naffected = -7;
        long long nrows = -7;
        EXPECT_EQ(-1, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(-7, ncols);
        EXPECT_EQ("no such table", error_text());
        // Nothing follows the refused command: no OPEN after a failed DECLARE, and no CLOSE after
        // a failed OPEN.
        EXPECT_EQ(c.frames, sent_texts().size());
    }
}

TEST_F(ServerCursor, OpenAnsweredWithAWarningStillOpens) {
    replies({kDeclared, msg_str('W', "slow") + "K", batch(1, 1), kOk});
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    EXPECT_EQ(1, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    ASSERT_NE(nullptr, out);
    // DECLARE, OPEN, FETCH and CLOSE: a warning ahead of the K does not count as a refusal, unlike
    // an E message.
    EXPECT_EQ(4u, sent_texts().size());
    ZQC_FreeRowset(&out);
}

TEST_F(ServerCursor, FailedFirstFetchClosesAndHandsOutNothing) {
    // The fourth reply answers a CLOSE. Once OPEN has succeeded the cursor exists on the server,
    // so a failed FETCH must still close it, as no handle is left through which the caller could
    // do so.
    replies({kDeclared, kOk, msg_str('E', "fetch failed") + "K", kOk});
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    // Output printed to stdout during the failing call is captured and dropped, to keep it out of
    // the test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 1), sent_texts());
}

TEST_F(ServerCursor, RefusedCloseOfTheFirstBatchIsRetriedOnRelease) {
    replies({kDeclared, kOk, batch(0, 2), msg_str('E', "busy") + "K"});
    // Left waiting until ZQC_FreeRowset sends its CLOSE; the calls before it must not use it up.
    reply(kOk);
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    // The rows have arrived, so a refused CLOSE does not turn the call into a failure. The refusal
    // shows only in the connection's error text.
    EXPECT_EQ(2, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    EXPECT_EQ("[EC027]Error :busy Close Cursor STC0_SMARTCUR  \n", error_text());
    EXPECT_EQ(2, read_all(&out, 0));
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 1), sent_texts());
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    EXPECT_EQ(std::vector<std::string>{"CLOSE STC0_SMARTCUR "}, sent_texts());
}

TEST_F(ServerCursor, RefusedCloseDoesNotHideTheLastBatch) {
    replies({kDeclared, kOk, batch(0, 20000), batch(20000, 5), msg_str('E', "busy") + "K"});
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected);
    // Kept apart from out so that the reader can be inspected, and so that a failed release can be
    // shown to leave the same pointer in the handle.
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(out);
    int64_t n = 0;
    while (n < 20005 && ZQC_ReadNext(&out) == 0 && first_int(out) == n) ++n;
    // The loop tests n first and so never steps past row 20005. The CLOSE had already been refused
    // during the refetch for row 20001, and its five rows are still all delivered.
    EXPECT_EQ(20005, n);
    ASSERT_NE(nullptr, rd->Error_Text);
    EXPECT_STREQ("[EC027]Error :busy Close Cursor STC0_SMARTCUR  \n", rd->Error_Text);
    EXPECT_EQ("(none)", error_text());  // the text moved into the reader
    EXPECT_EQ(1, rd->open_on_server);
    // Drops the frames sent so far, leaving just the two CLOSE attempts for the comparison at the
    // end.
    sent_texts();
    // Release tries the CLOSE again; refused once more, the reader stays.
    reply(msg_str('E', "still busy") + "K");
    EXPECT_EQ(-1, ZQC_FreeRowset(&out));
    EXPECT_EQ(rd, out);
    reply(kOk);
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ((std::vector<std::string>{"CLOSE STC0_SMARTCUR ", "CLOSE STC0_SMARTCUR "}), sent_texts());
}

TEST_F(ServerCursor, RefetchWithoutABatchFailsAndReleaseCloses) {
    // The second FETCH brings an error and no rows. No reply is queued for a CLOSE at this point,
    // because none may be sent before the release.
    replies({kDeclared, kOk, batch(0, 20000), msg_str('E', "gone") + "K"});
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    testing::internal::CaptureStdout();
    ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected);
    int64_t n = 0;
    while (ZQC_ReadNext(&out) == 0) ++n;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(20000, n);
    EXPECT_EQ(-1, ZQC_ReadNext(&out));  // and it stays so, without sending
    // Five frames: DECLARE, OPEN and two FETCH, then nothing. The minus one takes off the CLOSE
    // that select_frames adds, and the count also shows that the repeated ZQC_ReadNext sent no
    // third FETCH.
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 2).size() - 1, sent_texts().size());
    reply(kOk);
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    EXPECT_EQ(std::vector<std::string>{"CLOSE STC0_SMARTCUR "}, sent_texts());
}

TEST_F(ServerCursor, ErrorInsideARefetchIsReportedBeforeItsRows) {
    replies({kDeclared, kOk, batch(0, 20000), int_block(1) + int_rows(20000, 3) + msg_str('E', "cut short") + "K",
             kOk});
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected);
    int64_t n = 0;
    while (ZQC_ReadNext(&out) == 0) ++n;
    // The first loop ends on the error status with the three new rows unread. Calling ZQC_ReadNext
    // again goes on with them, so a caller that stops at the first nonzero status misses them.
    EXPECT_EQ(20000, n);
    EXPECT_EQ(3, read_all(&out, 20000));  // the rows that came are kept
    // Unlike a refetch that brings no batch, this one yields a short batch, so the cursor counts
    // as used up and the CLOSE is sent without waiting for the release.
    EXPECT_EQ(select_frames("STC0_SMARTCUR", "select a from t", 2), sent_texts());
    ZQC_FreeRowset(&out);
}

TEST_F(ServerCursor, StepCallsOnOtherHandles) {
    // A connection is a valid handle but has no rows: stepping fails with -1, while ZQC_NextResult
    // gives 0 and leaves the handle as it was.
    void* h = conn;
    EXPECT_EQ(-1, ZQC_ReadNext(&h));
    EXPECT_EQ(0, ZQC_NextResult(&h));
    EXPECT_EQ(conn, h);
    // A reply with two results: NextResult moves on, then reports the end.
    conn->srvcursor_off = 1;
    reply(int_block(1) + int_rows(1, 1) + msg_count('U', 4) + "K");
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected);
    EXPECT_EQ(0, ZQC_NextResult(&out));
    EXPECT_EQ(2, static_cast<Result*>(out)->result_kind);
    EXPECT_EQ(4, static_cast<Result*>(out)->affected);
    // At the end the handle stays on the last result and does not become null, so it can still be
    // released.
    void* last = out;
    EXPECT_EQ(100, ZQC_NextResult(&out));
    EXPECT_EQ(last, out);
    ZQC_FreeRowset(&out);
}

TEST_F(ServerCursor, ExhaustedMarkIsPerCursorName) {
    reply(batch(0, 5));
    Result* r = nullptr;
    // Five rows are fewer than the 20000 asked for, which marks c1 as used up. The Result belongs
    // to the caller, who frees it with free_Result.
    EXPECT_EQ(5, ZQC_FetchServerCursorRowset(&conn, "c1", &r));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(std::vector<std::string>{"FETCH  20000  FROM  c1 "}, sent_texts());
    free_Result(r);
    r = nullptr;
    // The used-up cursor is not asked again ...
    EXPECT_EQ(-1, ZQC_FetchServerCursorRowset(&conn, "c1", &r));
    EXPECT_EQ("", sent());
    // ... but another cursor is, and so is the CLOSE of either.
    replies({batch(0, 0), kOk});
    EXPECT_EQ(0, ZQC_FetchServerCursorRowset(&conn, "c2", &r));
    free_Result(r);
    void* h = conn;
    EXPECT_EQ(0, ZQC_CloseCursor(&h, "c1"));
    EXPECT_EQ((std::vector<std::string>{"FETCH  20000  FROM  c2 ", "CLOSE c1 "}), sent_texts());
    // Once closed, the name may be fetched again.
    reply(batch(0, 1));
    r = nullptr;
    EXPECT_EQ(1, ZQC_FetchServerCursorRowset(&conn, "c1", &r));
    free_Result(r);
}

TEST_F(ServerCursor, RefusedCloseTextIsCut) {
    reply(msg_str('E', std::string(500, 'x')) + "K");
    void* h = conn;
    EXPECT_EQ(-1, ZQC_CloseCursor(&h, "cur1"));
    // "[EC027]Error :" takes 14 of the 199 characters, so at most 185 are left for the 500 the
    // server sent, and the cursor name at the end is lost.
    EXPECT_EQ(199u, error_text().size());
    EXPECT_EQ(0u, error_text().find("[EC027]Error :xxx"));
}

TEST_F(ServerCursor, NamedCursorCalls) {
    // Head of a cursor, with the caller's count.
    reply(batch(0, 3));
    Result* r = nullptr;
    int ncols = 0, count = 50;
    long long nrows = 0;
    // The status is 0 for success here and the rows are reported through nrows, whereas
    // ZQC_FetchServerCursorRowset returns the row count itself.
    EXPECT_EQ(0, ZQC_FetchRefCursorHead(&conn, "cur1", &r, &ncols, &nrows, &count));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, ncols);
    EXPECT_EQ(3, nrows);
    EXPECT_EQ(std::vector<std::string>{"FETCH 50  FROM cur1 "}, sent_texts());
    // The caller's own command replaces the Result it is given.
    reply(batch(0, 2));
    // r goes in still pointing to the three-row head, so it must hold a valid Result or null on
    // entry. It is freed once, after this call.
    EXPECT_EQ(2, ZQC_FetchServerCursorRowset_V2(&conn, "FETCH 2 FROM cur1", &r));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(2, r->row_count);
    EXPECT_EQ(std::vector<std::string>{"FETCH 2 FROM cur1"}, sent_texts());
    free_Result(r);
    // Declared and opened by the caller's name: the described Result.
    replies({kDeclared, kOk});
    r = nullptr;
    ncols = 0;
    EXPECT_EQ(0, ZQC_ExecwithServerCursorReader(&conn, "select 1", "cur2", &r, &ncols));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, ncols);
    EXPECT_EQ(conn, r->owner_conn);
    // No FETCH and no CLOSE: the cursor stays open, and both are left to the caller, who knows its
    // name.
    EXPECT_EQ((std::vector<std::string>{"DECLARE cur2 CURSOR FOR select 1 ", "OPEN cur2 ;"}), sent_texts());
    free_Result(r);
    // A refused OPEN hands nothing out.
    replies({kDeclared, msg_str('E', "no") + "K"});
    r = nullptr;
    EXPECT_EQ(-1, ZQC_ExecwithServerCursorReader(&conn, "select 1", "cur3", &r, &ncols));
    EXPECT_EQ(nullptr, r);
    EXPECT_EQ("no", error_text());
    EXPECT_EQ(2u, sent_texts().size());
}

// Cursor names go into the command texts as they are: anything but an
// identifier is refused before a byte is sent. A name the caller declares
// has at most 52 characters; FETCH and CLOSE also take the longer names
// that the server gives a procedure's cursor and that a cursor over a
// statement gets (up to 63).
TEST_F(ServerCursor, CursorNamesMustBeIdentifiers) {
    // One case per kind of fault: empty, a second statement smuggled in, a trailing space, a
    // hyphen, a quote, a line break, a letter outside ASCII, and 64 characters, one above the
    // longest length allowed.
    const std::string bad[] = {"",         "c1; drop table t", "c1 ",        "a-b",
                               "x'",       "c\n1",             "n\xC3\xA9",  std::string(64, 'c')};
    // A marker address that is compared but never dereferenced. Unlike null, it shows whether a
    // refused call wrote to the output at all.
    Result* const kUntouched = reinterpret_cast<Result*>(0x1);
    for (const std::string& name : bad) {
        SCOPED_TRACE(::testing::PrintToString(name));
        Result* r = kUntouched;
        void* h = conn;
        int ncols = 0, count = 5;
        long long nrows = 0;
        const std::vector<std::pair<const char*, int>> got = {
            {"close", ZQC_CloseCursor(&h, name.c_str())},
            {"fetch", ZQC_FetchServerCursorRowset(&conn, name.c_str(), &r)},
            {"head", ZQC_FetchRefCursorHead(&conn, name.c_str(), &r, &ncols, &nrows, &count)},
            {"declare", ZQC_ExecwithServerCursorReader(&conn, "select 1", name.c_str(), &r, &ncols)},
        };
        // -3 sets a name refused by the client apart from the -1 of a server's refusal.
        for (const auto& g : got) EXPECT_EQ(-3, g.second) << g.first;
        EXPECT_EQ(0u, error_text().find("[EC0110]")) << error_text();
        EXPECT_EQ(kUntouched, r);
        EXPECT_EQ("", sent());
        // Nothing was sent, so the connection is still in step with the server and remains usable.
        EXPECT_FALSE(conn->stream_broken);
    }
    // No name at all.
    void* h = conn;
    Result* r = kUntouched;
    int ncols = 0, count = 5;
    long long nrows = 0;
    EXPECT_EQ(-3, ZQC_CloseCursor(&h, nullptr));
    EXPECT_EQ(-3, ZQC_FetchServerCursorRowset(&conn, nullptr, &r));
    EXPECT_EQ(-3, ZQC_FetchRefCursorHead(&conn, nullptr, &r, &ncols, &nrows, &count));
    EXPECT_EQ(-3, ZQC_ExecwithServerCursorReader(&conn, "select 1", nullptr, &r, &ncols));
    EXPECT_EQ(kUntouched, r);
    EXPECT_EQ("", sent());

    // A declared name of 53 characters is refused, one of 52 goes out.
    r = kUntouched;
    // The boundary from both sides: 53 characters would pass for FETCH and CLOSE but not for a
    // declaration.
    EXPECT_EQ(-3, ZQC_ExecwithServerCursorReader(&conn, "select 1", std::string(53, 'd').c_str(), &r,
                                                 &ncols));
    EXPECT_EQ(kUntouched, r);
    EXPECT_EQ("", sent());
    const std::string d52(52, 'd');
    replies({kDeclared, kOk});
    r = nullptr;
    EXPECT_EQ(0, ZQC_ExecwithServerCursorReader(&conn, "select 1", d52.c_str(), &r, &ncols));
    free_Result(r);
    EXPECT_EQ((std::vector<std::string>{"DECLARE " + d52 + " CURSOR FOR select 1 ", "OPEN " + d52 + " ;"}),
              sent_texts());
}

TEST_F(ServerCursor, ServerAndStatementCursorNamesStillWork) {
    // The last two have 56 and 63 characters, too long to be declared by the caller but within the
    // limit of the three calls below.
    const std::string names[] = {"TSRV_REFCUR_1", std::string(52, 'S') + "_CUR", std::string(63, 'z')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        reply(batch(0, 2));
        Result* r = nullptr;
        EXPECT_EQ(2, ZQC_FetchServerCursorRowset(&conn, name.c_str(), &r));
        free_Result(r);
        reply(batch(0, 1));
        r = nullptr;
        int ncols = 0, count = 7;
        long long nrows = 0;
        // The two-row batch above has used the name up for ZQC_FetchServerCursorRowset, yet this
        // call still sends its FETCH: that mark does not hold it back.
        EXPECT_EQ(0, ZQC_FetchRefCursorHead(&conn, name.c_str(), &r, &ncols, &nrows, &count));
        EXPECT_EQ(1, nrows);
        free_Result(r);
        reply(kOk);
        void* h = conn;
        EXPECT_EQ(0, ZQC_CloseCursor(&h, name.c_str()));
        EXPECT_EQ((std::vector<std::string>{"FETCH  20000  FROM  " + name + " ", "FETCH 7  FROM " + name + " ",
                                            "CLOSE " + name + " "}),
                  sent_texts());
    }
}

}  // namespace
