// Parameters against the test server: every client type, NULLs, unbound
// gaps and a LOB of several MiB go with INSERT / UPDATE / DELETE, and what
// the server stored is read back with SELECTs.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conn_attrs.h"
#include "test_server.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_lob.h"
#include "zqc_params.h"
#include "zqc_value.h"

namespace {

class ParamsServer : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_EQ(2, ZQC_OpenConn(server.conn_str().c_str(), &conn));
        h = reinterpret_cast<void**>(&conn);
    }
    void TearDown() override {
        if (conn) ZQC_CloseConn(&conn);
        ServerTest::TearDown();
    }
    std::string error_text() const { return conn->Error_Text ? conn->Error_Text : ""; }

    void bind(int pos, int c_type, const void* value, int len) {
        lens.push_back(len);
        int* l = new int(len);
        owned.push_back(l);
        ASSERT_EQ(0, ZQC_BindParamByPos(h, pos, 1, c_type, const_cast<void*>(value), len, l)) << pos;
    }
    // The texts of the first row of a query (every column asked as text).
    std::vector<std::string> first_row(const char* sql) {
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        std::vector<std::string> row;
        int st = ZQC_ExecwithDataReader(&conn, sql, &out, &ncols, &nrows, &naffected);
        EXPECT_GE(st, 0) << error_text();
        if (out == nullptr) return row;
        if (ZQC_ReadNext(&out) == 0) {
            for (int c = 1; c <= ncols; ++c) {
                std::vector<char> buf(1 << 16);
                int len = 0;
                int s = ZQC_GetData(&out, c, 2, buf.data(), (int)buf.size(), &len);
                row.push_back(s == -11 ? std::string("<null>") : std::string(buf.data(), (size_t)len));
            }
        }
        ZQC_FreeRowset(&out);
        return row;
    }
    ~ParamsServer() override {
        for (int* p : owned) delete p;
    }

    Conn_Attrs* conn = nullptr;
    void** h = nullptr;
    std::vector<int> lens;
    std::vector<int*> owned;
};

TEST_F(ParamsServer, EveryClientTypeIsStoredAsSent) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "create table p(k INTEGER, bo, ti, sm, it, bi, fl, db, bin, dt, vc, dte, nul, gap, clob)"));
    const char yes = 'T';
    const char tiny = -5;
    const int16_t sm = -300;
    const int32_t it = 123456;
    const int64_t bi = 1234567890123456789LL;
    const float fl = 1.5f;
    const double db = -2.25;
    const char bin[3] = {0, 1, (char)0xFF};
    const int64_t ms = 1234567890123LL;
    const char vc[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};   // padded as the module pads texts
    const char* dte = "2024-02-29";
    const char* clob = "inline clob text";
    int32_t k = 1;
    bind(1, 5, &k, 4);
    bind(2, 1, &yes, 1);
    bind(3, 3, &tiny, 1);
    bind(4, 4, &sm, 2);
    bind(5, 5, &it, 4);
    bind(6, 6, &bi, 8);
    bind(7, 7, &fl, 4);
    bind(8, 8, &db, 8);
    bind(9, 15, bin, 3);
    bind(10, 23, &ms, 8);
    bind(11, 2, vc, 8);
    bind(12, 10, dte, 10);
    bind(13, 0, nullptr, 0);
    // position 14 is never bound: it goes as NULL
    bind(15, 41, clob, (int)strlen(clob));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into p values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
        << error_text();
    EXPECT_EQ(nullptr, conn->bound_params);

    const std::vector<std::string> want = {
        "1", "1", "-5", "-300", "123456", "1234567890123456789", "1.5", "-2.25", "X'0001FF'",
        "'2009-02-13 23:31:30.123000'", "'abc'", "'2024-02-29'", "NULL", "NULL", "'inline clob text'"};
    const std::vector<std::string> got = first_row(
        "select quote(k),quote(bo),quote(ti),quote(sm),quote(it),quote(bi),quote(fl),quote(db),"
        "quote(bin),quote(dt),quote(vc),quote(dte),quote(nul),quote(gap),quote(clob) from p");
    EXPECT_EQ(want, got);
}

TEST_F(ParamsServer, UpdateAndDeleteWithNamedAndPositionalParameters) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table u(a INTEGER, b VARCHAR(10))"));
    ASSERT_EQ(3, ZQC_Execute_no_query(&conn, "insert into u values(1,'x'),(2,'y'),(3,'z')"));
    int32_t lim = 2;
    int l4 = 4, l3 = 3;
    ASSERT_EQ(0, ZQC_BindParamByName(h, "nb", 1, 2, (void*)"new", 3, nullptr, &l3));
    ASSERT_EQ(0, ZQC_BindParamByName(h, "LIM", 1, 5, &lim, 4, nullptr, &l4));
    EXPECT_EQ(2, ZQC_Execute_no_query(&conn, "update u set b=:nb where a<=:LIM")) << error_text();
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 5, &lim, 4, &l4));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "delete from u where a=?")) << error_text();
    EXPECT_EQ((std::vector<std::string>{"2", "1"}),
              first_row("select count(*), sum(b='new') from u"));
}

TEST_F(ParamsServer, LobOfSeveralMegabytesRoundTrips) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table l(b BLOB)"));
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    std::string content(5 * 1048576 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = (char)((i * 2654435761u) >> 13);
    for (size_t off = 0; off < content.size(); off += 700001)
        ZQC_Put_Lob_data(&lob, content.data() + off, (int)std::min<size_t>(700001, content.size() - off));
    ZQC_Put_Lob_data(&lob, nullptr, -1);
    int lp = (int)sizeof(void*);
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 42, &lob, 0, &lp));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into l values(?)")) << error_text();
    // The same buffer as a parameter finds the stored value.
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 42, &lob, 0, &lp));
    int32_t at = 1048570;
    int l4 = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 2, 1, 5, &at, 4, &l4));
    static const char hex[] = "0123456789ABCDEF";
    std::string piece;
    for (size_t i = 1048569; i < 1048569 + 12; ++i) {
        piece += hex[(unsigned char)content[i] >> 4];
        piece += hex[(unsigned char)content[i] & 15];
    }
    EXPECT_EQ((std::vector<std::string>{"1", std::to_string(content.size()), piece}),
              first_row("select count(*), max(length(b)), max(hex(substr(b, ?2, 12))) from l where b = ?1"));
    ZQC_Distroy_Lob(&lob);
}

}  // namespace
