// Open, login, reconnect and close against the test server.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "records/conn_attrs.h"
#include "zqc_conn.h"

namespace {

// Error texts that may go on with the server's reason are matched by prefix. kReconnectFailed is
// compared whole, because a connect that fails has no server text to add.
const char kLoginFailed[] = "[EC012]Error in build-database-connect LOGIN database Failure";
const char kReconnectFailed[] = "[EC0197]Error when RECONNECT Sock Failure";
const char kReloginFailed[] = "[EC0198]Error when LOGIN database Failure";

// Error_Text may be null before a failure, and building a std::string from null is undefined, so
// null reads as empty text.
std::string error_text(const Conn_Attrs* c) { return c->Error_Text ? c->Error_Text : ""; }

// compare clamps its count to the length of s, so a text shorter than the prefix gives false and
// does not throw.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Shifts put the highest byte first whatever the host's byte order: be32(16) is 00 00 00 10. The
// frames below carry their counts in this form.
std::string be32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
}

// Each test runs as a plain and as an enciphered session, with enciphered() choosing what to
// expect. The tests close the handle before they read a transcript, and index transcripts by
// session in the order the connections were made.
class LoginTest : public BothWaysTest {
protected:
    // The login text of the defaults; the enciphered form always carries
    // char_set and iso_level.
    std::string default_login_text(const std::string& version) const {
        // The version is the one the client claims in its login, not the one the server answers
        // with: "301" on a first open, the last known one on a reconnect. The two blanks after
        // return_cursor_id belong to the expected bytes.
        return std::string("login database = test user='u' password='p'") +
               (enciphered() ? " char_set = '' iso_level = ''" : "") +
               " lock_timeout = 300 auto_commit = 'on' return_cursor_id  = 'on' version = '" + version + "'";
    }
};

// One open: the items go into the connection string, and status is 2 for an accepted login or -9
// for a refused one. Both texts are literals, so a mistake in the client's own text building
// cannot slip into the expectation.
struct LoginTextCase {
    const char* items;
    const char* password;  // u's password on the server
    int status;
    const char* text;             // plain login
    const char* enciphered_text;  // enciphered login
};

// Expected texts written out from the item table of the login text.
const LoginTextCase kLoginTexts[] = {
    {"DB=test;USER=u;PWD=p", "p", 2,
     "login database = test user='u' password='p' lock_timeout = 300 auto_commit = 'on' "
     "return_cursor_id  = 'on' version = '301'",
     "login database = test user='u' password='p' char_set = '' iso_level = '' lock_timeout = 300 "
     "auto_commit = 'on' return_cursor_id  = 'on' version = '301'"},
    {"DB=test;USER=u;PWD=p;CHAR_SET=utf8;ISO_LEVEL=rc;CURRENT_SCHEMA=s1;COMPATIBLE_MODE=m;"
     "KEYWORD_FILTER=kf;LOCK_TIMEOUT=-5;AUTO_COMMIT=off;RETURN_CURSOR_ID=off;LOB_RET=off",
     "p", 2,
     "login database = test user='u' password='p' char_set = 'utf8' iso_level = 'rc' "
     "current_schema = 's1' compatible_mode = 'm' keyword_filter='kf' lock_timeout = -5 "
     "auto_commit = 'off' lob_ret  =descriptor version = '301'",
     // A lock time-out below 0 is left out; lob_ret has no blanks.
     "login database = test user='u' password='p' char_set = 'utf8' iso_level = 'rc' "
     "current_schema = 's1' compatible_mode = 'm' keyword_filter='kf' "
     "auto_commit = 'off' lob_ret=descriptor version = '301'"},
    // 0 leaves auto commit on; a lock time-out of 0 is not sent.
    {"database=test;uid=u;password=p;LOCK_TIMEOUT=0;AUTO_COMMIT=0;RETURN_CURSOR_ID=on", "p", 2,
     "login database = test user='u' password='p' auto_commit = 'on' "
     "return_cursor_id  = 'on' version = '301'",
     "login database = test user='u' password='p' char_set = '' iso_level = '' auto_commit = 'on' "
     "return_cursor_id  = 'on' version = '301'"},
    {"DB=test;USER=u;PWD=a b=c;autocommit=false", "a b=c", 2,
     "login database = test user='u' password='a b=c' lock_timeout = 300 auto_commit = 'off' "
     "return_cursor_id  = 'on' version = '301'",
     "login database = test user='u' password='a b=c' char_set = '' iso_level = '' lock_timeout = 300 "
     "auto_commit = 'off' return_cursor_id  = 'on' version = '301'"},
    // An empty database gives two blanks; the server refuses the name.
    {"USER=u;PWD=p", "p", -9,
     "login database =  user='u' password='p' lock_timeout = 300 auto_commit = 'on' "
     "return_cursor_id  = 'on' version = '301'",
     "login database =  user='u' password='p' char_set = '' iso_level = '' lock_timeout = 300 "
     "auto_commit = 'on' return_cursor_id  = 'on' version = '301'"},
};

// Compares the login text with the literals for accepted and refused logins alike, since the text
// has gone out before the server refuses it.
TEST_P(LoginTest, LoginTextByteForByte) {
    int index = 0;
    for (const auto& c : kLoginTexts) {
        SCOPED_TRACE(c.items);
        // The server's password for u is set anew before each open, because one row uses "a b=c"
        // and the others "p". With a stale password the login would fail for the wrong reason.
        ASSERT_TRUE(server.ok(std::string(R"({"cmd":"set_users","users":{"u":)") +
                              json_quote(c.password) + "}}"));
        Conn_Attrs* h = nullptr;
        int rc = ZQC_OpenConn(conn_str(c.items).c_str(), &h);
        EXPECT_EQ(rc, c.status);
        // A failed open still hands back a record, which carries the error text and has to be
        // closed like a good one.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ZQC_CloseConn(&h), 0);
        // The index moves once per row, the refused row included, since that open also made a
        // session. An open that never connected would put the later rows out of step.
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        const std::string text = enciphered() ? c.enciphered_text : c.text;
        EXPECT_EQ(t.mode, enciphered() ? "ssl" : "plain");
        EXPECT_EQ(t.login_text, text);
        // The whole stream equals the login text, which also proves that the close sent nothing
        // after it when no default statement exists.
        EXPECT_EQ(t.received_plain, text);
        EXPECT_EQ(t.end, "reset");
    }
}

// One scripted server answer and what the open must make of it. An empty reason sets no condition,
// because find("") succeeds at position 0.
struct AnswerCase {
    const char* spec;      // set_login_answer fields
    int status;
    const char* version;   // after the open
    const char* reason;    // server text the error must carry, or ""
};

// An accepting K moves the record to version 201, while an accepting N leaves it at 301. After a
// refusal or a lost connection the record also still says 301, the version it logged in with.
const AnswerCase kAnswers[] = {
    {R"("mode":"K")", 2, "201", ""},
    {R"("mode":"NK")", 2, "301", ""},
    {R"("mode":"NK","four":"4b4b4b4b")", 2, "301", ""},
    {R"("mode":"raw","hex":"4e454545454b")", 2, "301", ""},
    {R"("mode":"refuse","byte":"E","text":"no such user here")", -9, "301", "no such user here"},
    {R"("mode":"refuse","byte":"F","text":"go away")", -9, "301", "go away"},
    {R"("mode":"NX","byte":"X","text":"not today")", -9, "301", "not today"},
    {R"("mode":"close")", -9, "301", ""},
    {R"("mode":"NK","close_after":3)", -9, "301", ""},
};

// Runs the answers one after another against the same server, with a new handle for each, so the
// state left by one answer cannot reach the next row.
TEST_P(LoginTest, EachLoginAnswer) {
    int index = 0;
    // The enciphered login reads the same answers through its keystream.
    for (const auto& c : kAnswers) {
        SCOPED_TRACE(c.spec);
        std::string spec = c.spec;
        ASSERT_TRUE(server.ok(R"({"cmd":"set_login_answer","times":1,)" + spec + "}"));
        Conn_Attrs* h = nullptr;
        int rc = ZQC_OpenConn(conn_str().c_str(), &h);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(rc, c.status);
        EXPECT_STREQ(login_version_text(h->login_version), c.version);
        // A failed login must leave no socket and no cipher state behind, in the plain form too,
        // so that the later close has just the record to release.
        if (c.status < 0) {
            std::string e = error_text(h);
            EXPECT_TRUE(starts_with(e, kLoginFailed)) << e;
            EXPECT_NE(e.find(c.reason), std::string::npos) << e;
            EXPECT_EQ(h->sock_fd, -1);
            EXPECT_EQ(h->recv_cipher, nullptr);
            EXPECT_EQ(h->send_cipher, nullptr);
        }
        EXPECT_EQ(ZQC_CloseConn(&h), 0);
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        EXPECT_EQ(t.mode, enciphered() ? "ssl" : "plain");
        // The transcript holds the accepting letter alone: status 2 with version 201 gives "K",
        // status 2 with 301 gives "N", and -9 gives an empty answer.
        std::string answer = c.status != 2 ? "" : strcmp(c.version, "201") == 0 ? "K" : "N";
        EXPECT_EQ(t.answer, answer);
        // In the rows naming "close", which includes "close_after", the server ends the session
        // itself, so the client's reset is not expected there.
        if (spec.find("close") == std::string::npos) {
            EXPECT_EQ(t.end, "reset");
        }
    }
}

// A quote is refused in the values shown, and a blank or tab in the database name, which stands
// unquoted in the login text. A blank inside the quoted password is fine, as the "a b=c" row of
// kLoginTexts shows.
TEST_P(LoginTest, RefusedValuesSendNothing) {
    const char* cases[] = {
        "DB=test;USER=o'x;PWD=p",
        "DB=test;USER=u;PWD=p'q",
        "DB=te st;USER=u;PWD=p",
        "DB=test;USER=u;PWD=p;CHAR_SET=a'b",
        "DB=test;USER=u;PWD=p;KEYWORD_FILTER=k'",
        "DB=te\tst;USER=u;PWD=p",
    };
    int index = 0;
    for (const char* items : cases) {
        SCOPED_TRACE(items);
        Conn_Attrs* h = nullptr;
        EXPECT_EQ(ZQC_OpenConn(conn_str(items).c_str(), &h), -9);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(starts_with(error_text(h), kLoginFailed)) << error_text(h);
        EXPECT_EQ(h->sock_fd, -1);
        EXPECT_EQ(ZQC_CloseConn(&h), 0);
        // A transcript exists for each refused open, so the client has connected before it checks
        // the values. The check must still come before the first byte is sent.
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        // Not even the enciphered login's "~ssl~".
        EXPECT_EQ(t.received, "");
        EXPECT_EQ(t.end, "reset");
    }
}

// The first close sets the caller's handle to null, and the second must report -1 for that null
// handle instead of touching a released record.
TEST_P(LoginTest, CloseTwice) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(ZQC_OpenConn(conn_str().c_str(), &h), 2);
    EXPECT_EQ(ZQC_CloseConn(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ZQC_CloseConn(&h), -1);
    // The close is an abortive one and says nothing first.
    Transcript t = server.transcript(0);
    EXPECT_EQ(t.end, "reset");
    EXPECT_EQ(t.sent_plain, "K");
    EXPECT_EQ(t.received_plain, t.login_text);
}

// A first open claims 301 because no answer is known yet; each reconnect claims what the last
// answer set. With K the three logins say 301, 201, 201, with NK 301 three times.
TEST_P(LoginTest, ReconnectCarriesTheLastAnswersVersion) {
    const char* modes[] = {"K", "NK"};
    int index = 0;
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        // Set without a "times" limit, so the answer holds for the open and both reconnects of
        // this round.
        ASSERT_TRUE(server.set_login_answer(mode));
        Conn_Attrs* h = nullptr;
        ASSERT_EQ(ZQC_OpenConn(conn_str().c_str(), &h), 2);
        EXPECT_EQ(ZQC_ReconnectConn(&h), 1);
        EXPECT_EQ(ZQC_ReconnectConn(&h), 1);
        EXPECT_EQ(ZQC_CloseConn(&h), 0);
        std::string later = std::string(mode) == "K" ? "201" : "301";
        // Three sessions per mode, so index runs from 0 to 2 for K and from 3 to 5 for NK.
        const std::string versions[] = {"301", later, later};
        for (const auto& v : versions) {
            Transcript t = server.transcript(index++);
            ASSERT_TRUE(t.ok) << t.json;
            EXPECT_EQ(t.mode, enciphered() ? "ssl" : "plain");
            EXPECT_EQ(t.received_plain, default_login_text(v));
            // The old socket goes with a reset before the new connect.
            EXPECT_EQ(t.end, "reset");
        }
    }
}

// Takes one record through a refused login, a failed connect and a good reconnect. The statuses
// tell them apart: -9 when the server refuses, -8 when no connection is made, 1 on success.
TEST_P(LoginTest, ReconnectFailures) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(ZQC_OpenConn(conn_str().c_str(), &h), 2);

    // "times":1 uses up the refusal on this one reconnect, so the last reconnect below meets the
    // server's normal answer again.
    ASSERT_TRUE(server.set_login_answer("refuse", R"("text":"later","times":1)"));
    EXPECT_EQ(ZQC_ReconnectConn(&h), -9);
    EXPECT_TRUE(starts_with(error_text(h), kReloginFailed)) << error_text(h);
    EXPECT_EQ(h->sock_fd, -1);

    // With no listener the connect itself fails, so this attempt leaves no session behind and must
    // not be counted below.
    ASSERT_TRUE(server.ok(R"({"cmd":"stop_listener","address":"127.0.0.1"})"));
    EXPECT_EQ(ZQC_ReconnectConn(&h), -8);
    EXPECT_EQ(error_text(h), kReconnectFailed);
    EXPECT_EQ(h->sock_fd, -1);

    // The record is still good for a reconnect once the server is back.
    ASSERT_TRUE(server.ok(R"({"cmd":"start_listener","address":"127.0.0.1"})"));
    EXPECT_EQ(ZQC_ReconnectConn(&h), 1);
    EXPECT_STREQ(login_version_text(h->login_version), "201");
    EXPECT_EQ(ZQC_CloseConn(&h), 0);
    // Three sessions: the open, the refused reconnect and the last reconnect. The attempt that
    // ended in -8 adds none, so transcript 2 is the last reconnect.
    EXPECT_EQ(server.session_count(3), 3);
    EXPECT_EQ(server.accepted("127.0.0.1"), 3);
    EXPECT_EQ(server.transcript(2).end, "reset");
}

class SecondAddressTest : public BothWaysTest {
protected:
    // Set in the constructor because gtest runs it before SetUp, so the addresses are in place for
    // whatever the base fixture does there.
    SecondAddressTest() { server_options.listen = {"127.0.0.1", "127.0.0.2"}; }
};

TEST_P(SecondAddressTest, OpenReachesTheAddressItNames) {
    Conn_Attrs* h = nullptr;
    // The fixture's conn_str() is bypassed to name the address, so use_ssl has to be added by hand
    // for the enciphered run.
    const std::string items = enciphered() ? "DB=test;USER=u;PWD=p;use_ssl=on" : "DB=test;USER=u;PWD=p";
    ASSERT_EQ(ZQC_OpenConn(server.conn_str(items, "127.0.0.2").c_str(), &h), 2);
    EXPECT_EQ(ZQC_CloseConn(&h), 0);
    EXPECT_EQ(server.accepted("127.0.0.2"), 1);
    EXPECT_EQ(server.accepted("127.0.0.1"), 0);
}

// The close sends a DEALLOCATE for the default statement and reads the reply before it resets the
// socket. It returns 0 even when the reply carries an error text.
TEST_P(LoginTest, CloseDeallocatesTheDefaultStatement) {
    // The server's two answers to a DEALLOCATE: 'K', or an error text and 'K'.
    const char* replies[] = {"4b", "45000000036e6f214b"};
    int index = 0;
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        Conn_Attrs* h = nullptr;
        ASSERT_EQ(ZQC_OpenConn(conn_str().c_str(), &h), 2);
        // The flag and name are written straight into the record, so the close finds a default
        // statement although none was run.
        h->has_default_stmt = 1;
        strcpy(h->default_stmt_name, "STC7");
        ASSERT_TRUE(server.script_reply(reply));
        EXPECT_EQ(ZQC_CloseConn(&h), 0);
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        // The count 16 covers "DEALLOCATE STC7 " with its trailing blank, but neither the zero
        // byte nor the closing zero word. The whole frame is 1 + 4 + 16 + 1 + 4 = 26 bytes.
        std::string frame = std::string("?") + be32(16) + "DEALLOCATE STC7 " + std::string(1, '\0') +
                            be32(0);
        EXPECT_EQ(t.received_plain, default_login_text("301") + frame);
        // The leading "K" answers the login; the scripted bytes after it answer the DEALLOCATE.
        EXPECT_EQ(t.sent_plain, "K" + from_hex(reply));
        EXPECT_EQ(t.end, "reset");
    }
}

// A stream a reply left out of step carries no DEALLOCATE: the close does
// not wait for an answer that cannot be read in step.
TEST_P(LoginTest, CloseOfABrokenStreamSendsNoDeallocate) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(ZQC_OpenConn(conn_str().c_str(), &h), 2);
    h->has_default_stmt = 1;
    strcpy(h->default_stmt_name, "STC7");
    // The default statement is set up as in the test above, so this flag alone must hold the
    // DEALLOCATE back.
    h->stream_broken = 1;
    EXPECT_EQ(ZQC_CloseConn(&h), 0);
    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(t.received_plain, default_login_text("301"));
}

// The raw wire of an enciphered session: stays enciphered only.
class EncipheredWireTest : public ServerTest {};

// Checks the deciphered stream first, then the sizes on the wire, which the transcript's plain
// fields cannot show.
TEST_F(EncipheredWireTest, EncipheredSessionCarriesTheSameStream) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(ZQC_OpenConn(server.conn_str("DB=test;USER=u;PWD=p;use_ssl=on").c_str(), &h), 2);
    EXPECT_STREQ(login_version_text(h->login_version), "201");
    h->has_default_stmt = 1;
    strcpy(h->default_stmt_name, "STC3");
    ASSERT_TRUE(server.script_reply("4b"));
    EXPECT_EQ(ZQC_CloseConn(&h), 0);
    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(t.mode, "ssl");
    const std::string text =
        "login database = test user='u' password='p' char_set = '' iso_level = '' "
        "lock_timeout = 300 auto_commit = 'on' return_cursor_id  = 'on' version = '301'";
    EXPECT_EQ(t.login_text, text);
    const std::string frame =
        std::string("?") + be32(16) + "DEALLOCATE STC3 " + std::string(1, '\0') + be32(0);
    EXPECT_EQ(t.received_plain, text + frame);
    EXPECT_EQ(t.sent_plain, "KK");
    // On the wire: "~ssl~", the RSA packet (key block and q + 1 text blocks),
    // then the enciphered frame.
    size_t packet = 32 * (text.size() / 30 + 2);
    EXPECT_EQ(t.received.substr(0, 5), "~ssl~");
    EXPECT_EQ(t.received.size(), 5 + packet + frame.size());
    // The last 2 are the enciphered answers to the login and the DEALLOCATE, one byte each; the 64
    // are not part of sent_plain.
    EXPECT_EQ(t.sent.size(), 64u + 2u);
    EXPECT_EQ(t.end, "reset");
}

// TEST_P bodies run only for an instantiated suite, so a new fixture built on BothWaysTest needs
// its own line here. EncipheredWireTest uses TEST_F and needs none.
ZQ_BOTH_WAYS(LoginTest);
ZQ_BOTH_WAYS(SecondAddressTest);

}  // namespace
