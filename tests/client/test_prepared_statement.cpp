// Prepared statements and batches on fixed replies: the exact commands and
// count words sent, the PREPARE reply kinds, the default statement's marks,
// the texts of refusals, and what is refused before anything is sent.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/prepared_statement.h"
#include "exec/server_cursor.h"
#include "records/conn_release.h"
#include "records/param_set.h"
#include "records/result.h"
#include "server_session_util.h"
#include "socket_peer.h"
#include "test_server.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_params.h"
#include "zqc_prepared.h"
#include "zqc_value.h"

namespace {

// '$' with (name, position, type, size) entries.
std::string dollar(const std::vector<std::string>& names) {
    // Count and name lengths are 32-bit words, and positions run from 1. Every entry has type 5
    // and size 4, so dollar({"a"}) is '$', 1, 1, "a", 1, 5, 4.
    std::string s = "$" + be32((int32_t)names.size());
    for (size_t i = 0; i < names.size(); ++i)
        s += be32((int32_t)names[i].size()) + names[i] + be32((int32_t)i + 1) + be32(5) +
             be32(4);
    return s;
}

// One INTEGER entry of a parameter block: name, IN, wire 5, L 4, value.
std::string int_entry(const std::string& name, int32_t v) {
    // The name length is a 16-bit word here, unlike the 32-bit one in dollar(). An empty name, as
    // a bind by position gives, leaves a zero length word and no name bytes.
    return be16((int)name.size()) + name + be16(1) + be16(5) + be32(4) + be32(v);
}

// Replies are queued before the client call that reads them. sent() and sent_texts() hand over
// what the client wrote since the last look, so reading them also clears the way for the next
// check.
class Prepared : public SocketPeer {
protected:
    // The ZQC_ calls take the connection handle in two pointer types. h() and ch() give the same
    // address, that of the fixture's conn, in either form.
    void** h() { return reinterpret_cast<void**>(&conn); }
    Conn_Attrs** ch() { return &conn; }
};

// The counter supplies the number and then moves on: STC0 leaves it at 1, and from the forced 2
// the next name is STC2 and the counter ends at 3. The three queued replies answer PREPARE,
// DEALLOCATE and PREPARE in that order.
TEST_F(Prepared, FirstDefaultStatementIsStc0AndReplacingDeallocatesFirst) {
    replies({"K", "K", "K"});
    EXPECT_EQ(0, ZQC_Prepare2(h(), "select 1", nullptr));
    EXPECT_EQ(1, conn->has_default_stmt);
    EXPECT_STREQ("STC0", conn->default_stmt_name);
    // A SELECT reader took number 1 in between.
    conn->stmt_counter = 2;
    EXPECT_EQ(0, ZQC_Prepare(h(), "select 2"));
    EXPECT_STREQ("STC2", conn->default_stmt_name);
    EXPECT_EQ(3, conn->stmt_counter);
    EXPECT_EQ((std::vector<std::string>{"PREPARE STC0 AS select 1", "DEALLOCATE STC0 ",
                                        "PREPARE STC2 AS select 2"}),
              sent_texts());
}

// The default mark is cleared although the server refused the DEALLOCATE. No PREPARE follows, so
// no number is used up and the counter stays at 5.
TEST_F(Prepared, RefusedDeallocateOfTheOldDefaultPreparesNothing) {
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC4");
    conn->stmt_counter = 5;
    // An error message does not end a reply; the K after it does. Without that K the client would
    // go on waiting for the rest.
    reply(msg_str('E', "gone") + "K");
    EXPECT_EQ(-1, ZQC_Prepare(h(), "select 1"));
    EXPECT_EQ(0, conn->has_default_stmt);
    EXPECT_EQ("gone", error_text());
    EXPECT_EQ(5, conn->stmt_counter);
    EXPECT_EQ((std::vector<std::string>{"DEALLOCATE STC4 "}), sent_texts());
}

// Passing a name buffer makes the statement a named one: its number still comes from the shared
// counter (7, then 8), but has_default_stmt and default_stmt_name are left as they were.
TEST_F(Prepared, NamedPrepareLeavesTheDefaultAlone) {
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC0");
    conn->stmt_counter = 7;
    replies({"K", "K"});
    char name[15];
    // The buffer starts full of 'x' with no terminator, so the string comparison holds only if the
    // call writes the terminating zero itself.
    memset(name, 'x', sizeof name);
    EXPECT_EQ(0, ZQC_Prepare2(h(), "select 3", name));
    EXPECT_STREQ("STC7", name);
    EXPECT_EQ(1, conn->has_default_stmt);
    // The default statement is what ZQC_Execute runs.
    EXPECT_EQ(0, ZQC_Execute(h(), nullptr));
    EXPECT_EQ((std::vector<std::string>{"PREPARE STC7 AS select 3", "? STC0 "}), sent_texts());

    // Without a default, a named prepare does not make one.
    conn->has_default_stmt = 0;
    reply("K");
    EXPECT_EQ(0, ZQC_Prepare2(h(), "select 4", name));
    EXPECT_STREQ("STC8", name);
    EXPECT_EQ(0, conn->has_default_stmt);
}

// One reply to a PREPARE and the state it must leave: the status, has_default_stmt, whether the
// stream counts as broken, and the error text.
struct Prepare_Reply {
    const char* what;
    std::string bytes;
    int status;
    int32_t has_default;
    bool broken;
    // nullptr means that the text is not checked for this case.
    const char* text;
};

TEST_F(Prepared, PrepareReplyKinds) {
    const std::string desc = int_block(2);
    const std::string w = msg_str('W', "careful");
    const std::string e = msg_str('E', "bad sql");
    // Three outcomes are told apart. A reply that ends well gives 0, or 19665 once columns were
    // described, and sets the default mark. A server error gives -1 with the stream still usable.
    // A message that does not belong in the reply, or a count out of range, gives -4 and marks the
    // stream broken, since the client can no longer tell where the next message starts.
    const std::vector<Prepare_Reply> cases = {
        {"only K", "K", 0, 1, false, nullptr},
        {"columns described", desc + "K", 19665, 1, false, nullptr},
        {"warning", w + "K", 0, 1, false, "careful"},
        {"message after columns", desc + msg_str('M', "note") + "K", 19665, 1, false, nullptr},
        {"error", e + "K", -1, 0, false, "bad sql"},
        // The K after an error and a warning still ends a failed prepare.
        {"error then warning", e + w + "K", -1, 0, false, "careful"},
        {"warning then error", w + e + "K", -1, 0, false, "bad sql"},
        {"a count where none belongs", msg_count('U', 3) + "K", -4, 0, true, nullptr},
        {"rows after the columns", int_block(1) + int_row(5) + "K", -4, 0, true, nullptr},
        {"unknown kind", "Z", -4, 0, true, nullptr},
        {"description count too large", "$" + be32(4001), -4, 0, true, nullptr},
        // Followed by a K that must not be taken for the reply's end.
        {"negative description count", "$" + be32(-1) + "K", -4, 0, true, nullptr},
        {"most negative description count", "$" + be32(INT32_MIN) + "K", -4, 0, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh connection, because a broken stream or a default mark from the
        // case before would change the result of the next one.
        TearDown();
        SetUp();
        // Whatever the call prints is caught and dropped, to keep the test log readable; it is not
        // compared with anything.
        testing::internal::CaptureStdout();
        reply(c.bytes);
        EXPECT_EQ(c.status, zqc_cmd_Prepare(conn, "select a, b from t", "STC3"));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.has_default, conn->has_default_stmt);
        EXPECT_EQ(c.broken, conn->stream_broken != 0);
        // Whether a description is left behind is pinned only for replies read to their end. After
        // a broken stream the test leaves it open.
        if (!c.broken) {
            EXPECT_EQ(c.status == 19665, conn->prepared_desc != nullptr);
        }
        // The last text read is the connection's.
        if (c.text != nullptr) {
            EXPECT_EQ(c.text, error_text());
        }
        // Called in every round, also when prepared_desc is null, as after the plain K.
        conn_release_prepared_desc(conn);
    }
}

// Both descriptions arrive in one reply and go to different places: the '$' message becomes
// conn->bound_params with origin PO_DESCRIBED, the column block becomes conn->prepared_desc. The
// status 19665 comes from the columns; parameters alone give 0, as ExecuteChecksBeforeSending
// shows.
TEST_F(Prepared, ParameterDescriptionBecomesTheBoundSet) {
    reply(dollar({"a", "bee"}) + int_block(2) + "K");
    EXPECT_EQ(19665, ZQC_Prepare(h(), "select a, b from t where a = :a and b = :bee"));
    ZQCSParam* set = conn->bound_params;
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(PO_DESCRIBED, set->origin);
    EXPECT_EQ(2, set->param_count);
    EXPECT_STREQ("a", set->param_names[0]);
    EXPECT_STREQ("bee", set->param_names[1]);
    EXPECT_EQ(5, set->c_types[1]);
    EXPECT_EQ(4, set->buf_sizes[1]);
    ASSERT_NE(nullptr, conn->prepared_desc);
    EXPECT_EQ(2, conn->prepared_desc->col_count);
    // The prepare leaves both records on the connection, so the test drops them itself.
    conn_release_prepared_desc(conn);
    params_drop_bound(conn);
}

TEST_F(Prepared, CutParameterDescriptionIsANetworkFailure) {
    // A name whose bytes never all come.
    reply_and_close("$" + be32(2) + be32(1) + "a" + be32(1) + be32(5) + be32(4) + be32(9) + "b");
    // The second name announces 9 bytes but only "b" comes before the close. The first entry was
    // complete, yet no partial set may stay bound and no default may be marked.
    EXPECT_EQ(-4, ZQC_Prepare(h(), "select 1"));
    EXPECT_EQ(nullptr, conn->bound_params);
    EXPECT_EQ(0, conn->has_default_stmt);
}

// Both refusals happen on the client: -1 when there is neither a name nor a default statement, -59
// when the bound set is only a description. In both cases the caller's out pointer stays as it
// was.
TEST_F(Prepared, ExecuteChecksBeforeSending) {
    void* out = nullptr;
    EXPECT_EQ(-1, ZQC_Execute2(ch(), nullptr, nullptr, reinterpret_cast<Result**>(&out)));
    EXPECT_EQ("[EC023]Error Execute without a default prepare ,or you can ZQC_Execute2 with a "
              "prepare_name value\n",
              error_text());
    // A described set without values.
    reply(dollar({"a"}) + "K");
    // Parameters were described but no columns, hence 0 and not 19665.
    ASSERT_EQ(0, ZQC_Prepare(h(), "select :a"));
    // Reading the PREPARE off here is what lets the later check for an empty sent() prove that
    // neither execution sent a byte.
    EXPECT_EQ((std::vector<std::string>{"PREPARE STC0 AS select :a"}), sent_texts());
    EXPECT_EQ(-59, ZQC_Execute(h(), &out));
    EXPECT_EQ("[EC059]Error params need values-bind, here params without bindparams-byname or "
              "bindparams-bypos  \n",
              error_text());
    EXPECT_EQ(-59, ZQC_Execute2(ch(), "STC0", nullptr, nullptr));
    EXPECT_EQ("", sent());
    EXPECT_EQ(nullptr, out);
    // The described set waits for its values.
    EXPECT_NE(nullptr, conn->bound_params);
    params_drop_bound(conn);
}

// The set made by the PREPARE reply keeps the server's names and order. Binding "a" fills its
// entry in place, and "b", never bound, still travels so that the count word 2 matches the
// statement.
TEST_F(Prepared, DescribedSetTravelsWithTheServersNamesAndUnboundEntriesAsNull) {
    reply(dollar({"a", "b"}) + "K");
    ASSERT_EQ(0, ZQC_Prepare(h(), "insert into t values(:a, :b)"));
    // Discards the PREPARE, so that the comparison below sees the execution alone.
    sent();
    int32_t v = 42;
    int len = 4;
    ASSERT_EQ(0, ZQC_BindParamByName(h(), "a", 1, 5, &v, 4, nullptr, &len));
    reply(msg_count('U', 1) + "K");
    void* out = nullptr;
    EXPECT_EQ(0, ZQC_Execute(h(), &out));
    // An unbound entry goes as type 30 with length 0 and no value bytes, whatever type the server
    // described for it.
    const std::string null_b = be16(1) + "b" + be16(1) + be16(30) + be32(0);
    EXPECT_EQ(frame("? STC0 ", 2) + int_entry("a", 42) + null_b, sent());
    ASSERT_NE(nullptr, out);
    // A reply with a 'U' count gives a result of kind 2, with the count in affected.
    EXPECT_EQ(2, static_cast<Result*>(out)->result_kind);
    EXPECT_EQ(1, static_cast<Result*>(out)->affected);
    free_Result(static_cast<Result*>(out));
    // Consumed.
    EXPECT_EQ(nullptr, conn->bound_params);
}

// Running the default statement drops the bound set even when the server answers with an error, so
// the caller must bind again before a retry. A named execution that is refused keeps its set; see
// RefusedNamedExecutionWrapsTheTextWhole.
TEST_F(Prepared, ExecuteConsumesTheSetWhateverTheReply) {
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC1");
    int32_t v = 7;
    int len = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(h(), 1, 1, 5, &v, 4, &len));
    reply(msg_str('E', "no") + "K");
    EXPECT_EQ(-1, ZQC_Execute(h(), nullptr));
    // A value bound by position travels with an empty name.
    EXPECT_EQ(frame("? STC1 ", 1) + int_entry("", 7), sent());
    EXPECT_EQ(nullptr, conn->bound_params);
    // Not wrapped: this is the default statement.
    EXPECT_EQ("no", error_text());
}

// On refusal by name the error text becomes "sql:", the command, " errinfo: " and the server's
// text. The command ends in a space of its own, hence two spaces before "errinfo". The 300
// characters show that the server's text is not cut.
TEST_F(Prepared, RefusedNamedExecutionWrapsTheTextWhole) {
    const std::string long_text(300, 'q');
    int32_t v = 3;
    int len = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(h(), 1, 1, 5, &v, 4, &len));
    reply(msg_str('E', long_text) + "K");
    Result* out = nullptr;
    EXPECT_EQ(-1, ZQC_Execute2(ch(), "STC5", nullptr, &out));
    EXPECT_EQ("sql:? STC5  errinfo: " + long_text + " \n", error_text());
    EXPECT_EQ(nullptr, out);
    // The set stays bound, its values already sent.
    EXPECT_NE(nullptr, conn->bound_params);
    EXPECT_EQ(frame("? STC5 ", 1) + int_entry("", 3), sent());
    // The set is still bound after the refusal, so it is dropped here; the next execution is meant
    // to run without parameters.
    params_drop_bound(conn);

    reply(int_block(1) + int_row(9) + "K");
    EXPECT_EQ(1, ZQC_Execute2(ch(), "STC5", nullptr, &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(1, out->row_count);
    free_Result(out);
}

// The name is pasted into the command text, so the empty string, spaces, even a trailing one, a
// semicolon, bytes outside ASCII and more than 52 characters all give -3. The rule is the same for
// plain execution, for a cursor and for ZQC_UnPrepare.
TEST_F(Prepared, NamesThatAreNoIdentifiersAreRefusedUnsent) {
    const std::vector<std::string> bad = {"", "a b", "x;DROP", "STC1 ", "n\xc3\xa4me",
                                          std::string(53, 'a')};
    char cursor[128];
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-3, ZQC_Execute2(ch(), name.c_str(), nullptr, nullptr));
        EXPECT_EQ(-3, ZQC_Execute2(ch(), name.c_str(), cursor, nullptr));
        EXPECT_EQ(-3, ZQC_UnPrepare(ch(), name.c_str()));
    }
    EXPECT_EQ("", sent());
    // 52 characters pass.
    reply("K");
    // The longest name that passes, one character below the 53 refused above. Exactly one command
    // reaches the server.
    EXPECT_EQ(0, ZQC_UnPrepare(ch(), std::string(52, 'a').c_str()));
    EXPECT_EQ(1u, sent_texts().size());
}

// A cursor buffer turns the execution into two commands, DECLARE and then OPEN, each with its own
// reply. The cursor name is the statement name plus "_CUR", written to the caller's buffer.
TEST_F(Prepared, CursorOverAStatement) {
    // Leaves marks as if an earlier cursor of the same name had been read to its end. Opening it
    // again has to clear them, or the new cursor would look exhausted before its first fetch.
    conn->cursor_exhausted = 1;
    cursor_mark_exhausted(conn, "STC3_CUR");
    replies({int_block(1) + "K", "K"});
    char cursor[16];
    Result* out = nullptr;
    EXPECT_EQ(0, ZQC_Execute2(ch(), "STC3", cursor, &out));
    EXPECT_STREQ("STC3_CUR", cursor);
    EXPECT_EQ(0, conn->cursor_exhausted);
    EXPECT_FALSE(cursor_is_exhausted(conn, "STC3_CUR"));
    ASSERT_NE(nullptr, out);
    // The column comes from the reply to DECLARE; the one to OPEN is a bare K.
    EXPECT_EQ(1, out->col_count);
    free_Result(out);
    EXPECT_EQ((std::vector<std::string>{"DECLARE  STC3_CUR CURSOR FOR STC3 ", "OPEN STC3_CUR ;"}),
              sent_texts());

    // A refused OPEN.
    replies({int_block(1) + "K", msg_str('E', "cannot open") + "K"});
    // Unlike a refused DECLARE, a refused OPEN leaves the server's text unwrapped.
    EXPECT_EQ(-1, ZQC_Execute2(ch(), "STC3", cursor, nullptr));
    EXPECT_EQ("cannot open", error_text());
    // Discards the DECLARE and OPEN of this round, so that the last check can show that STC9 got a
    // DECLARE and no OPEN.
    sent();

    // A refused DECLARE is wrapped and nothing is opened.
    reply(msg_str('E', "no such statement") + "K");
    EXPECT_EQ(-1, ZQC_Execute2(ch(), "STC9", cursor, nullptr));
    EXPECT_EQ("sql:DECLARE  STC9_CUR CURSOR FOR STC9  errinfo: no such statement \n", error_text());
    EXPECT_EQ((std::vector<std::string>{"DECLARE  STC9_CUR CURSOR FOR STC9 "}), sent_texts());
}

// Three rules for has_default_stmt: a named statement other than the default never touches it, a
// null name clears it even when the server refuses, and a reply that cannot be read leaves it set.
// Clearing the mark does not erase default_stmt_name.
TEST_F(Prepared, UnPrepareKeepsOrClearsTheDefaultMark) {
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC0");
    reply(msg_str('E', "unknown") + "K");
    EXPECT_EQ(-1, ZQC_UnPrepare(ch(), "STC5"));
    EXPECT_EQ(1, conn->has_default_stmt);
    reply(msg_str('E', "unknown") + "K");
    EXPECT_EQ(-1, ZQC_UnPrepare(ch(), nullptr));
    EXPECT_EQ(0, conn->has_default_stmt);
    EXPECT_STREQ("STC0", conn->default_stmt_name);
    // Sent also when there is no default statement.
    conn->default_stmt_name[0] = '\0';
    reply("K");
    EXPECT_EQ(0, ZQC_UnPrepare(ch(), nullptr));
    // The last text has two spaces: the emptied default name stands between the one after
    // DEALLOCATE and the closing one.
    EXPECT_EQ((std::vector<std::string>{"DEALLOCATE STC5 ", "DEALLOCATE STC0 ", "DEALLOCATE  "}),
              sent_texts());
    // An answer that cannot be read leaves the mark.
    conn->has_default_stmt = 1;
    reply_and_close("");
    // Here the default is named outright and the peer closes without a reply, which gives -4.
    EXPECT_EQ(-4, zqc_cmd_Unprepare(conn, "STC0"));
    EXPECT_EQ(1, conn->has_default_stmt);
}

// An INTEGER array set of rows rows and entries entries bound to conn.
void bind_int_arrays(void** h, int rows, int entries, std::vector<int32_t>* data,
                     std::vector<int>* lens) {
    // Both vectors belong to the caller. Every entry is bound to the same data array, so row r
    // holds the value r in each column, with length 4.
    data->assign((size_t)rows, 0);
    lens->assign((size_t)rows, 4);
    for (int r = 0; r < rows; ++r) (*data)[(size_t)r] = r;
    // An ASSERT inside a helper leaves only the helper, so the calling test goes on after a failed
    // bind.
    for (int e = 1; e <= entries; ++e)
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, e, entries, 1, 5, rows,
                                             reinterpret_cast<char*>(data->data()), 4,
                                             lens->data()));
}

// The count word packs the rows into the upper 16 bits and the entries per row into the lower 16.
// A batch without a set, with a row count other than the bound one, or with no rows is refused
// before anything is sent.
TEST_F(Prepared, BatchCountWordAndRefusals) {
    std::vector<int32_t> data;
    std::vector<int> lens;
    EXPECT_EQ(-1, ZQC_ExecBatch(ch(), "insert into t values(?)", 3));
    EXPECT_EQ("[EC025]Error ExecuteBatch without  bindparams  \n", error_text());

    bind_int_arrays(h(), 2, 1, &data, &lens);
    EXPECT_EQ(-1, ZQC_ExecBatch(ch(), "insert into t values(?)", 3));
    EXPECT_EQ("[EC057]Error ExecuteBatch with paramsbind arraysize 2  does not match ArrayCount 3 \n",
              error_text());
    EXPECT_EQ("", sent());
    params_drop_bound(conn);

    // A set without rows: the count word would read as a plain parameter count.
    void* set = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&set));
    ASSERT_EQ(0, ZQC_BindParams2Conn(h(), &set));
    EXPECT_EQ(-1, ZQC_ExecBatch(ch(), "insert into t values(?)", 0));
    EXPECT_NE(std::string::npos, error_text().find("1 to 65535 rows"));
    EXPECT_EQ("", sent());
    // Detached before the record is freed, so that the connection does not keep a pointer to freed
    // memory.
    conn->bound_params = nullptr;
    params_free_record(static_cast<ZQCSParam*>(set));

    bind_int_arrays(h(), 1000, 4, &data, &lens);
    reply(msg_count('U', 1000) + "K");
    EXPECT_EQ(0, ZQC_ExecBatch(ch(), "insert into t values(?,?,?,?)", 1000));
    const std::string got = sent();
    const std::string text = "insert into t values(?,?,?,?)";
    // Only the text and the 10 bytes of framing around it are compared; the row data after them is
    // left out.
    ASSERT_GT(got.size(), text.size() + 10);
    // 1000 rows are 0x03E8 and the 4 entries are 0x0004, together 0x03E80004.
    EXPECT_EQ(frame(text, 0x03E80004), got.substr(0, text.size() + 10));
    // Emptied but still bound.
    ASSERT_NE(nullptr, conn->bound_params);
    // Where ZQC_Execute drops the set, a batch that succeeds empties it and keeps the record
    // bound, so the test has to drop it.
    EXPECT_EQ(0, conn->bound_params->param_count);
    EXPECT_EQ(0, conn->bound_params->array_rows);
    params_drop_bound(conn);
}

// The client learns that the text was a query only from the column block in the reply. By then the
// server has run it, so -1 here does not mean that nothing happened.
TEST_F(Prepared, BatchOfAQueryFailsAfterTheServerRanIt) {
    std::vector<int32_t> data;
    std::vector<int> lens;
    bind_int_arrays(h(), 2, 1, &data, &lens);
    reply(int_block(1) + int_row(1) + "K");
    EXPECT_EQ(-1, ZQC_ExecBatch(ch(), "select a from t where a = ?", 2));
    EXPECT_EQ("[EC026]Error ExecuteBatch can't surpport a select_sql  \n", error_text());
    params_drop_bound(conn);
}

TEST_F(Prepared, BatchRowEncodingFollowsTheLoginVersion) {
    // Two INTEGER rows: row 0 as an entry, row 1 in a chunk; a type byte per
    // value unless the version is "201".
    const std::string row0 = int_entry("", 0);
    for (const char* version : {"201", "301"}) {
        SCOPED_TRACE(version);
        // The version is set directly on the connection, without a login, since the batch encoder
        // chooses its format by this field.
        conn->login_version = strcmp(version, "201") == 0 ? LOGIN_V201 : LOGIN_V301;
        std::vector<int32_t> data;
        std::vector<int> lens;
        bind_int_arrays(h(), 2, 1, &data, &lens);
        reply(msg_count('U', 2) + "K");
        EXPECT_EQ(0, ZQC_ExecBatch(ch(), "insert into t values(?)", 2));
        // The chunk starts with its length in bytes, not counting the length word. For "201" it is
        // 8: a 4-byte value length and the 4-byte value 1. For "301" the type byte 5 comes first
        // and makes it 9.
        const std::string chunk = strcmp(version, "201") == 0
                                      ? be32(8) + be32(4) + be32(1)
                                      : be32(9) + std::string(1, '\x05') + be32(4) + be32(1);
        // 0x00020001 stands for 2 rows of 1 entry.
        EXPECT_EQ(frame("insert into t values(?)", 0x00020001) + row0 + chunk, sent());
        params_drop_bound(conn);
    }
}

}  // namespace

// ---- against the test server ---------------------------------------------

namespace {

// Fixture for the same calls against a running test server. What the server received is read back
// from its transcript, and h holds the address of conn from open() on, so open() must run before
// the bind helpers.
class PreparedServer : public SessionTest {
protected:
    void open() {
        // A successful open answers 2, not 0.
        ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
        h = reinterpret_cast<void**>(&conn);
    }
    std::vector<std::string> commands(int session = 0, double wait_end = 0) {
        std::vector<std::string> out;
        // Takes the texts of one session in the order the server lists them. Each item still has
        // its JSON quotes, which the substr call cuts off.
        for (const std::string& item : json_items(json_get(server.transcript(session, wait_end).json, "commands"))) {
            // Items are JSON strings; the texts here need no unescaping but quotes.
            out.push_back(item.substr(1, item.size() - 2));
        }
        return out;
    }
    void bind_int(int pos, int32_t* v) {
        ASSERT_EQ(0, ZQC_BindParamByPos(h, pos, 1, 5, v, 4, &four));
    }
    void bind_text(int pos, std::string* s, int* len) {
        *len = (int)s->size();
        // The length is taken from the string just before the bind, and the string and the length
        // variable both belong to the caller.
        ASSERT_EQ(0, ZQC_BindParamByPos(h, pos, 1, 2, &(*s)[0], *len, len));
    }
    std::vector<std::string> first_row(const char* sql) { return SessionTest::first_row(sql, 256); }
    std::string result_text(void* res, int col) {
        char buf[256] = {0};
        int len = 0;
        if (ZQC_GetData(&res, col, 2, buf, (int)sizeof buf, &len) != 0) return "<none>";
        return std::string(buf, (size_t)len);
    }

    void** h = nullptr;
    // A member rather than a local, so the length address handed to the bind calls stays valid
    // after bind_int() returns.
    int four = 4;
};

// Runs default, named and cursor executions on one connection. The default stays STC0 throughout,
// so that the close has one statement left to deallocate.
TEST_P(PreparedServer, DefaultNamedAndCursorExecutionsThenTheCloseDeallocates) {
    open();
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(a INTEGER, b VARCHAR(20))"));
    ASSERT_EQ(0, ZQC_Prepare2(h, "insert into t values(?, ?)", nullptr)) << error_text();
    for (int32_t i = 1; i <= 3; ++i) {
        int32_t a = i * 10;
        std::string b = "row" + std::to_string(i);
        int blen = 0;
        // Bound anew in every round, because each execution consumes the set.
        bind_int(1, &a);
        bind_text(2, &b, &blen);
        Result* out = nullptr;
        EXPECT_EQ(0, ZQC_Execute2(&conn, nullptr, nullptr, &out)) << error_text();
        ASSERT_NE(nullptr, out);
        // An insert that reports an id gives kind 1, with the id as text in insert_id.
        EXPECT_EQ(1, out->result_kind);
        EXPECT_EQ(std::to_string(i), std::string(out->insert_id));
        free_Result(out);
        EXPECT_EQ(nullptr, conn->bound_params);
    }

    char name[15];
    ASSERT_EQ(0, ZQC_Prepare2(h, "select b from t where a = ?", name));
    EXPECT_STREQ("STC1", name);
    EXPECT_EQ(1, conn->has_default_stmt);
    int32_t key = 20;
    bind_int(1, &key);
    Result* out = nullptr;
    EXPECT_EQ(1, ZQC_Execute2(&conn, name, nullptr, &out)) << error_text();
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, record_next(out));
    EXPECT_EQ("row2", result_text(out, 1));
    free_Result(out);

    // A server cursor over the named statement, fetched by name.
    key = 30;
    // The execution above consumed the set, so the cursor needs its own bind. Key 30 selects the
    // third row inserted.
    bind_int(1, &key);
    char cursor[32];
    out = nullptr;
    EXPECT_EQ(0, ZQC_Execute2(&conn, name, cursor, &out)) << error_text();
    EXPECT_STREQ("STC1_CUR", cursor);
    free_Result(out);
    Result* rows = nullptr;
    EXPECT_EQ(1, ZQC_FetchServerCursorRowset(&conn, cursor, &rows)) << error_text();
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(0, record_next(rows));
    EXPECT_EQ("row3", result_text(rows, 1));
    free_Result(rows);

    // A refused execution by name wraps the server's text.
    ASSERT_TRUE(server.script(R"({"refuse":"statement refused"})"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ZQC_Execute2(&conn, name, nullptr, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("sql:? STC1  errinfo: statement refused \n", error_text());
    EXPECT_EQ(0, ZQC_UnPrepare(&conn, name));
    EXPECT_EQ(1, conn->has_default_stmt);

    EXPECT_EQ((std::vector<std::string>{"30", "row3"}), first_row("select max(a), max(b) from t"));
    ASSERT_EQ(0, ZQC_CloseConn(&conn));
    // Read after the close, since the DEALLOCATE of the default is sent by ZQC_CloseConn itself.
    // STC1 was already deallocated by name, which leaves STC0 as the last command.
    std::vector<std::string> cmds = commands(0, 5.0);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ("DEALLOCATE STC0 ", cmds.back());
}

// The second prepare of the same text is not reused: STC0 is deallocated and STC1 takes its place.
// The whole transcript is compared, so an extra command at the close would show.
TEST_P(PreparedServer, ReplacingTheDefaultAndUnpreparingIt) {
    open();
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(a INTEGER, b INTEGER)"));
    const char* sql = "insert into t values(?, ?)";
    ASSERT_EQ(0, ZQC_Prepare2(h, sql, nullptr));
    ASSERT_EQ(0, ZQC_Prepare2(h, sql, nullptr));
    int32_t a = 1, b = 2;
    bind_int(1, &a);
    bind_int(2, &b);
    EXPECT_EQ(0, ZQC_Execute2(&conn, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, ZQC_UnPrepare(&conn, nullptr));
    EXPECT_EQ(0, conn->has_default_stmt);
    // No default statement now: nothing goes at the close.
    ASSERT_EQ(0, ZQC_CloseConn(&conn));
    EXPECT_EQ((std::vector<std::string>{"create table t(a INTEGER, b INTEGER)",
                                        "PREPARE STC0 AS insert into t values(?, ?)",
                                        "DEALLOCATE STC0 ",
                                        "PREPARE STC1 AS insert into t values(?, ?)", "? STC1 ",
                                        "DEALLOCATE STC1 "}),
              commands(0, 5.0));
}

TEST_P(PreparedServer, DescribedParametersAndColumns) {
    // With these settings the server sends the '$' and column messages. An insert has no columns
    // and answers 0; the select further down answers 19665.
    ASSERT_TRUE(server.ok(R"({"cmd":"set_setting","name":"prepare_describe_params","value":true})"));
    ASSERT_TRUE(server.ok(R"({"cmd":"set_setting","name":"prepare_describe_columns","value":true})"));
    open();
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(p INTEGER, q VARCHAR(10))"));
    ASSERT_EQ(0, ZQC_Prepare(h, "insert into t values(:p, :q)")) << error_text();
    ASSERT_NE(nullptr, conn->bound_params);
    EXPECT_EQ(2, conn->bound_params->param_count);
    // The described set has no values yet. The refusal leaves it bound, so the bind by name below
    // can still fill it.
    EXPECT_EQ(-59, ZQC_Execute(h, nullptr));
    // Only p is bound: q goes as NULL.
    int32_t p = 77;
    ASSERT_EQ(0, ZQC_BindParamByName(h, "p", 1, 5, &p, 4, nullptr, &four));
    EXPECT_EQ(0, ZQC_Execute(h, nullptr)) << error_text();
    EXPECT_EQ((std::vector<std::string>{"77", "<null>"}), first_row("select p, q from t"));

    EXPECT_EQ(19665, ZQC_Prepare(h, "select q, p from t where p = :p")) << error_text();
    ASSERT_NE(nullptr, conn->prepared_desc);
    EXPECT_EQ(2, conn->prepared_desc->col_count);
    EXPECT_STREQ("q", conn->prepared_desc->fields[0].column_name);
    // The parameter was described as "p"; binding it as "P" shows that the case of the name does
    // not matter.
    ASSERT_EQ(0, ZQC_BindParamByName(h, "P", 1, 5, &p, 4, nullptr, &four));
    void* out = nullptr;
    EXPECT_EQ(1, ZQC_Execute(h, &out)) << error_text();
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, record_next(static_cast<Result*>(out)));
    // Column 2, since the statement selects q before p.
    EXPECT_EQ("77", result_text(out, 2));
    ZQC_FreeRowset(&out);
}

// The login answer decides the version and with it the batch format: "K" gives "201" and "NK"
// gives "301". Both rounds send the same rows and must store the same data.
TEST_P(PreparedServer, BatchesInBothEncodingsAsStored) {
    for (const char* answer : {"K", "NK"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(server.set_login_answer(answer));
        open();
        EXPECT_STREQ(strcmp(answer, "K") == 0 ? "201" : "301", login_version_text(conn->login_version));
        ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table if not exists bt(a INTEGER, b VARCHAR(20))"));
        // The table outlives the first round, so it is emptied before the counts and sums are
        // taken. Any status from 0 up is accepted.
        ASSERT_LE(0, ZQC_Execute_no_query(&conn, "delete from bt"));
        // More than 32767 rows: the count word's top bit is set.
        const int rows = 40000;
        std::vector<int32_t> ints((size_t)rows);
        std::vector<int> int_lens((size_t)rows, 4), text_lens;
        std::string packed;
        int64_t want_sum = 0, want_len = 0;
        for (int r = 0; r < rows; ++r) {
            // Values run from -100 to 39899, so negative numbers are covered too.
            ints[(size_t)r] = r - 100;
            want_sum += r - 100;
            // Lengths cycle through 1 to 17 and letters through a to z, so neighbouring rows
            // differ in size. Row 18, for one, is "ss".
            std::string t(1 + r % 17, (char)('a' + r % 26));
            int32_t n = (int32_t)t.size();
            // Each text in the packed buffer follows its own 4-byte length in host byte order. The
            // bind therefore gets the size of the whole buffer and not a width per element.
            packed.append(reinterpret_cast<const char*>(&n), 4);
            packed += t;
            text_lens.push_back(n);
            want_len += n;
        }
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 2, 1, 5, rows, reinterpret_cast<char*>(ints.data()), 4,
                                             int_lens.data()));
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 2, 2, 1, 2, rows, &packed[0], (int64_t)packed.size(),
                                             text_lens.data()));
        EXPECT_EQ(0, ZQC_ExecBatch(&conn, "insert into bt values(?, ?)", rows)) << error_text();
        EXPECT_EQ((std::vector<std::string>{std::to_string(rows), std::to_string(want_sum),
                                            std::to_string(want_len)}),
                  first_row("select count(*), sum(a), sum(length(b)) from bt"));
        // 39899 belongs to the last row, 39999. There 39999 % 17 is 15 and 39999 % 26 is 11, so
        // the text is 16 times 'l'. An error in the offsets of earlier rows would show up here.
        EXPECT_EQ((std::vector<std::string>{"39899", std::string(1 + 39999 % 17, (char)('a' + 39999 % 26))}),
                  first_row("select a, b from bt where a = 39899"));

        // A query batch runs on the server and is refused by the client.
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 1, 1, 5, 2, reinterpret_cast<char*>(ints.data()), 4,
                                             int_lens.data()));
        EXPECT_EQ(-1, ZQC_ExecBatch(&conn, "select a from bt where a = ?", 2));
        EXPECT_EQ("[EC026]Error ExecuteBatch can't surpport a select_sql  \n", error_text());
        // The connection goes on in step.
        EXPECT_EQ((std::vector<std::string>{std::to_string(rows)}), first_row("select count(*) from bt"));
        // Closed in each round, so that the next one logs in again and gets the other answer.
        ZQC_CloseConn(&conn);
    }
}

}  // namespace

// TEST_P bodies run only through an instantiation, which this line supplies for the fixture.
ZQ_BOTH_WAYS(PreparedServer);
