// The protocol test server as a child process, for end-to-end tests.
//
//   TestServer srv;                    // or derive the fixture from ServerTest
//   srv.start();                       // listen on 127.0.0.1:<free port>, user u:p
//   srv.port();                        // the listening port
//   srv.conn_str("DB=test;USER=u;PWD=p")  -> "SERVER=127.0.0.1;PORT=<port>;DB=test;USER=u;PWD=p"
//   srv.control(R"({"cmd":"ping"})")   // one JSON request -> one JSON response line
//   srv.set_login_answer("NK");        // K | NK | NX | refuse | raw | close | stall,
//   srv.set_login_answer("refuse", R"("text":"no","times":1)")   // extra JSON fields
//   srv.script_reply("4b");            // exact reply bytes (hex) for the next command
//   srv.script(R"({"close_after":3,"hex":"4b4b4b"})")            // any script entry
//   Transcript t = srv.transcript(0);  // session 0, waiting up to 5 s for its end
//   srv.transcript(0, 0)               // without waiting: for a session still open
//   t.received / t.sent                // raw wire bytes; *_plain: deciphered stream
//   t.login_text, t.answer ("K"/"N"/""), t.end ("reset", "eof", "server_close", ...)
//   srv.violations()                   // "" when none, else the JSON of what was recorded
//   srv.expect_violations({"stopped sending inside"})   // see below
//   srv.session_count(n)               // waits up to 5 s for n sessions, returns the count
//   srv.accepted("127.0.0.1")          // connections accepted on that listen address
//   srv.stop();                        // checks the record (below), SIGTERM, wait
//
// Every server is strict. stop() (and so the destructor and ServerTest's
// TearDown) first waits until each session has ended or waits at a frame
// boundary with nothing of its client's unread (at most kSettleSeconds),
// then fails the test when the server recorded a violation or an error of
// its own, when a session was still busy, or when the process had died.
//
// A test that drives a deliberate mistake says which violations it expects,
// once the mistake has been made: expect_violations(patterns) waits for the
// sessions likewise, checks that the record holds exactly as many
// violations as patterns, the i-th text matching the i-th pattern (an
// ECMAScript regular expression, searched), and clears them; a mismatch
// fails the test. There is no way to clear the record without saying what
// it held.
//
// ServerTest: a GoogleTest fixture that starts `server` in SetUp with
// `server_options` (set them in the derived fixture's constructor) and stops
// it, with the checks above, in TearDown.
//
// JSON helpers: json_quote(s) makes a JSON string; json_get(obj, key) gives a
// member's value (strings unescaped, other values as raw JSON text, "" when
// absent); json_items(array) splits an array into its raw elements.
#ifndef ZQ_TEST_SERVER_H
#define ZQ_TEST_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct TestServerOptions {
    std::vector<std::string> listen{"127.0.0.1"};  // later addresses share the first's port
    std::vector<std::string> users{"u:p"};         // NAME:PASSWORD
    std::vector<std::string> extra_args;
};

struct Transcript {
    bool ok = false;
    std::string received, sent;              // bytes on the wire
    std::string received_plain, sent_plain;  // after deciphering (same as the wire when plain)
    std::string login_text;
    std::string answer;                      // "K", "N", "" when not logged in
    std::string end;                         // "" while the session is open
    std::string mode;                        // "plain", "ssl", "" before any byte
    std::string json;                        // the whole response
};

std::string json_quote(const std::string& s);
std::string json_get(const std::string& json, const std::string& key);
std::vector<std::string> json_items(const std::string& array);
std::string from_hex(const std::string& hex);
std::string to_hex(const std::string& bytes);

class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool start(const TestServerOptions& options = TestServerOptions());
    void stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& data_dir() const { return data_dir_; }
    std::string conn_str(const std::string& items = "DB=test;USER=u;PWD=p",
                         const std::string& host = "127.0.0.1") const;

    // Empty string when the control channel failed.
    std::string control(const std::string& json_request);
    bool ok(const std::string& json_request);

    bool set_login_answer(const std::string& mode, const std::string& more_fields = "");
    bool script_reply(const std::string& hex, int times = 1);
    bool script(const std::string& entry_json);
    Transcript transcript(int session, double wait_end = 5.0);
    // settle: seconds to wait for the sessions first (see above).
    std::string violations(double settle = 0.0);
    bool expect_violations(const std::vector<std::string>& patterns);
    // Why the process is gone ("" while it runs).
    std::string died();
    int session_count(int wait_for = 0);
    int accepted(const std::string& host);

    static constexpr double kSettleSeconds = 10.0;

private:
    void check_record();

    pid_t pid_ = -1;
    int exit_status_ = 0;
    bool exited_ = false;
    int port_ = 0;
    int stdout_fd_ = -1;
    int control_fd_ = -1;
    int control_port_ = 0;
    std::string data_dir_;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TestServerOptions server_options;
    TestServer server;
};

#endif
