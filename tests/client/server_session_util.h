// Fixtures for end-to-end tests that work on one connection to the test
// server, plain or enciphered (see both_ways.h).
//
//   SessionTest      conn, closed in TearDown when still open; error_text();
//                    first_row(sql, area): the first row's texts;
//                    fill_counting(table, rows): table(a INTEGER) holding
//                    0 .. rows-1
//   OpenSessionTest  the same, with conn opened in SetUp and session 0
//                    checked to run in the mode under test. A derived SetUp
//                    calls OpenSessionTest::SetUp() and returns when
//                    HasFatalFailure().
#ifndef ZQ_SERVER_SESSION_UTIL_H
#define ZQ_SERVER_SESSION_UTIL_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "records/conn_attrs.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_value.h"

class SessionTest : public BothWaysTest {
protected:
    void TearDown() override {
        if (conn) ZQC_CloseConn(&conn);
        BothWaysTest::TearDown();
    }
    std::string error_text() const { return conn->Error_Text ? conn->Error_Text : ""; }

    // The first row of a query, every column asked as text into an area of
    // area bytes ("<null>" for NULL); empty when no row came.
    std::vector<std::string> first_row(const char* sql, size_t area = 1 << 16) {
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        std::vector<std::string> row;
        EXPECT_LE(0, ZQC_ExecwithDataReader(&conn, sql, &out, &ncols, &nrows, &naffected)) << error_text();
        if (out == nullptr) return row;
        if (ZQC_ReadNext(&out) == 0) {
            for (int c = 1; c <= ncols; ++c) {
                std::vector<char> buf(area);
                int len = 0;
                int s = ZQC_GetData(&out, c, 2, buf.data(), (int)buf.size(), &len);
                row.push_back(s == -11 ? std::string("<null>") : std::string(buf.data(), (size_t)len));
            }
        }
        ZQC_FreeRowset(&out);
        return row;
    }

    // Callers wrap it in ASSERT_NO_FATAL_FAILURE to stop where it failed.
    void fill_counting(const std::string& table, int rows) {
        const std::string create = "create table " + table + "(a INTEGER)";
        const std::string insert = "insert into " + table + "(a) with recursive c(x) as (select 0 union all "
                                   "select x+1 from c where x<" + std::to_string(rows - 1) + ") select x from c";
        ASSERT_EQ(0, ZQC_Execute_no_query(&conn, create.c_str()));
        ASSERT_EQ(rows, ZQC_Execute_no_query(&conn, insert.c_str()));
    }

    Conn_Attrs* conn = nullptr;
};

class OpenSessionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
        ASSERT_EQ(enciphered() ? "ssl" : "plain", server.transcript(0, 0).mode);
    }
};

#endif
