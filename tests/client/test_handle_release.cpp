// Releasing and resetting handles of every kind and the result getters, on
// results read from fixed replies, hand-made readers, and against the test
// server for a reader whose connection goes first.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "exec/server_cursor.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "records/result.h"
#include "replies/result_reply.h"
#include "socket_peer.h"
#include "test_server.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_handles.h"
#include "zqc_lob.h"
#include "zqc_params.h"
#include "zqc_value.h"

namespace {

// Exercises release, reset and the result getters on records built in memory. Tests feed a fixed
// reply, let recv_Query_Rs turn it into a chain of results, and optionally wrap the chain in a
// hand-made cursor reader. They then pass the record through a void* handle and check the return
// code, whether the handle was cleared, and what the client sent. Each test owns what it builds
// and must release it exactly once, because leaks show up only in the sanitizer build. The
// HandlesServer tests further down use real readers whose connection is closed before they are
// released.
class Handles : public SocketPeer {
protected:
    // The first Result of a fixed reply.
    Result* read_reply(const std::string& bytes) {
        feed(bytes);
        Result* r = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller may therefore get NULL.
        EXPECT_LE(0, recv_Query_Rs(conn, &r));
        return r;
    }
    // Makes a reader around an existing batch. calloc leaves the remaining fields zero, so there
    // is no owner and no open cursor until a test sets them. Releasing the reader with
    // ZQC_FreeRowset releases the batch too.
    Cursor_Reader* reader(Result* batch) {
        Cursor_Reader* rd = static_cast<Cursor_Reader*>(calloc(1, sizeof(Cursor_Reader)));
        rd->Handle_Kind = ZQC_HK_CURSOR_READER;
        rd->batch = batch;
        return rd;
    }
};

// Output variables for ZQC_getResultRet, preset to values no case expects from a write, so an
// untouched field can be told from one set to 0.
struct Ret {
    int kind = -9, ncols = -9, nrows = -9, affected = -9;
    char rowid[32];
    // Filled to the last byte without a terminator, so a missing terminator or an unwritten buffer
    // is noticed.
    Ret() { memset(rowid, '#', sizeof rowid); }
};

// A count result fills in the kind and the affected rows only; a row result fills in the kind,
// columns and rows. For the rows case, a block of two columns and one 'R' row holding 1 and 2 must
// give kind 4, 2 columns, 1 row, and affected still -9.
TEST_F(Handles, ResultRetByKind) {
    // What each kind fills in; -9 stays where a kind writes nothing.
    struct Case {
        const char* what;
        std::string reply;
        int kind, ncols, nrows, affected;
    } cases[] = {
        {"update count", msg_count('U', 3) + "K", 2, -9, -9, 3},
        {"delete count", msg_count('D', 2) + "K", 3, -9, -9, 2},
        {"rows", int_block(2) + "R" + be32(4) + be32(1) + be32(4) + be32(2) + "K", 4, 2, 1, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* h = read_reply(c.reply);
        Ret r;
        EXPECT_EQ(0, ZQC_getResultRet(&h, &r.kind, &r.ncols, &r.nrows, &r.affected, r.rowid));
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.ncols, r.ncols);
        EXPECT_EQ(c.nrows, r.nrows);
        EXPECT_EQ(c.affected, r.affected);
        // None of these three kinds carries an insert id, so the buffer must be untouched.
        EXPECT_EQ('#', r.rowid[0]);
        ZQC_Drop(&h);
        EXPECT_EQ(nullptr, h);
    }

    Ret a;
    void* none = nullptr;
    EXPECT_EQ(-3, ZQC_getResultRet(&none, &a.kind, &a.ncols, &a.nrows, &a.affected, a.rowid));
    // A connection is a valid record of the wrong kind; it is refused before any output is
    // written.
    void* ch = conn;
    Ret c;
    EXPECT_EQ(-3, ZQC_getResultRet(&ch, &c.kind, &c.ncols, &c.nrows, &c.affected, c.rowid));
    EXPECT_EQ(-9, c.kind);
}

// The id buffer holds 32 bytes, so at most 31 characters are kept. The lengths 3, 31 and 40 cover
// a short id, an exact fit and a cut one.
TEST_F(Handles, InsertIdsAreAlwaysTerminated) {
    const std::string ids[] = {"123", std::string(31, '7'), std::string(40, '8')};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        void* h = read_reply(msg_str('I', id) + "K");
        Ret r;
        EXPECT_EQ(0, ZQC_getResultRet(&h, &r.kind, &r.ncols, &r.nrows, &r.affected, r.rowid));
        EXPECT_EQ(1, r.kind);
        EXPECT_EQ(1, r.affected);
        const std::string kept = id.substr(0, 31);
        EXPECT_EQ(kept, std::string(r.rowid));
        // The whole rest of the buffer must be zero, not just one terminator: 29 bytes after
        // "123", and 1 byte after the ids of 31 and 40 characters.
        EXPECT_EQ(std::string(32 - kept.size(), '\0'), std::string(r.rowid + kept.size(), 32 - kept.size()));
        ZQC_Drop(&h);
    }
    // Two ids: the count of 'I' messages.
    void* h = read_reply(msg_str('I', "1") + msg_str('I', "2") + "K");
    Ret r;
    EXPECT_EQ(0, ZQC_getResultRet(&h, &r.kind, &r.ncols, &r.nrows, &r.affected, r.rowid));
    // The affected count is the number of ids, while the text stays that of the first one.
    EXPECT_EQ(2, r.affected);
    EXPECT_STREQ("1", r.rowid);
    ZQC_Drop(&h);
}

// The getters accept a result or a reader; for a reader they answer from its current batch.
TEST_F(Handles, CountGettersOnResultsAndReaders) {
    Result* res = read_reply(int_block(3) + "R" + be32(4) + be32(1) + be32(4) + be32(2) + be32(4) +
                             be32(3) + "K");
    void* h = res;
    int ncols = -1, nrows = -1;
    EXPECT_EQ(0, ZQC_getResultColumnsnum(&h, &ncols));
    EXPECT_EQ(0, ZQC_getResultRecordnum(&h, &nrows));
    EXPECT_EQ(3, ncols);
    EXPECT_EQ(1, nrows);

    // The reader borrows the same result, so both handles must report 3 columns and 1 row.
    Cursor_Reader* rd = reader(res);
    void* rh = rd;
    ncols = nrows = -1;
    EXPECT_EQ(0, ZQC_getResultColumnsnum(&rh, &ncols));
    EXPECT_EQ(0, ZQC_getResultRecordnum(&rh, &nrows));
    EXPECT_EQ(3, ncols);
    EXPECT_EQ(1, nrows);
    // No batch: nothing to report, nothing written.
    rd->batch = nullptr;
    // Preset again, so the old 3 and 1 cannot hide a write made by a failing call.
    ncols = nrows = -1;
    Ret r;
    EXPECT_EQ(-3, ZQC_getResultColumnsnum(&rh, &ncols));
    EXPECT_EQ(-3, ZQC_getResultRecordnum(&rh, &nrows));
    EXPECT_EQ(-3, ZQC_getResultRet(&rh, &r.kind, &r.ncols, &r.nrows, &r.affected, r.rowid));
    EXPECT_EQ(-1, ncols);
    EXPECT_EQ(-1, nrows);
    EXPECT_EQ(-9, r.kind);
    void* ch = conn;
    EXPECT_EQ(-3, ZQC_getResultColumnsnum(&ch, &ncols));
    EXPECT_EQ(-3, ZQC_getResultRecordnum(&ch, &nrows));
    EXPECT_EQ(-1, ncols);
    // The reader's batch pointer was cleared above, so the reader and the result are freed
    // separately, each once.
    free(rd);
    free_Result(res);
}

// Ownership decides what a drop does: a set that a connection made for itself survives, and one
// from ZQC_CreateParams is freed and its handle cleared.
TEST_F(Handles, DropOfParameterSets) {
    int32_t v = 1;
    int len = 4;
    // Binding straight to a connection without a set makes one and hangs it on bound_params.
    ASSERT_EQ(0, ZQC_BindParamByPos(reinterpret_cast<void**>(&conn), 1, 1, 5, &v, 4, &len));
    void* implicit = conn->bound_params;
    ASSERT_NE(nullptr, implicit);
    // Made by the connection: it stays the connection's.
    ZQC_Drop(&implicit);
    EXPECT_EQ(conn->bound_params, implicit);
    // The connection's own set goes this way, since ZQC_Drop leaves it alone.
    params_drop_bound(conn);

    void* mine = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&mine));
    ASSERT_EQ(0, ZQC_BindParamByPos(&mine, 1, 1, 5, &v, 4, &len));
    ZQC_Drop(&mine);
    EXPECT_EQ(nullptr, mine);
}

TEST_F(Handles, DropOfChainsLobsAndUnknownKinds) {
    // Three messages give a chain of three results: an update count, a row block and a delete
    // count.
    void* h = read_reply(msg_count('U', 1) + int_block(1) + int_row(4) + msg_count('D', 1) + "K");
    ASSERT_NE(nullptr, static_cast<Result*>(h)->next_result);
    ZQC_Drop(&h);  // the whole chain (the sanitizer build sees a leak otherwise)
    EXPECT_EQ(nullptr, h);

    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    // With data inside, the buffer owns memory that the drop has to free along with the record.
    ASSERT_EQ(0, ZQC_Put_Lob_data(&lob, "abc", 3));
    void* lh = lob;
    ZQC_Drop(&lh);
    EXPECT_EQ(nullptr, lh);

    // A record whose kind, 9, none of the calls below handles. It lives on the stack, so an
    // attempt to free it would be a fault, not just a wrong answer.
    int32_t record[4] = {9, 0, 0, 0};
    void* other = record;
    ZQC_Drop(&other);
    EXPECT_EQ(static_cast<void*>(record), other);
    // Reset answers 0 for an unknown kind but -3 for a NULL handle.
    EXPECT_EQ(0, ZQC_Reset(&other));
    EXPECT_EQ(-3, ZQC_FreeRowset_Local(&other));
    EXPECT_EQ(static_cast<void*>(record), other);
    void* none = nullptr;
    ZQC_Drop(&none);
    EXPECT_EQ(-3, ZQC_Reset(&none));
}

// ZQC_FreeRowset frees results and readers with everything chained behind them, and answers -3 for
// any of the four other records tried, without clearing the handle.
TEST_F(Handles, FreeRowsetTakesWholeChainsAndRefusesForeignKinds) {
    void* h = read_reply(msg_count('U', 1) + int_block(1) + int_row(4) + msg_count('D', 1) + "K");
    ASSERT_NE(nullptr, static_cast<Result*>(h)->next_result);
    EXPECT_EQ(0, ZQC_FreeRowset(&h));  // the sanitizer build sees a leak of the rest otherwise
    EXPECT_EQ(nullptr, h);

    // Here the chain hangs below the reader's batch, so the release must follow the batch's
    // next_result as well.
    void* rh = reader(read_reply(int_block(1) + int_row(1) + msg_count('U', 2) + "K"));
    ASSERT_NE(nullptr, static_cast<Cursor_Reader*>(rh)->batch->next_result);
    EXPECT_EQ(0, ZQC_FreeRowset(&rh));
    EXPECT_EQ(nullptr, rh);

    // Kinds with a release of their own stay in the handle, whole.
    void* set = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&set));
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    ASSERT_EQ(0, ZQC_Put_Lob_data(&lob, "abc", 3));
    int32_t record[4] = {9, 0, 0, 0};
    void* foreign[] = {conn, set, lob, record};
    for (void* record_in : foreign) {
        // A copy, so that a wrongly cleared handle would not lose the pointer needed for the later
        // release.
        void* fh = record_in;
        EXPECT_EQ(-3, ZQC_FreeRowset(&fh));
        EXPECT_EQ(record_in, fh);
    }
    EXPECT_EQ(3, lob->total_length);
    // Refusing the connection must not send anything over it either.
    EXPECT_EQ("", sent());
    ZQC_Drop(&set);
    EXPECT_EQ(0, ZQC_Distroy_Lob(&lob));
}

// Resetting a connection lets go of the bound set without freeing it, frees the prepared
// description, and keeps the default statement, all without talking to the server.
TEST_F(Handles, ResetOfAConnectionDetachesTheCallersSet) {
    void* set = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&set));
    int32_t v = 5;
    int len = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(&set, 1, 1, 5, &v, 4, &len));
    void* ch = conn;
    ASSERT_EQ(0, ZQC_BindParams2Conn(&ch, &set));
    // From here the description belongs to the connection; the test never frees it, so the reset
    // has to.
    conn->prepared_desc = read_reply(int_block(2) + "K");
    conn->has_default_stmt = 1;
    EXPECT_EQ(0, ZQC_Reset(&ch));
    EXPECT_EQ(nullptr, conn->bound_params);
    EXPECT_EQ(nullptr, conn->prepared_desc);
    EXPECT_EQ(1, conn->has_default_stmt);
    EXPECT_EQ("", sent());
    // Still the caller's, still usable.
    EXPECT_EQ(1, static_cast<ZQCSParam*>(set)->param_count);
    // Binding position 2 raises the count from 1 to 2, which shows that the earlier entry survived
    // the reset.
    EXPECT_EQ(0, ZQC_BindParamByPos(&set, 2, 1, 5, &v, 4, &len));
    EXPECT_EQ(2, static_cast<ZQCSParam*>(set)->param_count);
    ZQC_Drop(&set);
}

// Binds one entry with direction 1 and one with direction 2, since a reset must release both
// sorts.
TEST_F(Handles, ResetOfASetFreesOutEntriesToo) {
    void* set = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&set));
    int32_t in = 1, out = 0;
    int in_len = 4, out_len = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(&set, 1, 1, 5, &in, 4, &in_len));
    ASSERT_EQ(0, ZQC_BindParamByPos(&set, 2, 2, 5, &out, 4, &out_len));
    EXPECT_EQ(0, ZQC_Reset(&set));
    ZQCSParam* s = static_cast<ZQCSParam*>(set);
    EXPECT_EQ(0, s->param_count);
    // The arrays must be NULL and not merely freed, because the next bind starts again from these
    // fields.
    EXPECT_EQ(nullptr, s->value_rows);
    EXPECT_EQ(nullptr, s->directions);
    EXPECT_EQ(nullptr, s->lengths);
    // The record stays and takes new entries.
    EXPECT_EQ(0, ZQC_BindParamByPos(&set, 1, 1, 5, &in, 4, &in_len));
    EXPECT_EQ(1, s->param_count);
    ZQC_Drop(&set);
    EXPECT_EQ(nullptr, set);
}

TEST_F(Handles, ResetOfLobsAndResultsAndFreePtr) {
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    // Ten bytes more than one chunk, so the reset has more than a single chunk to release.
    std::string big((size_t)LOB_CHUNK_SIZE + 10, 'b');
    ASSERT_EQ(0, ZQC_Put_Lob_data(&lob, big.data(), (int)big.size()));
    void* lh = lob;
    EXPECT_EQ(0, ZQC_Reset(&lh));
    EXPECT_EQ(lob, lh);
    EXPECT_EQ(0, lob->chunk_count);
    EXPECT_EQ(0, lob->total_length);
    EXPECT_EQ(nullptr, lob->first_chunk);
    EXPECT_EQ(0, ZQC_Distroy_Lob(&lob));

    void* h = read_reply(int_block(1) + int_row(3) + "K");
    EXPECT_EQ(0, ZQC_Reset(&h));
    // For a result, a reset succeeds but changes nothing: its one row is still there.
    EXPECT_EQ(1, static_cast<Result*>(h)->row_count);
    ZQC_Drop(&h);

    void* p = malloc(10);
    ZQC_FreePtr(&p);
    EXPECT_EQ(nullptr, p);
    // The first call cleared the pointer, so this repeat has nothing to free. A NULL address is
    // accepted as well.
    ZQC_FreePtr(&p);
    ZQC_FreePtr(nullptr);
}

// When the server refuses the CLOSE, the reader must stay whole in its handle, so that the caller
// can read the error and release it again later.
TEST_F(Handles, ReaderReleaseSendsCloseAndKeepsARefusedReader) {
    Cursor_Reader* rd = reader(read_reply(int_block(1) + int_row(1) + "K"));
    strcpy(rd->cursor_name, "STC4_SMARTCUR");
    // An open cursor together with an owner is what makes the release send a CLOSE.
    rd->open_on_server = 1;
    rd->more_rows = 1;
    rd->owner = conn;
    void* h = rd;
    reply(msg_str('E', "busy") + "K");
    ZQC_Drop(&h);
    EXPECT_EQ(static_cast<void*>(rd), h);
    ASSERT_NE(nullptr, rd->Error_Text);
    EXPECT_EQ("[EC027]Error :busy Close Cursor STC4_SMARTCUR  \n", std::string(rd->Error_Text));
    // The refusal is reported on the reader; the connection's own error text stays empty.
    EXPECT_EQ(nullptr, conn->Error_Text);
    // Still marked open, which is why the second drop sends CLOSE again and two of them are found
    // below.
    EXPECT_EQ(1, rd->open_on_server);
    // A later release tries again.
    reply("K");
    ZQC_Drop(&h);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ((std::vector<std::string>{"CLOSE STC4_SMARTCUR ", "CLOSE STC4_SMARTCUR "}),
              sent_texts());
}

// The local release frees memory only. It must work when the owner is already gone, so it may
// neither read the owner nor send a CLOSE, even with the cursor marked open.
TEST_F(Handles, LocalReleaseNeverTouchesTheOwner) {
    Cursor_Reader* rd = reader(read_reply(int_block(1) + int_row(1) + "K"));
    strcpy(rd->cursor_name, "STC1_SMARTCUR");
    rd->open_on_server = 1;
    // An owner that is no connection any more: any use of it would fault.
    rd->owner = reinterpret_cast<Conn_Attrs*>(static_cast<uintptr_t>(16));
    // Heap memory, because the reader owns its error text and frees it with itself.
    rd->Error_Text = strdup("old");
    void* h = rd;
    EXPECT_EQ(0, ZQC_FreeRowset_Local(&h));
    EXPECT_EQ(nullptr, h);
    void* r = read_reply(msg_count('U', 1) + int_block(1) + "K");
    EXPECT_EQ(0, ZQC_FreeRowset_Local(&r));
    EXPECT_EQ(nullptr, r);
    EXPECT_EQ("", sent());
}

// A reader of the test server whose connection is closed before it goes.
class HandlesServer : public BothWaysTest {};

// The query makes 25000 rows and the first batch holds 20000, so the cursor is still open on the
// server when the connection is closed.
TEST_P(HandlesServer, ReaderBatchCountsAndReleaseAfterTheClose) {
    Conn_Attrs* conn = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    ASSERT_EQ(0, ZQC_ExecwithDataReader(
                     &conn,
                     "select x, x*2 from (with recursive c(x) as (select 1 union all "
                     "select x+1 from c where x<25000) select x from c)",
                     &out, &ncols, &nrows, &naffected));
    ASSERT_NE(nullptr, out);
    int n = 0, c = 0;
    EXPECT_EQ(0, ZQC_getResultRecordnum(&out, &n));
    EXPECT_EQ(0, ZQC_getResultColumnsnum(&out, &c));
    // The getters count the batch in memory, not the 25000 rows of the whole query.
    EXPECT_EQ(20000, n);
    EXPECT_EQ(2, c);
    Ret r;
    EXPECT_EQ(0, ZQC_getResultRet(&out, &r.kind, &r.ncols, &r.nrows, &r.affected, r.rowid));
    EXPECT_EQ(4, r.kind);
    EXPECT_EQ(20000, r.nrows);
    EXPECT_EQ(1, static_cast<Cursor_Reader*>(out)->open_on_server);

    EXPECT_EQ(0, ZQC_CloseConn(&conn));
    EXPECT_EQ(0, ZQC_FreeRowset_Local(&out));
    EXPECT_EQ(nullptr, out);
    // Neither closing the connection nor the local release may have sent a CLOSE for the reader.
    const std::string commands = json_get(server.transcript(0).json, "commands");
    EXPECT_EQ(std::string::npos, commands.find("CLOSE")) << commands;
}

// After the close, a reader with batches still on the server and a result
// whose LOB values would be fetched through the connection: stepping,
// reading and releasing them never reaches the freed connection.
TEST_P(HandlesServer, ReaderAndResultOutliveTheirConnection) {
    Conn_Attrs* conn = nullptr;
    // LOB_RET=on sets lob_ret, which the test needs so that the selected value has to be fetched
    // later through the connection.
    ASSERT_EQ(2, ZQC_OpenConn(conn_str("DB=test;USER=u;PWD=p;LOB_RET=on").c_str(), &conn));
    ASSERT_EQ(1, conn->lob_ret);
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table lb(b BLOB)"));
    {
        std::string big(2 * 1048576, 'z');
        ZelqaLob_* lob = nullptr;
        ASSERT_EQ(0, ZQC_Create_Lob(&lob));
        ZQC_Put_Lob_data(&lob, big.data(), (int)big.size());
        ZQC_Put_Lob_data(&lob, nullptr, -1);
        // The bound value is the LOB handle itself, passed by address, so its length is that of a
        // pointer.
        int lp = (int)sizeof(void*);
        void** h = reinterpret_cast<void**>(&conn);
        ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 42, &lob, 0, &lp));
        ASSERT_EQ(1, ZQC_Execute_no_query(&conn, "insert into lb values(?)"));
        ZQC_Distroy_Lob(&lob);
    }
    void* lobs = nullptr;
    void* rows = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    ASSERT_LE(0, ZQC_ExecwithDataReader(&conn, "select b from lb", &lobs, &ncols, &nrows, &naffected));
    ASSERT_NE(nullptr, lobs);
    ASSERT_EQ(0, ZQC_ExecwithDataReader(
                     &conn,
                     "select x from (with recursive c(x) as (select 1 union all "
                     "select x+1 from c where x<25000) select x from c)",
                     &rows, &ncols, &nrows, &naffected));
    ASSERT_NE(nullptr, rows);
    // 5000 of the 25000 rows are still on the server, so reading past the batch would need the
    // connection.
    ASSERT_EQ(1, static_cast<Cursor_Reader*>(rows)->more_rows);
    // Built now because the name lives in the reader, which is freed before the transcript is
    // searched.
    const std::string close_text = std::string("CLOSE ") + static_cast<Cursor_Reader*>(rows)->cursor_name;

    EXPECT_EQ(0, ZQC_CloseConn(&conn));

    // The rows already here are still read; the next batch cannot come.
    int n = 0, st = 0;
    while ((st = ZQC_ReadNext(&rows)) == 0) ++n;
    EXPECT_EQ(20000, n);
    // -1 and not ZQC_NO_MORE: a caller must not take the 20000 rows for the complete result.
    // Asking again gives the same answer.
    EXPECT_EQ(-1, st);
    EXPECT_EQ(-1, ZQC_ReadNext(&rows));
    // The release succeeds although the cursor can no longer be closed on the server.
    EXPECT_EQ(0, ZQC_FreeRowset(&rows));
    EXPECT_EQ(nullptr, rows);

    // The row itself is already in memory, so stepping to it works; only reading its LOB value
    // needs the connection.
    ASSERT_EQ(0, ZQC_ReadNext(&lobs));
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    int len = 0;
    // The fetch fails with -4, and the buffer stays empty instead of holding part of the value.
    EXPECT_EQ(-4, ZQC_GetData(&lobs, 1, 42, &lob, 0, &len));
    EXPECT_EQ(0, lob->total_length);
    ZQC_Distroy_Lob(&lob);
    EXPECT_EQ(0, ZQC_FreeRowset(&lobs));
    EXPECT_EQ(nullptr, lobs);

    const std::string commands = json_get(server.transcript(0).json, "commands");
    // Looks for this cursor's name only, so a CLOSE sent for another cursor does not count against
    // the test.
    EXPECT_EQ(std::string::npos, commands.find(close_text)) << commands;
    EXPECT_EQ(std::string::npos, commands.find("get lob")) << commands;
}

}  // namespace

// The HandlesServer tests are parameterised, so they run only once the suite is instantiated here.
ZQ_BOTH_WAYS(HandlesServer);
