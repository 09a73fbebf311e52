// Fixtures for end-to-end tests that work on one connection to the test
// server, plain or enciphered (see both_ways.h).
//
//   SessionTest      conn, closed in TearDown when still open; error_text()
//   OpenSessionTest  the same, with conn opened in SetUp and session 0
//                    checked to run in the mode under test. A derived SetUp
//                    calls OpenSessionTest::SetUp() and returns when
//                    HasFatalFailure().
#ifndef ZQ_SERVER_SESSION_UTIL_H
#define ZQ_SERVER_SESSION_UTIL_H

#include <string>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "conn_attrs.h"
#include "zqc_conn.h"

class SessionTest : public BothWaysTest {
protected:
    void TearDown() override {
        if (conn) ZQC_CloseConn(&conn);
        BothWaysTest::TearDown();
    }
    std::string error_text() const { return conn->Error_Text ? conn->Error_Text : ""; }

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
