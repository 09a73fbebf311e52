// One-value queries: the first value handed out, statuses of the reply
// kinds, the 200-row portions, and the probe and version queries against
// the test server.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/param_set.h"
#include "server_session_util.h"
#include "socket_peer.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_exec_one.h"
#include "zqc_params.h"

namespace {

// The first be32 after the name is the type code that the call reports: 30 here, 5 in ProbeQuery's
// block.
std::string text_block(const std::string& name) {
    return "A" + be32(1) + be32((int32_t)name.size()) + name + be32(30) + be32(64) + be32(0);
}
// The length goes ahead of the raw bytes and no terminator follows; a null has the length -1 and
// no bytes.
std::string text_row(const std::string& v) { return "R" + be32((int32_t)v.size()) + v; }

class OneValuePeer : public SocketPeer {
protected:
    // The bound set hangs off conn, so it is dropped first, before the base class tears down.
    void TearDown() override {
        params_drop_bound(conn);
        SocketPeer::TearDown();
    }
    // The fill of 'x' and the -9 make visible which bytes and whether the type were written. The
    // reply is queued before the call because the test plays both ends in turn.
    int run(const std::string& reply_bytes, const char* sql = "select 1 from dual;") {
        memset(value, 'x', sizeof value);
        type = -9;
        reply(reply_bytes);
        return ZQC_Execute_query_with_one(&conn, sql, value, &type);
    }
    // Bytes left over from the previous reply would be read as the start of this one, so the 7
    // shows that the earlier reply was consumed through its K. The closing sent() drains the
    // command, so the next check sees only its own bytes.
    void expect_in_step() {
        reply("U" + be32(7) + "K");
        EXPECT_EQ(7, ZQC_Execute_no_query(&conn, "update t set a = 1"));
        sent();
    }

    char value[64];
    int type = 0;
};

TEST_F(OneValuePeer, ProbeQuery) {
    std::string block = "A" + be32(1) + be32(1) + "1" + be32(5) + be32(4) + be32(0);
    EXPECT_EQ(0, run(block + int_row(1) + "K"));
    EXPECT_EQ(frame("select 1 from dual;"), sent());
    EXPECT_EQ('1', value[0]);
    EXPECT_EQ('x', value[1]);  // the text is handed out without a terminator
    EXPECT_EQ(5, type);
}

TEST_F(OneValuePeer, EmptyResultAndNull) {
    EXPECT_EQ(0, run(int_block(1) + "K"));
    // Both cases put four zero bytes over the fill, so only the type tells them apart: 0 when
    // there is no row, the column's 5 when the row holds a null.
    EXPECT_EQ(0, type);
    EXPECT_EQ(std::string(4, '\0'), std::string(value, 4));
    EXPECT_EQ(0, run(int_block(1) + "R" + be32(-1) + "K"));
    EXPECT_EQ(5, type);
    EXPECT_EQ(std::string(4, '\0'), std::string(value, 4));
}

TEST_F(OneValuePeer, LongTextComesAsLengthAndCopy) {
    // 70 bytes cannot fit in the 64 of value, so the type comes back as 130 instead of 30 and
    // value holds a 4-byte length followed by a pointer.
    const std::string long_text(70, 'v');
    EXPECT_EQ(0, run(text_block("t.s") + text_row(long_text) + "K"));
    EXPECT_EQ(130, type);
    int32_t len;
    char* copy;
    // memcpy is needed because the pointer starts at offset 4, which need not be aligned for it.
    memcpy(&len, value, 4);
    memcpy(&copy, value + 4, sizeof copy);
    EXPECT_EQ(70, len);
    EXPECT_EQ(long_text, std::string(copy));
    // The copy is heap memory that passes to the caller.
    free(copy);
}

struct Status_Case {
    const char* what;
    std::string reply;
    int want;
};

TEST_F(OneValuePeer, StatusesOfTheReplyKinds) {
    const std::string E = msg_str('E', "bad");
    // The status names the kind of reply, not its count: three updated rows give 2 and one deleted
    // row gives 3. A later record can replace the status, as U then W gives 1, but nothing after
    // an E lifts the -1.
    const std::vector<Status_Case> cases = {
        {"bare K", "K", 0},
        {"update", "U" + be32(3) + "K", 2},
        {"delete", "D" + be32(1) + "K", 3},
        {"insert id", "I" + be32(2) + "77" + "K", 1},
        {"warning", msg_str('W', "w") + "K", 1},
        {"server error", E + "K", -1},
        {"error before the rows stays an error", E + int_block(1) + int_row(4) + "K", -1},
        {"error before a warning stays an error", E + msg_str('M', "m") + "K", -1},
        {"count then more", "U" + be32(3) + msg_str('W', "w") + "K", 1},
        {"out value nobody bound", "P" + be32(0) + be32(5) + be32(4) + be32(1) + "K", -56},
    };
    // Preset so that the "77" of the insert case would show if it were stored.
    strcpy(conn->last_insert_id, "5");
    for (const Status_Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, run(c.reply));
        sent();
        expect_in_step();
    }
    EXPECT_STREQ("5", conn->last_insert_id);  // the id of a one-value reply is not kept
    EXPECT_EQ(-1, run(E + "K"));
    EXPECT_EQ("bad", error_text());
}

TEST_F(OneValuePeer, UnknownKindIsAProtocolFault) {
    // The client cannot know how long an unknown record is, so it cannot find the next one; the
    // connection is marked broken and no further command is tried here.
    EXPECT_EQ(-4, run("Z" + be32(0) + "K"));
    EXPECT_TRUE(conn->stream_broken);
}

TEST_F(OneValuePeer, RowPortions) {
    for (int rows : {200, 201, 450}) {
        SCOPED_TRACE(rows);
        EXPECT_EQ(0, run(int_block(1) + int_rows(1000, rows) + "K"));
        EXPECT_EQ(5, type);
        EXPECT_EQ("1000", std::string(value, 4));
        // 200 rows need no request for more, while 201 and 450 both send exactly one "." after the
        // query.
        EXPECT_EQ(frame("select 1 from dual;") + (rows > 200 ? "." : ""), sent());
        expect_in_step();
    }
}

TEST_F(OneValuePeer, BoundSetIsSentAndConsumed) {
    int32_t v = 6;
    int len = 4;
    void* handle = conn;
    ASSERT_EQ(0, ZQC_BindParamByPos(&handle, 1, PD_IN, ZQC_C_INTEGER, &v, 4, &len));
    EXPECT_EQ(0, run(int_block(1) + int_row(6) + "K", "select ?"));
    // The explicit length 6 keeps the embedded zero bytes; without it the string would end at the
    // first one and be empty. The bytes are a four-byte 1 and a two-byte 5, then the length 4 and
    // the value 6.
    EXPECT_EQ(frame("select ?", 1) + std::string("\0\0\0\x01\0\x05", 6) + be32(4) + be32(6), sent());
    EXPECT_EQ(nullptr, conn->bound_params);
}

// ---- against the test server ------------------------------------------------

class OneValueServer : public OpenSessionTest {};

TEST_P(OneValueServer, ProbeVersionAndLongResults) {
    char value[64];
    int type = 0;
    // The text arrives without a terminator, so EXPECT_STREQ relies on the zeros laid down here,
    // and each later query that reads text clears the buffer again.
    memset(value, 0, sizeof value);
    EXPECT_EQ(0, ZQC_Execute_query_with_one(&conn, "select 1 from dual;", value, &type));
    EXPECT_STREQ("1", value);
    EXPECT_EQ(6, type);  // the server types a bare number as BIGINT

    memset(value, 0, sizeof value);
    EXPECT_EQ(0, ZQC_Execute_query_with_one(&conn, "show version", value, &type));
    EXPECT_STREQ("zqdb test server 1.0", value);
    EXPECT_EQ(30, type);

    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "create table n as with recursive c(x) as (select 1 union all select x+1 from c where x<450) "
        "select cast(x as integer) as v from c"));
    memset(value, 0, sizeof value);
    // Descending order makes 450 the first value, and the 450 rows take the reply past one portion
    // of 200.
    EXPECT_EQ(0, ZQC_Execute_query_with_one(&conn, "select v from n order by v desc", value, &type));
    EXPECT_STREQ("450", value);
    EXPECT_EQ(5, type);
    // This 2 is the update status from the table above, not the count, although two rows happen to
    // match.
    EXPECT_EQ(2, ZQC_Execute_query_with_one(&conn, "update n set v = v where v <= 2", value, &type));
    EXPECT_EQ(-1, ZQC_Execute_query_with_one(&conn, "select * from nowhere", value, &type));
}

ZQ_BOTH_WAYS(OneValueServer);

}  // namespace
