// Result-set readers on real replies of the test server.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wire_type.h"
#include "frames/command_frame.h"
#include "records/conn_lock.h"
#include "records/result.h"
#include "replies/result_reply.h"
#include "server_session_util.h"
#include "zqc.h"

namespace {

// Runs SQL through the client library against a live test server and checks what the reply readers
// leave behind: the Result, its rows and field descriptions, the status, the error text and the
// state of the connection. A statement goes out with sendCommand0 and its reply is read on the
// same connection under the same lock; the tests then walk the rows through nthR or record_next,
// read columns with getData, and give the chain back with free_result_chain. Comments of the form
// TS:... inside the SQL steer how the server shapes its reply.
class ResultSetServer : public OpenSessionTest {
protected:
    // One statement through the statement reply reader.
    int run(const std::string& sql, Result** out) {
        // Held over both the send and the read, so that no other holder of the lock can put a
        // command between a statement and its reply.
        Conn_Lock_Guard lock(conn);
        *out = nullptr;
        // out is cleared before this point, so after a failure a non-null pointer can only have
        // come from the reader.
        sendCommand0(conn, sql.c_str());
        return recv_Query_Rs(conn, out);
    }
    // The ASSERT leaves only this helper; a calling test runs on after a failed statement, with
    // the failure already recorded.
    void exec(const std::string& sql) {
        Result* r = nullptr;
        ASSERT_GE(run(sql, &r), 0) << sql << ": " << (conn->Error_Text ? conn->Error_Text : "");
        free_result_chain(r);
    }
};

// One column of the table under test: how it is declared, which wire code must come back for it,
// and which bytes must be stored.
struct Column_Case {
    std::string decl;     // declared type
    int wire;
    std::string literal;  // SQL literal of the stored value
    std::string value;    // what the row holds: host-order bytes of a fixed
                          // value, or the bytes of an out-of-line one
};

// Copies the object as it lies in memory, so the expected bytes follow the byte order of the
// machine running the test, as the row slots do.
template <typename T>
std::string host(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Takes ints so that values above 127 need no cast at the call. The list 0, 0, 3, 0xE8, 0, 0 is
// 1000 in four bytes, high byte first, then two zero bytes.
std::string be_bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back((char)x);
    return s;
}

// The position of a case is its column number. EveryWireTypeDecodes checks the modifiers of
// columns 5 (NUMERIC) and 15 (VARCHAR) by index, so new cases belong after those. Of the less
// obvious values, '1-2' gives 14 as 1 * 12 + 2, and '1 00:00:01.5' gives 86401.5 seconds in
// millionths.
std::vector<Column_Case> every_wire_type() {
    std::vector<Column_Case> c = {
        {"BOOLEAN", 2, "'T'", "T"},
        {"TINYINT", 3, "-5", host<int8_t>(-5)},
        {"SMALLINT", 4, "-1234", host<int16_t>(-1234)},
        {"INTEGER", 5, "123456789", host<int32_t>(123456789)},
        {"BIGINT", 6, "-9000000000000", host<int64_t>(-9000000000000LL)},
        {"NUMERIC(10,2)", 7, "123.456", "123.46"},
        {"FLOAT", 8, "1.5", host<float>(1.5f)},
        {"DOUBLE", 9, "-2.25", host<double>(-2.25)},
        // 2000-02-29 is day 11016; 12:34:56.789 is 45296789 ms;
        // 2009-02-13 23:31:30.123 is 1234567890123 ms.
        {"DATE", 10, "'2000-02-29'", host<int32_t>(11016)},
        {"TIME", 11, "'12:34:56.789'", host<int32_t>(45296789)},
        {"TIMETZ", 12, "1000", be_bytes({0, 0, 3, 0xE8, 0, 0})},
        {"DATETIME", 13, "'2009-02-13 23:31:30.123'", host<int64_t>(1234567890123LL)},
        {"TIMESTAMPTZ", 14, "5", be_bytes({0, 0, 0, 0, 0, 0, 0, 5, 0, 0})},
        {"WIRE16", 16, "'1-2'", host<int32_t>(14)},
        {"WIRE24", 24, "'1 00:00:01.5'", host<int64_t>(86401500000LL)},
        {"VARCHAR(20)", 30, "'hello'", "hello"},
        {"CLOB", 32, "'long text'", "long text"},
        {"BINARY(4)", 33, "X'01020304'", be_bytes({1, 2, 3, 4})},
        {"BLOB", 34, "X'00FF00'", be_bytes({0, 0xFF, 0})},
    };
    // Every other code, declared by number.
    std::vector<int> rest = {0, 1, 15, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29, 31};
    for (int w = 35; w <= 64; ++w) rest.push_back(w);
    for (int w : {65, 1008, 10001, 20005}) rest.push_back(w);
    for (int w : rest) {
        std::string decl = "WIRE" + std::to_string(w);
        // Codes 15 to 23 hold four-byte integers and 24 to 27 eight-byte ones; code 25 expects
        // 1025 in eight bytes. The remaining codes carry text such as v35. With the code inside
        // the value, two swapped columns show up.
        if (w >= 15 && w <= 27) {
            std::string v = std::to_string(1000 + w);
            c.push_back({decl, w, v, w >= 24 ? host<int64_t>(1000 + w) : host<int32_t>(1000 + w)});
        } else {
            std::string v = "v" + std::to_string(w);
            c.push_back({decl, w, "'" + v + "'", v});
        }
    }
    return c;
}

TEST_P(ResultSetServer, EveryWireTypeDecodes) {
    std::vector<Column_Case> cols = every_wire_type();
    std::string create = "CREATE TABLE t (";
    std::string insert = "INSERT INTO t VALUES (";
    std::string nulls = "INSERT INTO t VALUES (";
    for (size_t i = 0; i < cols.size(); ++i) {
        const char* sep = i ? ", " : "";
        create += std::string(sep) + "c" + std::to_string(i) + " " + cols[i].decl;
        insert += std::string(sep) + cols[i].literal;
        nulls += std::string(sep) + "NULL";
    }
    exec(create + ")");
    exec(insert + ")");
    exec(nulls + ")");

    Result* r = nullptr;
    // The status equals the row count for this short reply. The SELECT has no ORDER BY, so the
    // checks below count on the value row coming before the NULL row.
    ASSERT_EQ(run("SELECT * FROM t", &r), 2) << (conn->Error_Text ? conn->Error_Text : "");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->col_count, (int)cols.size());
    ASSERT_EQ(r->row_count, 2);
    RhRow* row = *nthR(r, 0);
    RhRow* nrow = *nthR(r, 1);
    for (size_t i = 0; i < cols.size(); ++i) {
        SCOPED_TRACE(cols[i].decl);
        FieldInfo& f = r->fields[i];
        EXPECT_EQ(f.wire_type, cols[i].wire);
        EXPECT_STREQ(f.table_name, "t");
        EXPECT_EQ(std::string(f.column_name), "c" + std::to_string(i));
        EXPECT_EQ(f.c_type, getSQLCType(cols[i].wire));
        // A length that getData failed to set would stay -1 and could not match the expected
        // value.
        int len = -1;
        char* v = getData(row, r->fields, (int)i, &len);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v, (size_t)len), cols[i].value);
        EXPECT_TRUE(isNull(nrow, (int)i));
    }
    // Precision sits in the upper 16 bits and scale in the lower: 10 * 65536 + 2 = 655362.
    // VARCHAR(20) has its plain length there.
    EXPECT_EQ(r->fields[5].modifier, (10 << 16) | 2);
    EXPECT_EQ(r->fields[15].modifier, 20);
    free_result_chain(r);
}

TEST_P(ResultSetServer, LongResultAcrossSegments) {
    Result* r = nullptr;
    // For a reply this long the status is 5000 although 45000 rows are stored, so row_count is the
    // figure to use for the total.
    ASSERT_EQ(run("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 44999) "
                  "SELECT x FROM c",
                  &r),
              5000);
    ASSERT_EQ(r->row_count, 45000);
    for (int64_t k = 0; k < 45000; ++k) {
        // The cursor starts before the first row, so one step comes before each read. A step
        // returns 0 on a row and 100 once the rows are used up.
        ASSERT_EQ(record_next(r), 0);
        int len = 0;
        int64_t v;
        // Copied with memcpy because a slot need not be aligned for its type.
        memcpy(&v, getData(r->cur_row, r->fields, 0, &len), 8);
        ASSERT_EQ(v, k);
    }
    EXPECT_EQ(record_next(r), 100);
    free_result_chain(r);
}

TEST_P(ResultSetServer, RowIdsFixedLengthsAndTextsInRows) {
    exec("CREATE TABLE k (a INTEGER, b BIGINT, s VARCHAR(10))");
    exec("INSERT INTO k VALUES (1, 10, 'x'), (2, 20, 'yy'), (3, 30, 'zzz')");
    Result* r = nullptr;
    // The W item inside the rows ends up as the Error_Text of the Result and leaves the status at
    // the row count, unlike the E item further down.
    ASSERT_EQ(run("SELECT a, b, s FROM k ORDER BY a /*TS:rowids=30,fixed_len=1,inrow=W:1:note*/", &r),
              3);
    ASSERT_EQ(r->row_count, 3);
    EXPECT_STREQ(r->Error_Text, "note");
    for (int k = 0; k < 3; ++k) {
        RhRow* row = *nthR(r, k);
        int32_t a;
        int64_t b;
        memcpy(&a, getData(row, r->fields, 0, nullptr), 4);
        memcpy(&b, getData(row, r->fields, 1, nullptr), 8);
        EXPECT_EQ(a, k + 1);
        EXPECT_EQ(b, 10 * (k + 1));
        int len = 0;
        char* s = getData(row, r->fields, 2, &len);
        EXPECT_EQ(std::string(s, len), std::string(k + 1, "xyz"[k]));
        // The header keeps the first 20 of the 30 id characters (the
        // server pads the row number with zeros on the left).
        EXPECT_EQ(std::string(reinterpret_cast<char*>(row->header) + 4, 20), std::string(20, '0'));
    }
    free_result_chain(r);

    // An error inside the rows fails the statement and keeps the rows read.
    ASSERT_EQ(run("SELECT a FROM k ORDER BY a /*TS:inrow=E:2:row source failed*/", &r), -1);
    // Even with status -1 the caller owns a Result here and has to free it.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->row_count, 3);
    EXPECT_STREQ(conn->Error_Text, "row source failed");
    free_result_chain(r);

    // The connection is still in step.
    ASSERT_EQ(run("SELECT count(*) FROM k", &r), 1);
    free_result_chain(r);
}

TEST_P(ResultSetServer, BrokenRepliesRefuseTheConnection) {
    const char* faults[] = {"close=row", "close=string", "close=desc", "wide=4001",
                            "bad=ncols:-1", "bad=namelen:-1", "bad=vallen:2147483647",
                            "bad=rowidlen:-1"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // Each turn ends by closing the connection, and this test counts on ZQC_CloseConn having
        // cleared conn.
        if (!conn) {
            ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
        }
        // A marker that is not dereferenced, only compared, to show that the reader leaves the
        // variable alone on a broken reply. run() would overwrite it with null, so the send and
        // read are done by hand.
        Result* r = reinterpret_cast<Result*>(0x1);
        {
            // The inner block gives the lock back before ZQC_CloseConn ends the connection it
            // belongs to.
            Conn_Lock_Guard lock(conn);
            std::string sql = std::string("SELECT 1, 'abc' /*TS:") + fault + "*/";
            // A bad row id length can only appear in a reply that carries row ids, so this fault
            // asks for them too.
            if (strstr(fault, "rowidlen")) {
                sql = std::string("SELECT 1, 'abc' /*TS:rowids,") + fault + "*/";
            }
            sendCommand0(conn, sql.c_str());
            EXPECT_LT(recv_Query_Rs(conn, &r), 0);
        }
        EXPECT_EQ(r, reinterpret_cast<Result*>(0x1));
        EXPECT_EQ(conn->stream_broken, 1);
        ZQC_CloseConn(&conn);
    }
}

TEST_P(ResultSetServer, FetchReplyWithTwoLayoutsKeepsTheFirst) {
    exec("CREATE TABLE f (a INTEGER)");
    exec("INSERT INTO f VALUES (7), (8)");
    Result* r = nullptr;
    int st;
    {
        Conn_Lock_Guard lock(conn);
        sendCommand0(conn, "SELECT a FROM f ORDER BY a /*TS:two_blocks,extra=U:3*/");
        st = recv_Query_Cursor(conn, &r);
    }
    EXPECT_EQ(st, -1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->col_count, 1);
    EXPECT_EQ(r->row_count, 2);
    EXPECT_EQ(r->next_result, nullptr);
    free_result_chain(r);
    // Unlike the broken replies above, this one is refused without losing step: the next statement
    // on the same connection must work.
    EXPECT_EQ(conn->stream_broken, 0);
    ASSERT_EQ(run("SELECT a FROM f", &r), 2);
    free_result_chain(r);
}

ZQ_BOTH_WAYS(ResultSetServer);

}  // namespace
