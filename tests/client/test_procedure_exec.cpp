// Procedure and function calls: the frame and block sent, 'O' and 'P' values
// written back in each client type, the 200-row portions, refusals of bad
// values, and calls against the test server's routines.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/error_text.h"
#include "records/param_set.h"
#include "records/result.h"
#include "server_session_util.h"
#include "socket_peer.h"
#include "values/calendar.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_exec_one.h"
#include "zqc_params.h"

namespace {

// The float's bit pattern is copied, not its value converted, so 1.5f becomes 0x3FC00000 and goes
// out as the bytes 3F C0 00 00. A plain cast to int32_t would send 1.
std::string beF(float f) {
    int32_t b;
    memcpy(&b, &f, 4);
    return be32(b);
}
std::string beD(double d) {
    int64_t b;
    memcpy(&b, &d, 8);
    return be64(b);
}
// An 'O' message carries no index, because it is meant for the set's RETURN entry. An empty v
// gives length 0, which stands for NULL; ret_msg(5, be32(42)) is 13 bytes: the kind, the type, the
// length 4 and the value.
std::string ret_msg(int32_t wire, const std::string& v) {
    return "O" + be32(wire) + be32((int32_t)v.size()) + v;
}
// The index counts from 0 while binding positions count from 1, so index 0 addresses the entry
// bound at position 1.
std::string out_msg(int32_t idx, int32_t wire, const std::string& v) {
    return "P" + be32(idx) + be32(wire) + be32((int32_t)v.size()) + v;
}
template <typename T>
std::string host(T v) {
    // Object bytes as they lie in memory, in host order. This is what a caller's variable must
    // hold after a write-back, unlike the big-endian wire forms above.
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Calls run against scripted reply bytes with no server behind them. A test binds its entries,
// hands the reply to run(), then compares the status, the buffers and the request bytes that
// sent() returns.
class ProcedurePeer : public SocketPeer {
protected:
    // The bound set is reached through conn, so it is dropped before the base class tears the
    // connection down.
    void TearDown() override {
        params_drop_bound(conn);
        SocketPeer::TearDown();
    }
    void* h() { return conn; }
    // The bind call wants the address of a void pointer, hence the local copy of conn. The
    // addresses in buf and len are written to during the later call, so the caller's variables
    // must live until run() returns.
    int bind(int pos, int dir, int c_type, void* buf, int size, int* len) {
        void* handle = conn;
        return ZQC_BindParamByPos(&handle, pos, dir, c_type, buf, size, len);
    }
    // The reply is supplied before the call because the call reads its answer on this same thread
    // before it returns.
    int run(const std::string& reply_bytes, const char* sql = "execute p(?);") {
        reply(reply_bytes);
        return ZQC_Execute_procesure(&conn, sql, nullptr);
    }
    // The stream is still in step: a plain exchange reads its own reply.
    void expect_in_step() {
        // Bytes left over from the previous call would be read in place of this 'U' message, so
        // the count would not come out as 7.
        reply("U" + be32(7) + "K");
        EXPECT_EQ(7, ZQC_Execute_no_query(&conn, "update t set a = 1"));
    }
};

TEST_F(ProcedurePeer, FunctionCallSendsItsInEntryOnly) {
    int32_t arg = 2, arg_len = 4;
    char ret[16];
    int ret_len = 16;
    ASSERT_EQ(0, bind(1, PD_IN, ZQC_C_INTEGER, &arg, 4, &arg_len));
    ASSERT_EQ(0, bind(2, PD_RETURN, ZQC_C_VARCHAR, ret, 10, &ret_len));
    // The return value arrives as INTEGER 42 but the entry asks for VARCHAR, so the client turns
    // it into the text "42".
    EXPECT_EQ(0, run(ret_msg(5, be32(42)) + "K", "execute f(?);"));
    // The count in the frame is 1 although two entries are bound: the RETURN entry is neither
    // counted nor sent. The IN entry follows as three 16-bit fields, the length 4 and the value 2.
    std::string want = frame("execute f(?);", 1) + be16(0) + be16(1) + be16(5) + be32(4) + be32(2);
    EXPECT_EQ(want, sent());
    // The explicit length 3 brings the terminator into the comparison. The rest of ret was never
    // set, so it is not looked at.
    EXPECT_EQ(std::string("42\0", 3), std::string(ret, 3));
    EXPECT_EQ(2, ret_len);
    // The set stays bound, emptied.
    ASSERT_NE(nullptr, conn->bound_params);
    // Because a call empties the connection's own set, the next call must bind again from position
    // 1.
    EXPECT_EQ(0, conn->bound_params->param_count);
}

// One value back into one entry: 'O' for a RETURN entry, 'P' index 0 for an
// OUT entry. The buffer starts as 'x' bytes so that writes past the value
// (and the terminator) show.
struct Write_Case {
    const char* what;
    char kind;            // 'O' or 'P'
    int wire;
    std::string value;    // wire bytes
    int c_type;
    int buf_size;
    std::string want;     // buffer bytes afterwards (within buf_size)
    // Bytes of the value stored, without the terminator: 2 for "42", but 1 when just the "4" fits.
    int want_len;
    // 0 when the whole value fitted, -12 when it was cut. A missing terminator alone is no cut:
    // "abc" in a 3-byte area gives 0.
    int want_status;
};

TEST_F(ProcedurePeer, ValuesWrittenBackByClientType) {
    // The same day as wire value 19723, counted from 1970-01-01: 54 years of 365 days are 19710,
    // plus 13 leap days.
    tarDATE_STRUCT d{2024, 1, 1};
    // Matches wire value 45296789 in milliseconds: 43200000 for 12 hours, 2040000 for 34 minutes,
    // 56000 for 56 seconds, and 789.
    TIME_STRUCT t{12, 34, 56, 789};
    // A string built from a plain literal ends at its first NUL, so terminators inside the
    // expected bytes are joined on from this one-byte string.
    const std::string z(1, '\0');
    // Wire type 13 has two scales. An OUT value counts microseconds (86400000000 is one day) and a
    // RETURN value milliseconds (86400000 is one day), so both rows must give 1970-01-02 00:00:00.
    // A cut host structure keeps its leading bytes, as the date in 11 of its 12 bytes shows.
    const std::vector<Write_Case> cases = {
        {"int text", 'O', 5, be32(42), 2, 10, "42" + z + "xxxxxxx", 2, 0},
        {"int text cut", 'O', 5, be32(42), 2, 1, "4", 1, -12},
        {"int host", 'O', 5, be32(42), 5, 4, host<int32_t>(42), 4, 0},
        {"tinyint text", 'P', 3, std::string(1, '\xfe'), 2, 8, "-2" + z + "xxxxx", 2, 0},
        {"smallint text", 'P', 4, be16(-300), 2, 8, "-300" + z + "xxx", 4, 0},
        {"smallint host", 'P', 4, be16(-300), 4, 2, host<int16_t>(-300), 2, 0},
        {"bigint text", 'P', 6, be64(-5000000000LL), 2, 16, "-5000000000" + z + "xxxx", 11, 0},
        {"bigint host", 'P', 6, be64(-5000000000LL), 6, 8, host<int64_t>(-5000000000LL), 8, 0},
        {"float text", 'P', 8, beF(1.5f), 2, 12, "1.500000" + z + "xxx", 8, 0},
        {"float host", 'P', 8, beF(1.5f), 7, 4, host<float>(1.5f), 4, 0},
        {"double text", 'P', 9, beD(0.1), 2, 8, "0.1" + z + "xxxx", 3, 0},
        {"double host", 'P', 9, beD(0.1), 8, 8, host<double>(0.1), 8, 0},
        {"date text", 'P', 10, be32(19723), 2, 11, "2024-01-01" + z, 10, 0},
        {"date struct", 'P', 10, be32(19723), 10, 12, host(d), 12, 0},
        {"date into a short area", 'P', 10, be32(19723), 10, 11, host(d).substr(0, 11), 11, -12},
        {"time text", 'P', 11, be32(45296789), 2, 16, "12:34:56.789" + z + "xxx", 12, 0},
        {"time struct", 'P', 11, be32(45296789), 11, 16, host(t), 16, 0},
        {"datetime out in microseconds", 'P', 13, be64(86400000000LL), 2, 20,
         "1970-01-02 00:00:00" + z, 19, 0},
        {"datetime return in milliseconds", 'O', 13, be64(86400000LL), 2, 20,
         "1970-01-02 00:00:00" + z, 19, 0},
        {"datetime host", 'P', 13, be64(86400000000LL), 23, 8, host<int64_t>(86400000000LL), 8, 0},
        {"text", 'P', 30, "abc", 2, 5, "abc" + z + "x", 3, 0},
        {"text exactly its area", 'P', 30, "abc", 2, 3, "abc", 3, 0},
        {"cursor name over a longer old one", 'P', 30, "C1", 58, 6, "C1" + z + "xxx", 2, 0},
        {"binary", 'P', 33, std::string("\x00\x01\x02", 3), 15, 4, std::string("\x00\x01\x02", 3) + z, 3, 0},
    };
    for (const Write_Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight extra bytes behind the area stay 'x' unless a write runs past buf_size, which the
        // check further down would show.
        std::vector<char> buf((size_t)c.buf_size + 8, 'x');
        // A value no write-back produces, so a length that was never stored is noticed.
        int len = -7;
        ASSERT_EQ(0, bind(1, c.kind == 'O' ? PD_RETURN : PD_OUT, c.c_type, buf.data(), c.buf_size, &len));
        const std::string msg = c.kind == 'O' ? ret_msg(c.wire, c.value) : out_msg(0, c.wire, c.value);
        EXPECT_EQ(c.want_status, run(msg + "K"));
        // Where want covers the whole area, its trailing 'x' bytes also prove that nothing after
        // the terminator was touched.
        EXPECT_EQ(c.want, std::string(buf.data(), c.want.size()));
        EXPECT_EQ(std::string(8, 'x'), std::string(buf.data() + c.buf_size, 8)) << "written past the area";
        EXPECT_EQ(c.want_len, len);
        if (c.want_status == -12) {
            EXPECT_NE(std::string::npos, error_text().find("cut")) << error_text();
        }
        // The request bytes are taken off the peer and dropped, so they do not pile up in front of
        // the next case's.
        sent();
    }
}

// Reply sequences for an OUT entry at index 0 (INTEGER, 4 bytes) and an IN
// entry at index 1.
struct Reply_Case {
    const char* what;
    std::string reply;
    // An error (-1) outranks a later warning (1), and so does a cut (-12). With neither, the row,
    // update or delete count comes back.
    int want_status;
    const char* want_text;  // part of Error_Text, or nullptr
    int want_len;           // the OUT entry's length afterwards
};

TEST_F(ProcedurePeer, ReplySequences) {
    const std::string W = msg_str('W', "careful");
    // The index is checked before the NULL test, so -1 with an empty value is still refused, and
    // with two entries index 2 is already out of range. "toolong" is cut in the 4-byte area; the
    // good value after it sets the length to 4 but does not take back the -12.
    const std::vector<Reply_Case> cases = {
        {"bare K", "K", 0, nullptr, -7},
        {"server error", msg_str('E', "boom") + "K", -1, "boom", -7},
        {"error then warning stays failed", msg_str('E', "boom") + W + "K", -1, "careful", -7},
        {"warning", W + "K", 1, "careful", -7},
        {"NULL out value", out_msg(0, 5, "") + "K", 0, nullptr, 0},
        {"NULL for an IN entry changes nothing", out_msg(1, 5, "") + "K", 0, nullptr, -7},
        {"value for an IN entry is dropped", out_msg(1, 5, be32(3)) + "K", 0, nullptr, -7},
        {"index at the count", out_msg(2, 5, be32(3)) + "K", -1, "[EC061]", -7},
        {"negative index with NULL", out_msg(-1, 5, "") + "K", -1, "[EC061]", -7},
        {"size not the width", out_msg(0, 5, "ab") + "K", -1, "[EC062]", -7},
        {"cut then clean value stays cut", out_msg(0, 30, "toolong") + out_msg(0, 5, be32(1)) + "K",
         -12, nullptr, 4},
        {"cut then warning stays cut", out_msg(0, 30, "toolong") + W + "K", -12, nullptr, 4},
        {"return value for a last entry that is IN", ret_msg(5, be32(9)) + "K", 0, nullptr, -7},
        {"rows, then the value", int_block(1) + int_rows(1, 150) + out_msg(0, 5, be32(5)) + "K", 150,
         nullptr, 4},
        {"update count", "U" + be32(5) + "K", 5, nullptr, -7},
        {"delete count", "D" + be32(3) + "K", 3, nullptr, -7},
        {"insert id", "I" + be32(2) + "12" + "K", 1, nullptr, -7},
    };
    for (const Reply_Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t out = 0, in = 8;
        int out_len = -7, in_len = 4;
        ASSERT_EQ(0, bind(1, PD_OUT, ZQC_C_INTEGER, &out, 4, &out_len));
        ASSERT_EQ(0, bind(2, PD_IN, ZQC_C_INTEGER, &in, 4, &in_len));
        // The text left by the previous case is cleared, or it could satisfy this case's
        // want_text.
        conn_set_error(conn, nullptr);
        EXPECT_EQ(c.want_status, run(c.reply, "execute p(?,?);"));
        if (c.want_text) {
            EXPECT_NE(std::string::npos, error_text().find(c.want_text)) << error_text();
        }
        EXPECT_EQ(c.want_len, out_len);
        // The IN entry's length must survive both a NULL and a value addressed to index 1.
        EXPECT_EQ(4, in_len);
        sent();
        // Refused values must still be read through to 'K'; otherwise the next exchange would
        // start in the middle of this reply.
        expect_in_step();
        sent();
    }
    // The last case is the one that sends an insert id, and the plain update after it must not
    // clear it.
    EXPECT_STREQ("12", conn->last_insert_id);
}

TEST_F(ProcedurePeer, ValuesForASetWithoutEntries) {
    // All entries IN: the block released them, so values have no target.
    int32_t in = 8;
    int in_len = 4;
    ASSERT_EQ(0, bind(1, PD_IN, ZQC_C_INTEGER, &in, 4, &in_len));
    // The status is the same for 'O' and 'P', but each has its own wording. An 'O' value is
    // dropped with status 0 when the set still holds an OUT entry, as in ReplySequences; here the
    // set has no entries left.
    EXPECT_EQ(-59, run(ret_msg(5, be32(1)) + "K"));
    EXPECT_EQ(std::string("[EC060]Error params-return value need bind, here params without "
                          "bindparams inout type is return value \n"), error_text());
    // The first call emptied the set, so the entry is bound again before the second.
    ASSERT_EQ(0, bind(1, PD_IN, ZQC_C_INTEGER, &in, 4, &in_len));
    EXPECT_EQ(-59, run(out_msg(0, 5, be32(1)) + "K"));
    EXPECT_EQ(std::string("[EC060]Error params-out type need bind, here params without "
                          "bindparams inout type is out or inout \n"), error_text());
    expect_in_step();
}

TEST_F(ProcedurePeer, NullReturnValueIsNull) {
    int32_t ret = 77;
    int ret_len = 4;
    ASSERT_EQ(0, bind(1, PD_RETURN, ZQC_C_INTEGER, &ret, 4, &ret_len));
    // The NULL is announced as wire type 30 for an INTEGER entry. With length 0 there is nothing
    // to convert, so the length becomes 0 and the 77 in the buffer stays.
    EXPECT_EQ(0, run(ret_msg(30, "") + "K", "execute f"));
    EXPECT_EQ(0, ret_len);
    EXPECT_EQ(77, ret);
}

// The status is the size of the last portion, not the total: 201 rows give 1, 400 give 200 and 450
// give 50. More than 200 rows make the client send a '.', and exactly 200 do not.
TEST_F(ProcedurePeer, RowPortionsAndTheContinuation) {
    struct Rows_Case {
        int rows;
        int want_status;
        bool continuation;
    };
    for (const Rows_Case& c : std::vector<Rows_Case>{
             {0, 0, false}, {150, 150, false}, {200, 200, false}, {201, 1, true},
             {400, 200, true}, {401, 1, true}, {450, 50, true}}) {
        SCOPED_TRACE(c.rows);
        int32_t out = 0;
        int out_len = 4;
        ASSERT_EQ(0, bind(1, PD_OUT, ZQC_C_INTEGER, &out, 4, &out_len));
        EXPECT_EQ(c.want_status, run(int_block(1) + int_rows(1, c.rows) + "K"));
        std::string s = sent();
        const std::string head = frame("execute p(?);", 1);
        // This must hold before the substr below, which throws when its start lies past the end of
        // the string.
        ASSERT_EQ(0u, s.find(head));
        const std::string tail = s.substr(head.size() + 6 + 8);  // the OUT entry: 6 header + L + value
        // A single '.' is expected however many portions follow: 401 rows come in three portions,
        // yet the tail is one byte.
        EXPECT_EQ(c.continuation ? std::string(".") : std::string(), tail);
        expect_in_step();
        sent();
    }
}

TEST_F(ProcedurePeer, WithoutASetRowsAreReadToo) {
    EXPECT_EQ(3, run(int_block(1) + int_rows(1, 3) + "K", "execute p"));
    EXPECT_EQ(frame("execute p"), sent());
    expect_in_step();
    sent();
    // With no set at all the refusal is -56, apart from the -59 given when a set exists but holds
    // no entries.
    EXPECT_EQ(-56, run(ret_msg(5, be32(1)) + "K", "execute p"));
    expect_in_step();
}

TEST_F(ProcedurePeer, UnknownMessageIsAProtocolFault) {
    int32_t out = 0;
    int out_len = 0;
    ASSERT_EQ(0, bind(1, PD_OUT, ZQC_C_INTEGER, &out, 4, &out_len));
    // The length of a message of unknown kind cannot be known, so the reader cannot find the next
    // one. The connection is marked broken, which is why no further exchange is tried here.
    EXPECT_EQ(-4, run("Z" + be32(1) + "K"));
    EXPECT_TRUE(conn->stream_broken);
}

TEST_F(ProcedurePeer, CallersSetIsLeftAsItWas) {
    void* set = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&set));
    int32_t out = 0;
    int out_len = 0;
    ASSERT_EQ(0, ZQC_BindParamByPos(&set, 1, PD_OUT, ZQC_C_INTEGER, &out, 4, &out_len));
    void* handle = conn;
    // A set made by the caller and attached here keeps its entries after the call, whereas the
    // connection's own set is emptied.
    ASSERT_EQ(0, ZQC_BindParams2Conn(&handle, &set));
    EXPECT_EQ(0, run(out_msg(0, 5, be32(31)) + "K"));
    EXPECT_EQ(31, out);
    ZQCSParam* p = static_cast<ZQCSParam*>(set);
    EXPECT_EQ(p, conn->bound_params);
    EXPECT_EQ(1, p->param_count);
    EXPECT_EQ(0, p->owns_copies);
    // Detached before it is freed, so that TearDown does not drop the same set a second time.
    conn->bound_params = nullptr;
    params_free_record(p);
}

TEST_F(ProcedurePeer, NoReturnTypeIsKept) {
    int type = 12345;
    EXPECT_EQ(-1, ZQC_GetFunReturnType(&conn, &type));
    // A failed query leaves the caller's variable alone.
    EXPECT_EQ(12345, type);
}

// ---- against the test server ------------------------------------------------

class ProcedureServer : public OpenSessionTest {
protected:
    void SetUp() override {
        OpenSessionTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the statements below would run on a session that never opened.
        if (HasFatalFailure()) return;
        ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table acct(id INTEGER, name VARCHAR(20), "
                                                 "bal BIGINT, rate DOUBLE, opened DATE, seen DATETIME)"));
        // Later tests count on these rows: balances of 100 and 250, and ids 1 and 2 with nothing
        // above them.
        ASSERT_EQ(2, ZQC_Execute_no_query(&conn, "insert into acct values "
                                                 "(1, 'alice', 100, 0.25, '2024-01-01', '2024-01-01 08:30:00'),"
                                                 "(2, 'bob', 250, 1.5, '1970-01-02', '1970-01-02 00:00:00')"));
    }
    // One entry of a call's bound set.
    struct Bind {
        int dir, c_type;
        void* buf;
        int size;
        int* len;
    };
    // Binds the entries at positions 1, 2, ... in order.
    void bind_all(std::initializer_list<Bind> binds) {
        void* handle = conn;
        int pos = 1;
        for (const Bind& b : binds) {
            SCOPED_TRACE(pos);
            // ASSERT_EQ can be used here because bind_all returns void. The position goes up by
            // one per entry, so list order must follow the order of the '?' marks.
            ASSERT_EQ(0, ZQC_BindParamByPos(&handle, pos++, b.dir, b.c_type, b.buf, b.size, b.len));
        }
    }
};

TEST_P(ProcedureServer, InOutAndInOutValues) {
    // The selected columns fill the OUT and IN OUT parameters from left to right: name, bal +
    // :p_bal, rate, then id * 10 for p_small.
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "CREATE PROCEDURE getacct(p_id IN INTEGER, p_name OUT VARCHAR(20), p_bal IN OUT BIGINT, "
        "p_rate OUT DOUBLE, p_small OUT SMALLINT) AS SELECT name, bal + :p_bal, rate, id * 10 "
        "FROM acct WHERE id = :p_id"));
    int32_t id = 2;
    int id_len = 4;
    char name[32];
    // Filled with 'x' so that EXPECT_STREQ below passes only if the call writes the terminator
    // itself.
    memset(name, 'x', sizeof name);
    int name_len = 0;
    int64_t bal = 10;
    int bal_len = 8;
    double rate = 0;
    int rate_len = 0;
    int16_t small = 0;
    int small_len = 0;
    bind_all({{PD_IN, ZQC_C_INTEGER, &id, 4, &id_len},
              {PD_OUT, ZQC_C_VARCHAR, name, sizeof name, &name_len},
              {PD_INOUT, ZQC_C_BIGINT, &bal, 8, &bal_len},
              {PD_OUT, ZQC_C_DOUBLE, &rate, 8, &rate_len},
              {PD_OUT, ZQC_C_SMALLINT, &small, 2, &small_len}});
    EXPECT_EQ(0, ZQC_Execute_procesure(&conn, "execute getacct(?,?,?,?,?);", nullptr)) << error_text();
    EXPECT_STREQ("bob", name);
    EXPECT_EQ(3, name_len);
    // The 10 sent in was added to bob's 250, so one variable serves as both input and result.
    EXPECT_EQ(260, bal);
    EXPECT_EQ(8, bal_len);
    EXPECT_EQ(1.5, rate);
    EXPECT_EQ(20, small);
    EXPECT_EQ(2, small_len);
    // No such account: every OUT value is NULL.
    id = 9;
    // The first call emptied the set, so the entries are bound afresh, this time three of them.
    bind_all({{PD_IN, ZQC_C_INTEGER, &id, 4, &id_len},
              {PD_OUT, ZQC_C_VARCHAR, name, sizeof name, &name_len},
              {PD_INOUT, ZQC_C_BIGINT, &bal, 8, &bal_len}});
    // The short verb EXEC and a missing semicolon are accepted as well.
    EXPECT_EQ(0, ZQC_Execute_procesure(&conn, "EXEC getacct(?,?,?)", nullptr)) << error_text();
    EXPECT_EQ(0, name_len);
    EXPECT_EQ(0, bal_len);
}

TEST_P(ProcedureServer, DeclaredTypesComeAsText) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "CREATE PROCEDURE dates(i IN INTEGER, d OUT DATE, s OUT DATETIME) SEND DECLARED "
        "AS SELECT opened, seen FROM acct WHERE id = :i"));
    int32_t id = 1;
    int id_len = 4;
    char d[16] = {0}, s[32] = {0};
    int d_len = 0, s_len = 0;
    // Both targets are VARCHAR, so a date must arrive as 10 characters and a date with time as 19,
    // each with a terminator.
    bind_all({{PD_IN, ZQC_C_INTEGER, &id, 4, &id_len},
              {PD_OUT, ZQC_C_VARCHAR, d, sizeof d, &d_len},
              {PD_OUT, ZQC_C_VARCHAR, s, sizeof s, &s_len}});
    EXPECT_EQ(0, ZQC_Execute_procesure(&conn, "execute dates(?,?,?);", nullptr)) << error_text();
    EXPECT_STREQ("2024-01-01", d);
    EXPECT_STREQ("2024-01-01 08:30:00", s);
    EXPECT_EQ(19, s_len);
}

TEST_P(ProcedureServer, FunctionReturnValues) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "CREATE FUNCTION total(lo BIGINT) RETURN BIGINT AS SELECT sum(bal) FROM acct WHERE id >= :lo"));
    // lo is a 64-bit copy of each list element, so its address gives the 8 bytes that BIGINT
    // needs.
    for (int64_t lo : {1, 2, 3}) {
        SCOPED_TRACE(lo);
        int lo_len = 8;
        char ret[64];
        int ret_len = 64;
        // The RETURN entry comes last and has no '?' of its own in the statement.
        bind_all({{PD_IN, ZQC_C_BIGINT, &lo, 8, &lo_len}, {PD_RETURN, ZQC_C_VARCHAR, ret, 64, &ret_len}});
        EXPECT_EQ(0, ZQC_Execute_procesure(&conn, "execute total(?);", nullptr)) << error_text();
        if (lo == 3) {
            EXPECT_EQ(0, ret_len);  // no rows: sum() is NULL
        } else {
            // From id 1 the sum is 100 + 250 = 350, from id 2 it is 250; both have three digits.
            EXPECT_STREQ(lo == 1 ? "350" : "250", ret);
            EXPECT_EQ(3, ret_len);
        }
    }
    // A DATETIME return value travels in milliseconds and comes as text.
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "CREATE FUNCTION seen_at(i INTEGER) RETURN DATETIME AS SELECT seen FROM acct WHERE id = :i"));
    int32_t id = 1;
    int id_len = 4;
    char ret[64];
    int ret_len = 64;
    bind_all({{PD_IN, ZQC_C_INTEGER, &id, 4, &id_len}, {PD_RETURN, ZQC_C_VARCHAR, ret, 64, &ret_len}});
    EXPECT_EQ(0, ZQC_Execute_procesure(&conn, "execute seen_at(?);", nullptr)) << error_text();
    EXPECT_STREQ("2024-01-01 08:30:00", ret);
}

TEST_P(ProcedureServer, RefCursorFetchedByName) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "CREATE PROCEDURE accts(lo IN INTEGER, c OUT REFCURSOR) "
        "AS OPEN c FOR SELECT id, name FROM acct WHERE id >= :lo ORDER BY id"));
    int32_t lo = 1;
    int lo_len = 4;
    char name[65];
    memset(name, 'x', sizeof name);
    int name_len = 0;
    // A cursor comes back as its name in text, and that name is then what the fetch call takes.
    bind_all({{PD_IN, ZQC_C_INTEGER, &lo, 4, &lo_len}, {PD_OUT, ZQC_C_REFCURSOR, name, 64, &name_len}});
    EXPECT_EQ(0, ZQC_Execute_procesure(&conn, "execute accts(?,?);", nullptr)) << error_text();
    // A length of 0 would mean a NULL cursor, with no name to fetch by.
    ASSERT_GT(name_len, 0);
    EXPECT_EQ((size_t)name_len, strlen(name));
    Result* r = nullptr;
    EXPECT_EQ(2, ZQC_FetchServerCursorRowset(&conn, name, &r));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(2, r->row_count);
    EXPECT_EQ(2, r->col_count);
    // The fetched Result belongs to the caller.
    free_Result(r);
}

TEST_P(ProcedureServer, LongResultsKeepTheStreamInStep) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "create table n as with recursive c(x) as (select 1 union all select x+1 from c where x<450) "
        "select cast(x as integer) as v from c"));
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "CREATE PROCEDURE many(lim IN INTEGER, cnt OUT INTEGER) AS SELECT count(*) FROM n "
        "RESULT SELECT v FROM n WHERE v <= :lim ORDER BY v"));
    for (int32_t lim : {200, 401, 450}) {
        SCOPED_TRACE(lim);
        int lim_len = 4;
        int32_t cnt = 0;
        int cnt_len = 0;
        bind_all({{PD_IN, ZQC_C_INTEGER, &lim, 4, &lim_len}, {PD_OUT, ZQC_C_INTEGER, &cnt, 4, &cnt_len}});
        // The size of the last portion of 200: 200 gives 200, 401 gives 1 and 450 gives 50.
        EXPECT_EQ((lim - 1) % 200 + 1, ZQC_Execute_procesure(&conn, "execute many(?,?);", nullptr))
            << error_text();
        // The count covers the whole table whatever lim is, and it must arrive although rows came
        // in the same reply.
        EXPECT_EQ(450, cnt);
        // Changes no data but needs a reply of its own, so it fails if row bytes are still
        // waiting.
        EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "update acct set bal = bal where id = 1"));
    }
    // A routine without parameters that returns rows, called without a set.
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "CREATE PROCEDURE all_n() AS RESULT SELECT v FROM n"));
    EXPECT_EQ(50, ZQC_Execute_procesure(&conn, "execute all_n", nullptr)) << error_text();
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "update acct set bal = bal where id = 1"));
}

TEST_P(ProcedureServer, RefusedCall) {
    EXPECT_EQ(-1, ZQC_Execute_procesure(&conn, "execute nowhere", nullptr));
    // The server's text reaches the connection unchanged.
    EXPECT_EQ("no procedure or function nowhere", error_text());
}

// gtest does not run TEST_P tests until their suite is instantiated.
ZQ_BOTH_WAYS(ProcedureServer);

}  // namespace
