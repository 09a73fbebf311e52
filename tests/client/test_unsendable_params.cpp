// A bound set with a value the parameter block cannot carry is refused by
// every sender before its frame goes out: nothing reaches the server and
// the connection stays usable.
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "socket_peer.h"
#include "zqc_exec.h"
#include "zqc_exec_one.h"
#include "zqc_lob.h"
#include "zqc_params.h"
#include "zqc_prepared.h"

namespace {

const char kTooLong[] = "[EC099]Error a LOB parameter of 2 GiB or more cannot be sent";

class UnsendableParams : public SocketPeer {
protected:
    void SetUp() override {
        SocketPeer::SetUp();
        ASSERT_EQ(0, ZQC_Create_Lob(&lob));
        ZQC_Put_Lob_data(&lob, "abc", 3);
        ZQC_Put_Lob_data(&lob, nullptr, -1);
        ASSERT_EQ(0, ZQC_CreateParams(&set));
    }
    void TearDown() override {
        params_drop_bound(conn);
        params_free_record(static_cast<ZQCSParam*>(set));
        // Only three bytes were ever stored.
        lob->total_length = 3;
        ZQC_Distroy_Lob(&lob);
        SocketPeer::TearDown();
    }

    // Binds one IN LOB whose length the block's int32 field cannot carry.
    void bind_oversized() {
        lob->total_length = (int64_t)1 << 31;
        ASSERT_EQ(0, ZQC_BindParamByPos(&set, 1, 1, 42, &lob, 0, &lob_len));
        void* h = conn;
        ASSERT_EQ(0, ZQC_BindParams2Conn(&h, &set));
    }

    // The connection still works: a plain command goes out and its reply
    // is read.
    void expect_usable() {
        EXPECT_FALSE(conn->stream_broken);
        reply("K");
        EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "delete from t"));
        EXPECT_EQ(frame("delete from t"), sent());
    }

    ZelqaLob_* lob = nullptr;
    void* set = nullptr;
    int32_t lob_len = (int32_t)sizeof(void*);
};

enum Sender {
    NO_QUERY, ONE_VALUE, PROCEDURE, READER_PLAIN, READER_CURSOR, NAMED_CURSOR,
    DEFAULT_STATEMENT, NAMED_STATEMENT, STATEMENT_CURSOR
};

// The sender's call with sql; its status.
int run_sender(Sender which, Conn_Attrs* conn, const std::string& sql) {
    char value[64];
    int type = 0;
    char cursor[64];
    void* h = conn;
    void* out = nullptr;
    Result* res = nullptr;
    int st = 0;
    switch (which) {
    case NO_QUERY: return ZQC_Execute_no_query(&conn, sql.c_str());
    case ONE_VALUE: return ZQC_Execute_query_with_one(&conn, sql.c_str(), value, &type);
    case PROCEDURE: return ZQC_Execute_procesure(&conn, sql.c_str(), nullptr);
    case READER_PLAIN:
        conn->srvcursor_off = 1;
        st = ZQC_ExecwithDataReader(&conn, sql.c_str(), &out, nullptr, nullptr, nullptr);
        conn->srvcursor_off = 0;
        break;
    case READER_CURSOR:
        st = ZQC_ExecwithDataReader(&conn, sql.c_str(), &out, nullptr, nullptr, nullptr);
        break;
    case NAMED_CURSOR:
        st = ZQC_ExecwithServerCursorReader(&conn, sql.c_str(), "C1", &res, nullptr);
        break;
    case DEFAULT_STATEMENT: st = ZQC_Execute(&h, &out); break;
    case NAMED_STATEMENT: st = ZQC_Execute2(&conn, "STC7", nullptr, &res); break;
    case STATEMENT_CURSOR: st = ZQC_Execute2(&conn, "STC7", cursor, &res); break;
    }
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, res);
    return st;
}

class EverySender : public UnsendableParams,
                    public ::testing::WithParamInterface<std::tuple<Sender, bool>> {};

TEST_P(EverySender, RefusesBeforeTheFrame) {
    // A text too long for the send buffer leaves it at once.
    const std::string sql = std::get<1>(GetParam())
                                ? "select '" + std::string(3000, 'x') + "' from t where a = ?"
                                : "select a from t where a = ?";
    conn->has_default_stmt = 1;
    strcpy(conn->default_stmt_name, "STC6");
    bind_oversized();
    EXPECT_EQ(-1, run_sender(std::get<0>(GetParam()), conn, sql));
    EXPECT_EQ("", sent());
    EXPECT_STREQ(kTooLong, conn->Error_Text);
    lob->total_length = 3;
    // Some senders keep the set bound for another try: unbind it here.
    params_drop_bound(conn);
    expect_usable();
}

INSTANTIATE_TEST_SUITE_P(Senders, EverySender,
                         ::testing::Combine(::testing::Values(NO_QUERY, ONE_VALUE, PROCEDURE,
                                                              READER_PLAIN, READER_CURSOR,
                                                              NAMED_CURSOR, DEFAULT_STATEMENT,
                                                              NAMED_STATEMENT, STATEMENT_CURSOR),
                                            ::testing::Bool()));

}  // namespace
