// Whole sessions against the test server, plain and enciphered alike: the
// server deciphers with its own keystream generator, so equal results and
// equal deciphered streams show that both sides follow the same rule.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "exec/server_cursor.h"
#include "records/conn_attrs.h"
#include "records/result.h"
#include "row_value_util.h"
#include "server_session_util.h"
#include "zqc_conn.h"
#include "zqc_exec.h"

namespace {

class Session : public SessionTest {
protected:
    // The login text from the item table: the enciphered form always has
    // char_set and iso_level.
    std::string login_text(const char* version = "301") const {
        return std::string("login database = test user='u' password='p'") +
               (enciphered() ? " char_set = '' iso_level = ''" : "") +
               " lock_timeout = 300 auto_commit = 'on' return_cursor_id  = 'on' version = '" + version + "'";
    }
    // On the wire an enciphered session carries "~ssl~", the RSA packet and
    // then exactly as many bytes as the deciphered stream after the login.
    void expect_wire_sizes(const Transcript& t) const {
        if (!enciphered()) {
            EXPECT_EQ(t.received, t.received_plain);
            EXPECT_EQ(t.sent, t.sent_plain);
            return;
        }
        const size_t packet = 32 * (t.login_text.size() / 30 + 2);
        EXPECT_EQ(t.received.substr(0, 5), "~ssl~");
        EXPECT_EQ(t.received.size(), 5 + packet + t.received_plain.size() - t.login_text.size());
        EXPECT_EQ(t.sent.size(), 64 + t.sent_plain.size());
        EXPECT_EQ(t.received.find("select"), std::string::npos) << "commands travel enciphered";
    }
};

TEST_P(Session, LoginAndLongTrafficBothDirections) {
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(a INTEGER, b VARCHAR(8000))"));
    // 7000 characters: a direct send, and several keystream blocks.
    std::string big(7000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7) % 26);
    const std::string insert = "insert into t values(1, '" + big + "')";
    ASSERT_EQ(1, ZQC_Execute_no_query(&conn, insert.c_str()));
    ASSERT_EQ(1, ZQC_Execute_no_query(&conn, "update t set a = length(b)"));
    ASSERT_NO_FATAL_FAILURE(fill_counting("n", 30000));

    void* out = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    ASSERT_LE(0, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
    ASSERT_EQ(0, ZQC_ReadNext(&out));
    EXPECT_EQ(7000, first_int(out));
    EXPECT_EQ(0, ZQC_FreeRowset(&out));

    // Replies far longer than 3400 bytes, across two batches.
    ASSERT_LE(0, ZQC_ExecwithDataReader(&conn, "select a from n order by a", &out, &ncols, &nrows, &naffected));
    int32_t next = 0;
    int s;
    while ((s = ZQC_ReadNext(&out)) == 0 && first_int(out) == next) ++next;
    EXPECT_EQ(100, s);
    EXPECT_EQ(30000, next);
    EXPECT_EQ(0, ZQC_FreeRowset(&out));
    EXPECT_EQ(0, ZQC_CloseConn(&conn));

    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(t.mode, enciphered() ? "ssl" : "plain");
    EXPECT_EQ(t.login_text, login_text());
    EXPECT_EQ(t.received_plain.substr(0, t.login_text.size()), t.login_text);
    EXPECT_NE(t.received_plain.find(insert), std::string::npos);
    EXPECT_GT(t.sent_plain.size(), 2 * 3400u);
    expect_wire_sizes(t);
}

TEST_P(Session, ReconnectRunsTheWholeLoginAgain) {
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table r(a INTEGER)"));
    ASSERT_EQ(1, ZQC_ReconnectConn(&conn));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into r values(4)"));
    EXPECT_EQ(0, ZQC_CloseConn(&conn));

    Transcript first = server.transcript(0), second = server.transcript(1);
    ASSERT_TRUE(first.ok && second.ok) << second.json;
    EXPECT_EQ(second.mode, enciphered() ? "ssl" : "plain");
    EXPECT_EQ(second.login_text, login_text("201"));
    expect_wire_sizes(first);
    expect_wire_sizes(second);
    if (enciphered()) {
        // A new session key: the second RSA packet differs from the first.
        const size_t packet = 32 * (first.login_text.size() / 30 + 2);
        EXPECT_NE(first.received.substr(5, 32), second.received.substr(5, 32));
        EXPECT_EQ(packet, 32 * (second.login_text.size() / 30 + 2));
    }
    EXPECT_NE(second.received_plain.find("insert into r values(4)"), std::string::npos);
}

ZQ_BOTH_WAYS(Session);

class EncipheredFaults : public ServerTest {};

std::string error_text(const Conn_Attrs* c) { return c->Error_Text ? c->Error_Text : ""; }

const char kLoginFailed[] = "[EC012]Error in build-database-connect LOGIN database Failure";

// An enciphered open that the server turns away: -9 with the login failure
// text, no keystream state left behind, and a clean close.
void expect_refused_open(TestServer& server) {
    Conn_Attrs* h = nullptr;
    EXPECT_EQ(-9, ZQC_OpenConn(server.conn_str("DB=test;USER=u;PWD=p;use_ssl=on").c_str(), &h));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0u, error_text(h).rfind(kLoginFailed, 0)) << error_text(h);
    EXPECT_EQ(nullptr, h->recv_cipher);
    EXPECT_EQ(nullptr, h->send_cipher);
    EXPECT_EQ(0, ZQC_CloseConn(&h));
}

// A server key the client must not use: it goes no further than "~ssl~".
// The test server records a violation should a login packet follow.
TEST_F(EncipheredFaults, BadServerKeysEndTheLoginBeforeThePacket) {
    const char* faults[] = {"e0", "e1", "even", "small"};
    int index = 0;
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(server.ok(std::string(R"({"cmd":"set_rsa","fault":")") + fault + R"(","times":1})"));
        ASSERT_NO_FATAL_FAILURE(expect_refused_open(server));
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        EXPECT_EQ("~ssl~", t.received);
        EXPECT_EQ(64u, t.sent.size());
        EXPECT_EQ("", t.login_text);
    }
    // The faults were one-shot: the real key logs in.
    Conn_Attrs* h = nullptr;
    EXPECT_EQ(2, ZQC_OpenConn(server.conn_str("DB=test;USER=u;PWD=p;use_ssl=on").c_str(), &h));
    EXPECT_EQ(0, ZQC_CloseConn(&h));
}

// A refusal arrives enciphered like any answer; the client reads its text
// through the keystream and frees both states.
TEST_F(EncipheredFaults, RefusedLoginThroughTheKeystream) {
    ASSERT_TRUE(server.set_login_answer("refuse", R"("text":"no entry","times":1)"));
    ASSERT_NO_FATAL_FAILURE(expect_refused_open(server));
    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ("ssl", t.mode);
    EXPECT_EQ(std::string("E\0\0\0\x08no entry", 1 + 4 + 8), t.sent_plain.substr(0, 13));
    EXPECT_EQ(64 + t.sent_plain.size(), t.sent.size());
}

}  // namespace
