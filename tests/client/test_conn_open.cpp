// Open, reconnect and close of a connection record: the paths that do not
// depend on what the server answers to the login text (those are in
// test_login.cpp), the mended refusals, socket options and the lock.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "records/conn_attrs.h"
#include "records/conn_lock.h"
#include "records/conn_record.h"
#include "wire/transport.h"
#include "zqc_conn.h"

namespace {

const char kConnectFailed[] = "[EC011]Error in build-connect Sock Failure";
const char kLoginFailed[] = "[EC012]Error in build-database-connect LOGIN database Failure";

std::string error_text(const Conn_Attrs* c) { return c->Error_Text ? c->Error_Text : ""; }

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

int int_option(int fd, int level, int name) {
    int v = -1;
    socklen_t len = sizeof v;
    EXPECT_EQ(0, getsockopt(fd, level, name, &v, &len));
    return v;
}

TEST(ConnOpen, NullTextMakesNothing) {
    Conn_Attrs sentinel;
    Conn_Attrs* h = &sentinel;
    EXPECT_EQ(-1, ZQC_OpenConn(nullptr, &h));
    EXPECT_EQ(&sentinel, h);
    EXPECT_EQ(-1, ZQC_CloseConn(nullptr));
}

TEST(ConnOpen, NoUsableAddressFailsTheConnect) {
    // No SERVER, a single item (not parsed), and address texts that only a
    // lenient parser would take for 127.0.0.1.
    const char* texts[] = {"DB=test;USER=u;PWD=p", "SERVER=127.0.0.1", "SERVER=127.1;PORT=1;DB=x",
                           "SERVER=0x7f.0.0.1;PORT=1;DB=x", "SERVER=;PORT=1;DB=x"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Conn_Attrs* h = nullptr;
        EXPECT_EQ(-8, ZQC_OpenConn(text, &h));
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(kConnectFailed, error_text(h));
        EXPECT_EQ(-1, h->sock_fd);
        EXPECT_EQ(1, h->Handle_Kind);
        EXPECT_STREQ("301", login_version_text(h->login_version));
        EXPECT_EQ(0, ZQC_CloseConn(&h));
        EXPECT_EQ(nullptr, h);
    }
}

// Paths of one form of the login only (the plain login area, the
// enciphered texts and refusals) or that never reach the server.
class ConnOpenServer : public ServerTest {};

// The rest holds for both logins.
class ConnOpenSession : public BothWaysTest {};

TEST_F(ConnOpenServer, LenientAddressFormsNeverConnect) {
    std::string port = std::to_string(server.port());
    const char* forms[] = {"127.1", "127.0.1", "0x7f.0.0.1", "0177.0.0.1"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        Conn_Attrs* h = nullptr;
        std::string text = std::string("SERVER=") + form + ";PORT=" + port + ";DB=test;USER=u;PWD=p";
        EXPECT_EQ(-8, ZQC_OpenConn(text.c_str(), &h));
        EXPECT_EQ(0, ZQC_CloseConn(&h));
    }
    EXPECT_EQ(0, server.accepted("127.0.0.1"));
}

TEST_P(ConnOpenSession, SocketOptions) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &h));
    int fd = h->sock_fd;
    ASSERT_GE(fd, 0);
    EXPECT_NE(0, int_option(fd, SOL_SOCKET, SO_REUSEADDR));
    EXPECT_NE(0, int_option(fd, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_NE(0, int_option(fd, SOL_SOCKET, SO_KEEPALIVE));
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len));
    EXPECT_EQ(1800, tv.tv_sec);
    EXPECT_EQ(0, tv.tv_usec);
    linger lg{};
    len = sizeof lg;
    ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, &len));
    EXPECT_EQ(1, lg.l_onoff);
    EXPECT_EQ(0, lg.l_linger);
    EXPECT_EQ(1, g_little_tail.load());
    EXPECT_EQ(0, ZQC_CloseConn(&h));
}

std::string items_of_login_length(int extra_digits);

// Values that could end their item early or start another on a server that
// reads control characters, '=' or escapes, and texts too long for the
// login area: refused with nothing on the wire, never sent cut.
TEST_P(ConnOpenSession, UnsafeOrOverlongLoginRefusedBeforeSending) {
    const std::string f63(63, 'f');
    struct Case {
        std::string items;
        const char* reason;
    } cases[] = {
        {"DB=te=st;USER=u;PWD=p", "character"},
        {"DB=test;USER=u;PWD=p\x01q", "character"},
        {"DB=test;USER=u;PWD=p;CHAR_SET=a\nb", "character"},
        {"DB=test;USER=u\\;PWD=p", "character"},
        {"DB=test;USER=u;PWD=p;ISO_LEVEL=rc\x7f", "character"},
        {"DB=test;USER=u;PWD=p;CHAR_SET=" + f63 + ";ISO_LEVEL=" + f63 + ";CURRENT_SCHEMA=" + f63 +
             ";COMPATIBLE_MODE=" + f63 + ";KEYWORD_FILTER=" + f63 + ";LOB_RET=1",
         "too long"},
        {items_of_login_length(6), "too long"},  // 512 bytes
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Conn_Attrs* h = nullptr;
        EXPECT_EQ(-9, ZQC_OpenConn(conn_str(c.items).c_str(), &h));
        ASSERT_NE(nullptr, h);
        std::string e = error_text(h);
        EXPECT_TRUE(starts_with(e, kLoginFailed)) << e;
        EXPECT_NE(std::string::npos, e.find(c.reason)) << e;
        EXPECT_EQ(-1, h->sock_fd);
        EXPECT_EQ(0, ZQC_CloseConn(&h));
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        EXPECT_EQ("", t.received);
        EXPECT_EQ("reset", t.end);
    }
}

// The login area holds 511 bytes: a text of exactly that length goes out
// whole, one byte more is refused (see the table above).
std::string items_of_login_length(int extra_digits) {
    // With DB=test, USER=u, a 63-character password and four 63-character
    // quoted settings the text is 506 bytes with lock_timeout 300.
    const std::string f63(63, 'f');
    return "DB=test;USER=u;PWD=" + std::string(63, 'p') + ";CHAR_SET=" + f63 + ";ISO_LEVEL=" + f63 +
           ";CURRENT_SCHEMA=" + f63 + ";COMPATIBLE_MODE=" + f63 + ";LOCK_TIMEOUT=300" +
           std::string(extra_digits, '0');
}

TEST_F(ConnOpenServer, LoginTextOf511BytesIsSent) {
    ASSERT_TRUE(server.ok(R"({"cmd":"set_users","users":{"u":")" + std::string(63, 'p') + R"("}})"));
    Conn_Attrs* h = nullptr;
    int rc = ZQC_OpenConn(server.conn_str(items_of_login_length(5)).c_str(), &h);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, ZQC_CloseConn(&h));
    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(511u, t.received.size());
    EXPECT_EQ(" lock_timeout = 30000000 auto_commit = 'on' return_cursor_id  = 'on' version = '301'",
              t.received.substr(t.received.size() - 84));
    EXPECT_EQ(2, rc);
}

TEST_P(ConnOpenSession, ReconnectStartsAFreshStream) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &h));
    // Leftovers of the old stream: a pushed-back kind, cached bytes and
    // unsent bytes. None may reach or be read from the new connection.
    rh_push_back(h, 'E');
    memcpy(h->recv_cache, "XYZ", 3);
    h->cache_count = 3;
    h->cache_pos = 0;
    rh_send(h, "junk!", 5);
    h->stream_broken = 1;
    EXPECT_EQ(1, ZQC_ReconnectConn(&h));
    EXPECT_STREQ("201", login_version_text(h->login_version));
    EXPECT_EQ(0, h->stream_broken);
    EXPECT_EQ(0, ZQC_CloseConn(&h));
    Transcript t = server.transcript(1);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(enciphered() ? "ssl" : "plain", t.mode);
    EXPECT_EQ(t.login_text, t.received_plain);
    EXPECT_EQ("K", t.answer);
}

TEST_P(ConnOpenSession, FailedOpenCanReconnectAndClose) {
    ASSERT_TRUE(server.set_login_answer("refuse", R"("text":"not yet","times":1)"));
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(-9, ZQC_OpenConn(conn_str().c_str(), &h));
    EXPECT_EQ(-1, h->sock_fd);
    // The lock was made with the record: the reconnect takes it and the
    // close destroys it.
    EXPECT_EQ(1, ZQC_ReconnectConn(&h));
    int value = -1;
    sem_getvalue(&h->conn_lock, &value);
    EXPECT_EQ(1, value);
    EXPECT_EQ(0, ZQC_CloseConn(&h));
}

TEST_P(ConnOpenSession, CloseWithoutSocketSendsNoDeallocate) {
    ASSERT_TRUE(server.set_login_answer("refuse", R"("text":"no","times":1)"));
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(-9, ZQC_OpenConn(conn_str().c_str(), &h));
    h->has_default_stmt = 1;
    strcpy(h->default_stmt_name, "STC1");
    EXPECT_EQ(0, ZQC_CloseConn(&h));  // at once: no socket, nothing to wait for
    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(t.login_text, t.received_plain);
}

TEST_P(ConnOpenSession, ReconnectForgetsTheOldSessionsStatement) {
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &h));
    h->has_default_stmt = 1;
    strcpy(h->default_stmt_name, "STC1");
    EXPECT_EQ(1, ZQC_ReconnectConn(&h));
    EXPECT_EQ(0, h->has_default_stmt);
    EXPECT_EQ(0, ZQC_CloseConn(&h));
    Transcript t = server.transcript(1);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ(t.login_text, t.received_plain);  // no DEALLOCATE of a statement it never had
}

// A failed enciphered login (here the server closes at once) ends cleanly:
// -9, no socket, no keystream states, and the record sends nothing in clear
// afterwards.
TEST_F(ConnOpenServer, FailedEncipheredLoginLeavesNoPlaintextPath) {
    ASSERT_TRUE(server.set_login_answer("close", R"("times":1)"));
    Conn_Attrs* h = nullptr;
    ASSERT_EQ(-9, ZQC_OpenConn(server.conn_str("DB=test;USER=u;PWD=p;use_ssl=on").c_str(), &h));
    EXPECT_TRUE(starts_with(error_text(h), kLoginFailed)) << error_text(h);
    EXPECT_EQ(-1, h->sock_fd);
    EXPECT_EQ(nullptr, h->recv_cipher);
    EXPECT_EQ(nullptr, h->send_cipher);
    EXPECT_EQ(1, h->use_ssl);
    EXPECT_EQ(-1, rh_send(h, "x", 1));
    char c;
    EXPECT_FALSE(rh_recv_char(h, &c));
    EXPECT_EQ(0, ZQC_CloseConn(&h));
}

// The enciphered column of the login text: items 4 and 5 always, item 9
// only when positive, the lob_ret item without its blanks.
TEST_F(ConnOpenServer, EncipheredLoginTexts) {
    struct Case {
        const char* items;
        const char* text;
    } cases[] = {
        {"DB=test;USER=u;PWD=p;use_ssl=on;LOCK_TIMEOUT=-5;LOB_RET=1;AUTO_COMMIT=off",
         "login database = test user='u' password='p' char_set = '' iso_level = '' "
         "auto_commit = 'off' return_cursor_id  = 'on' lob_ret=descriptor version = '301'"},
        {"DB=test;USER=u;PWD=p;ssl=true;CHARSET=utf8;ISO_LEVEL=rc;CURRENT_SCHEMA=s;"
         "COMPATIBLE_MODE=m;KEYWORD_FILTER=k;LOCK_TIMEOUT=0;RETURN_CURSOR_ID=off",
         "login database = test user='u' password='p' char_set = 'utf8' iso_level = 'rc' "
         "current_schema = 's' compatible_mode = 'm' keyword_filter='k' auto_commit = 'on' "
         "version = '301'"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Conn_Attrs* h = nullptr;
        EXPECT_EQ(2, ZQC_OpenConn(server.conn_str(c.items).c_str(), &h));
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(0, ZQC_CloseConn(&h));
        Transcript t = server.transcript(index++);
        ASSERT_TRUE(t.ok) << t.json;
        EXPECT_EQ("ssl", t.mode);
        EXPECT_EQ(c.text, t.login_text);
    }
}

// The enciphered text must fit sixteen RSA blocks (449 characters); a
// longer one is refused before even "~ssl~" goes out.
TEST_F(ConnOpenServer, OverlongEncipheredLoginSendsNothing) {
    const std::string f63(63, 'f');
    std::string items = "DB=test;USER=u;PWD=p;use_ssl=on;CHAR_SET=" + f63 + ";ISO_LEVEL=" + f63 +
                        ";CURRENT_SCHEMA=" + f63 + ";COMPATIBLE_MODE=" + f63 + ";KEYWORD_FILTER=kkkkkkkkkk";
    // 472 characters: the plain login would send it.
    Conn_Attrs* h = nullptr;
    EXPECT_EQ(-9, ZQC_OpenConn(server.conn_str(items).c_str(), &h));
    ASSERT_NE(nullptr, h);
    EXPECT_NE(std::string::npos, error_text(h).find("too long")) << error_text(h);
    EXPECT_EQ(0, ZQC_CloseConn(&h));
    Transcript t = server.transcript(0);
    ASSERT_TRUE(t.ok) << t.json;
    EXPECT_EQ("", t.received);
}

// sem_wait is not restarted after a signal; the guard must still end up
// holding the lock, and the count must stay a mutex's.
void on_signal(int) {}

TEST(ConnLock, WaitSurvivesASignal) {
    Conn_Attrs* conn = conn_new_record();
    ASSERT_NE(nullptr, conn);
    struct sigaction sa {};
    sa.sa_handler = on_signal;  // no SA_RESTART
    struct sigaction old {};
    sigaction(SIGUSR1, &sa, &old);

    conn_lock_take(conn);
    std::atomic<int> state{0};
    std::thread waiter([&] {
        state = 1;
        Conn_Lock_Guard g(conn);
        state = 2;
    });
    while (state.load() == 0) usleep(1000);
    for (int i = 0; i < 5; i++) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        usleep(5000);
    }
    EXPECT_EQ(1, state.load());  // still waiting, not running unlocked
    conn_lock_release(conn);
    waiter.join();
    EXPECT_EQ(2, state.load());
    int value = -1;
    sem_getvalue(&conn->conn_lock, &value);
    EXPECT_EQ(1, value);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
}

ZQ_BOTH_WAYS(ConnOpenSession);

}  // namespace
