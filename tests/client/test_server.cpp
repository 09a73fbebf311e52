/*
 * Runs the Python test server as a child process and fails the current test when that server dies
 * or has recorded a violation. start() forks it and learns its ports from one line on its standard
 * output; control() then exchanges one line of JSON for another over a second socket, and the
 * request methods build on it. stop() reads the server's record while the process can still
 * answer, and only then ends it and deletes its data directory. pid_, exited_ and exit_status_ are
 * shared by died() and stop() so that the child is reaped once.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#ifndef ZQ_SOURCE_DIR
// The child changes to this directory before python looks for the testserver module, so the
// default works only when the tests are started from the directory holding it.
#define ZQ_SOURCE_DIR "."
#endif
#ifndef ZQ_PYTHON
#define ZQ_PYTHON "/usr/bin/python3"
#endif

// ---- JSON, just enough for the control channel -------------------------

std::string json_quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

size_t skip_ws(const std::string& j, size_t i) {
    while (i < j.size() && (j[i] == ' ' || j[i] == '\n' || j[i] == '\t' || j[i] == '\r')) ++i;
    return i;
}

// Index just past the value that starts at i (after white space).
size_t skip_value(const std::string& j, size_t i) {
    i = skip_ws(j, i);
    if (i >= j.size()) return i;
    if (j[i] == '"') {
        for (++i; i < j.size(); ++i) {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string.
            if (j[i] == '\\') ++i;
            else if (j[i] == '"') return i + 1;
        }
        return i;
    }
    if (j[i] == '{' || j[i] == '[') {
        int depth = 0;
        for (; i < j.size(); ++i) {
            char c = j[i];
            if (c == '"') {
                // Strings are jumped whole, so brackets inside text do not count. The -1 makes up
                // for the loop's own step: in {"a":"}"} the string at index 5 ends before 8, i
                // becomes 7, and the loop goes on at the closing brace at 8.
                i = skip_value(j, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
        }
        return i;
    }
    while (i < j.size() && j[i] != ',' && j[i] != '}' && j[i] != ']' && j[i] != ' ' && j[i] != '\n') ++i;
    return i;
}

// U+00E9, for example, takes the second branch and becomes 0xC3 0xA9.
void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Works on the text between the quotes, end excluded. An escape without a case of its own, such as
// a quote or a backslash, yields the character itself.
std::string unescape(const std::string& j, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        if (j[i] != '\\' || i + 1 >= end) {
            out += j[i];
            continue;
        }
        char c = j[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                // i stands on the u, so i + 4 is the last hex digit and must lie before end; a
                // cut-off escape ends the decoding with what was gathered so far.
                if (i + 4 >= end) return out;
                unsigned cp = static_cast<unsigned>(strtoul(j.substr(i + 1, 4).c_str(), nullptr, 16));
                i += 4;
                if (cp >= 0xDC80 && cp <= 0xDCFF) {
                    out += static_cast<char>(cp - 0xDC00);  // a raw byte the server kept
                } else if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < end && j[i + 1] == '\\' &&
                           j[i + 2] == 'u') {
                    unsigned lo = static_cast<unsigned>(strtoul(j.substr(i + 3, 4).c_str(), nullptr, 16));
                    i += 6;
                    put_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
                } else {
                    put_utf8(out, cp);
                }
                break;
            }
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// Looks only at the keys of the outermost object and takes the first match. Strings come back
// decoded, other values as raw JSON that can be passed to json_get or json_items again. A missing
// key, null and malformed input all give an empty string.
std::string json_get(const std::string& j, const std::string& key) {
    size_t i = skip_ws(j, 0);
    if (i >= j.size() || j[i] != '{') return "";
    ++i;
    while (true) {
        i = skip_ws(j, i);
        if (i >= j.size() || j[i] != '"') return "";
        size_t kend = skip_value(j, i);
        std::string k = unescape(j, i + 1, kend - 1);
        i = skip_ws(j, kend);
        if (i >= j.size() || j[i] != ':') return "";
        size_t vbegin = skip_ws(j, i + 1);
        size_t vend = skip_value(j, vbegin);
        if (k == key) {
            if (vbegin < j.size() && j[vbegin] == '"') return unescape(j, vbegin + 1, vend - 1);
            std::string raw = j.substr(vbegin, vend - vbegin);
            return raw == "null" ? "" : raw;
        }
        i = skip_ws(j, vend);
        if (i >= j.size() || j[i] != ',') return "";
        ++i;
    }
}

// Returns the raw text of each element, with strings still quoted. Anything but an array gives an
// empty list, so a failed request looks like one without entries; callers who care check the ok
// field first.
std::vector<std::string> json_items(const std::string& j) {
    std::vector<std::string> out;
    size_t i = skip_ws(j, 0);
    if (i >= j.size() || j[i] != '[') return out;
    i = skip_ws(j, i + 1);
    if (i < j.size() && j[i] == ']') return out;
    while (i < j.size()) {
        size_t end = skip_value(j, i);
        out.push_back(j.substr(i, end - i));
        i = skip_ws(j, end);
        if (i >= j.size() || j[i] != ',') break;
        i = skip_ws(j, i + 1);
    }
    return out;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    // A last odd digit is dropped: 414 decodes to the single byte 0x41.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a negative char would index outside the digit table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- the server process -------------------------------------------------

namespace {

// Callback for nftw; a nonzero result from remove also ends the walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// One line from fd, waiting at most timeout_ms in all.
bool read_line(int fd, std::string& line, int timeout_ms) {
    // One deadline for the whole line: each poll gets only the time still left, so a slow trickle
    // of bytes cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    line.clear();
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char c;
        // Reads single bytes so that nothing after the newline is taken from the pipe. On failure
        // the part read so far stays in line, and start() shows it in its message.
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

int port_of(const std::string& host_port) {
    // The last colon counts. Without one the result is 0, which start() treats as a failure.
    size_t colon = host_port.rfind(':');
    return colon == std::string::npos ? 0 : atoi(host_port.c_str() + colon + 1);
}

}  // namespace

TestServer::~TestServer() { stop(); }

bool TestServer::start(const TestServerOptions& options) {
    // An earlier server is checked and cleaned up before its pid and directory are overwritten.
    stop();
    char tmpl[] = "/tmp/zq-testserver-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    data_dir_ = tmpl;

    std::vector<std::string> args{ZQ_PYTHON, "-m", "testserver"};
    for (const auto& host : options.listen) {
        args.push_back("--listen");
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; a
        // host given with a port keeps it.
        args.push_back(host.find(':') == std::string::npos ? host + ":0" : host);
    }
    args.push_back("--data");
    args.push_back(data_dir_);
    for (const auto& u : options.users) {
        args.push_back("--user");
        args.push_back(u);
    }
    args.push_back("--control");
    args.push_back("127.0.0.1:0");
    for (const auto& a : options.extra_args) args.push_back(a);
    // Filled only once args is complete, because the pointers lead into its strings and a growing
    // vector may move them.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 puts on
    // standard output does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; the changed parent
        // pid reveals that case.
        if (getppid() != parent) _exit(127);
        dup2(fds[1], STDOUT_FILENO);
        if (chdir(ZQ_SOURCE_DIR) != 0) _exit(127);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file at once
    // instead of letting read_line wait out its 30 seconds.
    close(fds[1]);
    pid_ = pid;
    stdout_fd_ = fds[0];

    std::string line;
    if (!read_line(stdout_fd_, line, 30000) || line.compare(0, 6, "READY ") != 0) {
        ADD_FAILURE() << "test server did not start: '" << line << "'";
        stop();
        return false;
    }
    // From READY a:4001 b:4002 CONTROL a:4003 this takes 4001, the port of the first listener, as
    // port_ and 4003 as control_port_.
    size_t ctl = line.find(" CONTROL ");
    std::string listens = line.substr(6, ctl - 6);
    port_ = port_of(listens.substr(0, listens.find(' ')));
    control_port_ = port_of(line.substr(ctl + 9));
    return port_ > 0 && control_port_ > 0;
}

// Empty while the server runs or when there is none. The status is kept because waitpid can
// collect it only once, and exited_ keeps stop() from signalling a pid that may have been given to
// another process.
std::string TestServer::died() {
    if (pid_ <= 0) return "";
    if (!exited_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return "";
        exited_ = true;
        exit_status_ = status;
    }
    char text[96];
    if (WIFSIGNALED(exit_status_))
        snprintf(text, sizeof text, "the test server was killed by signal %d", WTERMSIG(exit_status_));
    else
        snprintf(text, sizeof text, "the test server exited with status %d", WEXITSTATUS(exit_status_));
    return text;
}

void TestServer::check_record() {
    // A dead server cannot answer, so its end is reported in place of a failed request.
    const std::string gone = died();
    if (!gone.empty()) {
        ADD_FAILURE() << gone;
        return;
    }
    char req[96];
    snprintf(req, sizeof req, "{\"cmd\":\"violations\",\"settle\":%g}", kSettleSeconds);
    const std::string r = control(req);
    if (json_get(r, "ok") != "true") {
        // A server that is going down may not be reaped yet.
        std::string why;
        // Up to 40 tries 50 ms apart, about two seconds.
        for (int i = 0; i < 40 && (why = died()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!why.empty()) ADD_FAILURE() << why;
        else ADD_FAILURE() << "could not read the test server's record: " << r;
        return;
    }
    if (!json_items(json_get(r, "violations")).empty() || !json_items(json_get(r, "errors")).empty() ||
        !json_items(json_get(r, "unsettled")).empty())
        ADD_FAILURE() << "test server recorded: " << r;
}

void TestServer::stop() {
    // Has to come first, as it needs both the control socket and the running process.
    if (pid_ > 0) check_record();
    if (control_fd_ >= 0) {
        close(control_fd_);
        control_fd_ = -1;
    }
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        // Allows about five seconds, 100 times 50 ms, for a normal end before SIGKILL; the
        // blocking waitpid after that leaves no zombie.
        for (int i = 0; i < 100 && !gone; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) gone = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            ADD_FAILURE() << "test server did not stop on SIGTERM";
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    exited_ = false;
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
        stdout_fd_ = -1;
    }
    if (!data_dir_.empty()) {
        // Done after the process has ended, so it cannot write new files meanwhile. FTW_DEPTH
        // visits the contents before their directory, which remove needs empty, and FTW_PHYS keeps
        // the walk from following symbolic links out of the tree.
        nftw(data_dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        data_dir_.clear();
    }
    port_ = 0;
}

std::string TestServer::conn_str(const std::string& items, const std::string& host) const {
    return "SERVER=" + host + ";PORT=" + std::to_string(port_) + ";" + items;
}

std::string TestServer::control(const std::string& request) {
    // Connected on first use and kept for later requests; a failure at any step gives an empty
    // string.
    if (control_fd_ < 0) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return "";
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(control_port_));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        // Turns a server that hangs into a failed request, while leaving room for the 5 second
        // waits that some requests ask for.
        timeval tv{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return "";
        }
        control_fd_ = fd;
    }
    std::string out = request + "\n";
    size_t sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL makes a vanished server an error return rather than a SIGPIPE that would
        // kill the test process.
        ssize_t n = send(control_fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        sent += static_cast<size_t>(n);
    }
    std::string line;
    char buf[4096];
    while (true) {
        ssize_t n = recv(control_fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        line.append(buf, static_cast<size_t>(n));
        // Counts on the server sending exactly one line per request, so a newline at the end of
        // the buffer marks the end of the reply.
        if (line.back() == '\n') break;
    }
    line.pop_back();
    return line;
}

// Records the test failure itself, so callers may ignore the result.
bool TestServer::ok(const std::string& request) {
    std::string r = control(request);
    if (json_get(r, "ok") != "true") {
        ADD_FAILURE() << "control request failed: " << request << " -> " << r;
        return false;
    }
    return true;
}

bool TestServer::set_login_answer(const std::string& mode, const std::string& more_fields) {
    std::string req = "{\"cmd\":\"set_login_answer\",\"mode\":" + json_quote(mode);
    // more_fields is pasted in as JSON members, unlike mode, which is quoted: "n":1 adds a field
    // n. It must be valid JSON without a leading comma.
    if (!more_fields.empty()) req += "," + more_fields;
    return ok(req + "}");
}

bool TestServer::script_reply(const std::string& hex, int times) {
    char tail[32];
    snprintf(tail, sizeof tail, ",\"times\":%d}", times);
    return ok("{\"cmd\":\"script\",\"hex\":" + json_quote(hex) + tail);
}

bool TestServer::script(const std::string& entry_json) {
    // entry_json goes in unquoted as well and must be valid JSON.
    return ok("{\"cmd\":\"script\",\"replies\":[" + entry_json + "]}");
}

Transcript TestServer::transcript(int session, double wait_end) {
    char req[128];
    snprintf(req, sizeof req, "{\"cmd\":\"transcript\",\"session\":%d,\"wait\":5,\"wait_end\":%g}",
             session, wait_end);
    Transcript t;
    // The whole reply is kept next to the decoded parts. Byte streams travel as hex because JSON
    // text cannot hold arbitrary bytes; a failed request leaves ok false and the parts empty.
    t.json = control(req);
    t.ok = json_get(t.json, "ok") == "true";
    t.received = from_hex(json_get(t.json, "received"));
    t.sent = from_hex(json_get(t.json, "sent"));
    t.received_plain = from_hex(json_get(t.json, "received_plain"));
    t.sent_plain = from_hex(json_get(t.json, "sent_plain"));
    t.login_text = json_get(t.json, "login_text");
    t.answer = json_get(t.json, "answer");
    t.end = json_get(t.json, "end");
    t.mode = json_get(t.json, "mode");
    return t;
}

// Leaves the verdict to the caller: empty means nothing recorded, and a failed request comes back
// as text. Unsettled entries are not looked at here, though check_record() does count them.
std::string TestServer::violations(double settle) {
    char req[96];
    snprintf(req, sizeof req, "{\"cmd\":\"violations\",\"settle\":%g}", settle);
    std::string r = control(req);
    if (json_get(r, "ok") != "true") return "control channel failed: " + r;
    if (json_items(json_get(r, "violations")).empty() && json_items(json_get(r, "errors")).empty())
        return "";
    return r;
}

bool TestServer::expect_violations(const std::vector<std::string>& patterns) {
    char req[96];
    // clear empties the record, so the violations expected here do not fail the test again when
    // stop() reads it.
    snprintf(req, sizeof req, "{\"cmd\":\"violations\",\"settle\":%g,\"clear\":true}",
             kSettleSeconds);
    const std::string r = control(req);
    if (json_get(r, "ok") != "true") {
        ADD_FAILURE() << "could not read the test server's record: " << r;
        return false;
    }
    const std::vector<std::string> got = json_items(json_get(r, "violations"));
    // The number and the order must both agree, and each pattern need only match part of its text.
    // Equal sizes also keep patterns[i] in range.
    bool match = got.size() == patterns.size() && json_items(json_get(r, "errors")).empty();
    for (size_t i = 0; match && i < got.size(); ++i)
        match = std::regex_search(json_get(got[i], "text"), std::regex(patterns[i]));
    if (!match) {
        std::string want;
        for (const auto& p : patterns) want += "\n  " + p;
        ADD_FAILURE() << "expected the violations" << want << "\nthe test server recorded: " << r;
    }
    return match;
}

int TestServer::session_count(int wait_for) {
    char req[96];
    snprintf(req, sizeof req, "{\"cmd\":\"sessions\",\"wait_count\":%d,\"wait\":5}", wait_for);
    // A failed request also counts as 0.
    return static_cast<int>(json_items(json_get(control(req), "sessions")).size());
}

int TestServer::accepted(const std::string& host) {
    // Counters are keyed by host and port, so a bare host h becomes h:4001 when port_ is 4001. A
    // missing counter or a failed request gives -1, distinct from a true 0.
    std::string name = host.find(':') == std::string::npos ? host + ":" + std::to_string(port_) : host;
    std::string v = json_get(json_get(control("{\"cmd\":\"counters\"}"), "accepted"), name);
    return v.empty() ? -1 : atoi(v.c_str());
}

void ServerTest::SetUp() {
    // A fatal failure here makes gtest skip the test body but still call TearDown.
    ASSERT_TRUE(server.start(server_options));
}

// Because stop() also reads the record, a test whose own checks hold still fails if the server
// noted a violation.
void ServerTest::TearDown() { server.stop(); }
