// The fault matrix: representative calls whose replies are cut at every
// byte, stalled at every byte (every receive after it times out) and whose
// sends fail one after the other, plain and enciphered. Every case must end
// as a failure (never a success with part of the data), within the receive
// time-outs one failed read may take (three plain, one enciphered), with the
// stream out of step so that the next call fails without sending or
// waiting; nothing may leak (the sanitizer build checks at exit). The whole
// script, without a fault, succeeds and leaves the stream in step.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "exec/lob_fetch.h"
#include "exec/prepared_statement.h"
#include "records/conn_dependents.h"
#include "records/conn_record.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "records/result.h"
#include "scripted_peer.h"
#include "session/connection.h"
#include "socket_peer.h"
#include "zqc.h"

namespace {

std::string col(const std::string& name, int wire, int mod = 0) {
    return be32((int32_t)name.size()) + name + be32(wire) + be32(mod) + be32(0);
}
std::string val(const std::string& bytes) { return be32((int32_t)bytes.size()) + bytes; }

// A result block with a column of every kind of wire type, two rows (one
// with its row id, one with a NULL).
std::string every_type_block() {
    const int wires[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 24, 30, 33, 34};
    std::string s = "A" + be32((int32_t)(sizeof wires / sizeof wires[0]));
    for (int w : wires) s += col("t.c" + std::to_string(w), w, w == 7 ? 0x000A0002 : 0);
    const std::string values[] = {"T", "\xFB", be16(300), be32(70000), be64(1234567890123LL), "12.5",
                                  be32(0x40600000), be64(0x405EDD2F1A9FBE77LL), be32(19723),
                                  be32(3600000), be32(3600000) + be16(480), be64(1234567890123LL),
                                  be64(0) + be16(0), be32(14), be64(90061000000LL), "text",
                                  std::string("\x00\x01\x02", 3), "blob"};
    std::string r1 = "*" + be32(3) + "rid";
    std::string r2 = "R";
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        r1 += val(values[i]);
        r2 += i == 5 ? be32(0) : val(values[i]);
    }
    return s + r1 + r2;
}

const std::string kDescribed = int_block(1) + "K";

// An 'A' block of one nullable INTEGER column and n NULL rows (5 bytes each).
std::string null_rows_block(int n) {
    std::string s = int_block(1);
    s.reserve(s.size() + (size_t)n * 5);
    for (int i = 0; i < n; ++i) s += "R" + be32(0);
    return s;
}

struct Call_Case {
    const char* name;
    std::vector<std::string> replies;
    // Runs the call on a connection the peer answers: its status, or the
    // first failure of its steps. Releases what it got.
    std::function<int(Conn_Attrs** conn)> call;
    // Sets the connection up first (a default statement, a bound set).
    std::function<void(Conn_Attrs* conn)> setup = {};
    // Reply bytes before which no fault is tried (another case covers them).
    int64_t first_offset = 0;
    bool plain_only = false;
    bool enciphered_only = false;
    bool can_succeed = true;
    bool raw_peer = false;
};

int first_failure(std::initializer_list<int> statuses) {
    for (int s : statuses)
        if (s < 0) return s;
    return 0;
}

// Every row of a result or reader, its first and a text column read.
int read_rows(void** h) {
    int s;
    char buf[128];
    int len;
    while ((s = ZQC_ReadNext(h)) == 0) {
        ZQC_GetData(h, 1, ZQC_C_VARCHAR, buf, sizeof buf, &len);
    }
    return s == ZQC_NO_MORE ? 0 : s;
}

int select_call(Conn_Attrs** c) {
    void* out = nullptr;
    int ncols, naffected;
    long long nrows;
    int st = ZQC_ExecwithDataReader(c, "select * from t", &out, &ncols, &nrows, &naffected);
    if (st >= 0 && out == nullptr) st = -100;
    if (st >= 0) st = read_rows(&out);
    if (out != nullptr && ZQC_FreeRowset(&out) != 0) ZQC_FreeRowset_Local(&out);
    return st;
}

// OUT and RETURN buffers of the procedure case.
int32_t g_out_int;
int g_out_len;
char g_ret[32];
int g_ret_len;
int32_t g_in = 5;
int g_in_len = 4;

std::vector<Call_Case> cases() {
    const std::string rows = every_type_block() + "K";
    std::vector<Call_Case> v;
    v.push_back({"statement",
                 {msg_str('W', "careful") + msg_str('I', "17") + msg_count('U', 3) + "K"},
                 [](Conn_Attrs** c) { return ZQC_Execute_no_query(c, "update t set a = 1"); }});
    v.push_back({"select through a server cursor",
                 {kDescribed, "K", rows, "K"},
                 select_call});
    {
        // A full first batch, then the refetch and its CLOSE: the faults
        // fall on the refetch's exchanges.
        const std::string full = null_rows_block(20000) + "K";
        Call_Case c{"refetch of a reader",
                    {kDescribed, "K", full, int_block(1) + int_rows(1, 3) + "K", "K"},
                    select_call};
        c.first_offset = (int64_t)(kDescribed.size() + 1 + full.size());
        v.push_back(c);
    }
    v.push_back({"plain result with counts",
                 {msg_count('U', 2) + every_type_block() + msg_str('I', "9") + "K"},
                 [](Conn_Attrs** c) {
                     c[0]->srvcursor_off = 1;
                     return select_call(c);
                 }});
    {
        Call_Case c{"procedure with OUT and return values",
                    {"P" + be32(1) + be32(5) + be32(4) + be32(77) + "O" + be32(30) + be32(5) + "hello" +
                     int_block(1) + int_rows(0, 2) + "K"},
                    [](Conn_Attrs** c) { return ZQC_Execute_procesure(c, "execute p(?, ?)", nullptr); }};
        c.setup = [](Conn_Attrs* conn) {
            void* h = conn;
            ZQC_BindParamByPos(&h, 1, 1, ZQC_C_INTEGER, &g_in, 4, &g_in_len);
            ZQC_BindParamByPos(&h, 2, 2, ZQC_C_INTEGER, &g_out_int, 4, &g_out_len);
            ZQC_BindParamByPos(&h, 3, 6, ZQC_C_VARCHAR, g_ret, sizeof g_ret, &g_ret_len);
        };
        v.push_back(c);
    }
    v.push_back({"one value",
                 {"A" + be32(1) + col("v", 30) + "R" + val("one") + "K"},
                 [](Conn_Attrs** c) {
                     char value[64];
                     int type = 0;
                     return ZQC_Execute_query_with_one(c, "select 1 from dual;", value, &type);
                 }});
    v.push_back({"prepare with descriptions",
                 {"$" + be32(2) + be32(1) + "a" + be32(1) + be32(5) + be32(4) + be32(1) + "b" + be32(2) +
                  be32(2) + be32(20) + int_block(2) + "K"},
                 [](Conn_Attrs** c) {
                     void* h = *c;
                     return ZQC_Prepare(&h, "select a, b from t where a = :a and b = :b");
                 }});
    {
        Call_Case c{"prepared execution",
                    {rows},
                    [](Conn_Attrs** c) {
                        void* h = *c;
                        void* out = nullptr;
                        int st = ZQC_Execute(&h, &out);
                        if (st >= 0) st = read_rows(&out);
                        if (out != nullptr) ZQC_FreeRowset(&out);
                        return st;
                    }};
        c.setup = [](Conn_Attrs* conn) {
            conn->has_default_stmt = 1;
            strcpy(conn->default_stmt_name, "STC0");
        };
        v.push_back(c);
    }
    {
        Call_Case c{"batch",
                    {msg_count('U', 2) + "K"},
                    [](Conn_Attrs** c) { return ZQC_ExecBatch(c, "insert into t values(?)", 2); }};
        c.setup = [](Conn_Attrs* conn) {
            static int32_t data[2] = {1, 2};
            static int lens[2] = {4, 4};
            void* h = conn;
            ZQC_BindParamArrayByPos(&h, 1, 1, 1, ZQC_C_INTEGER, 2, reinterpret_cast<char*>(data), 4, lens);
        };
        v.push_back(c);
    }
    v.push_back({"named cursor fetch",
                 {rows},
                 [](Conn_Attrs** c) {
                     Result* r = nullptr;
                     int st = ZQC_FetchServerCursorRowset(c, "cur1", &r);
                     void* h = r;
                     if (st >= 0) st = first_failure({st, read_rows(&h)});
                     if (h != nullptr) ZQC_FreeRowset(&h);
                     return st;
                 }});
    v.push_back({"head of a cursor",
                 {rows},
                 [](Conn_Attrs** c) {
                     Result* r = nullptr;
                     int ncols = 0, count = 10;
                     long long nrows = 0;
                     int st = ZQC_FetchRefCursorHead(c, "cur1", &r, &ncols, &nrows, &count);
                     if (st >= 0 && r == nullptr) st = -100;
                     void* h = r;
                     if (h != nullptr) ZQC_FreeRowset(&h);
                     return st;
                 }});
    v.push_back({"cursor over a statement",
                 {kDescribed, "K"},
                 [](Conn_Attrs** c) {
                     Result* r = nullptr;
                     int ncols = 0;
                     int st = ZQC_ExecwithServerCursorReader(c, "select a from t", "cur2", &r, &ncols);
                     if (st >= 0 && r == nullptr) st = -100;
                     void* h = r;
                     if (h != nullptr) ZQC_FreeRowset(&h);
                     return st;
                 }});
    v.push_back({"deallocate",
                 {msg_str('W', "gone soon") + "K"},
                 [](Conn_Attrs** c) { return ZQC_UnPrepare(c, "STC4"); }});
    v.push_back({"LOB by its descriptor",
                 {"A" + be32(1) + col("LOB", 32, -1) + "R" + be32(1) + val("first piece ") + be32(1) +
                  val("second") + be32(0)},
                 [](Conn_Attrs** c) {
                     ZelqaLob_* lob = nullptr;
                     ZQC_Create_Lob(&lob);
                     lob->descriptor = strdup("C000000000001:18");
                     int st = ZQGetCLobDesc(*c, lob);
                     if (st >= 0 && lob->total_length != 18) st = -100;
                     ZQC_Distroy_Lob(&lob);
                     return st;
                 }});
    {
        Call_Case c{"login answer",
                    {"N" + be32(0) + "K"},
                    [](Conn_Attrs** c) { return Login_database(*c) ? 0 : ZQC_LOGIN_FAILED; }};
        c.setup = [](Conn_Attrs* conn) {
            strcpy(conn->database, "test");
            strcpy(conn->user, "u");
            strcpy(conn->password, "p");
        };
        c.plain_only = true;
        v.push_back(c);
    }
    {
        // The server's key (e = 65537, n = 2^255 + 1): the answer after it is
        // enciphered with a session key only the client knows, so the whole
        // exchange never succeeds here; the faults fall on the key message.
        const std::string key = std::string("\x01\x00\x01\x00", 4) + std::string(28, '\0') + std::string(1, '\x01') +
              std::string(30, '\0') + std::string(1, '\x80');
        Call_Case c{"enciphered handshake",
                    {key, "K"},
                    [](Conn_Attrs** c) { return Login_database(*c) ? 0 : ZQC_LOGIN_FAILED; }};
        c.setup = [](Conn_Attrs* conn) {
            strcpy(conn->database, "test");
            strcpy(conn->user, "u");
            strcpy(conn->password, "p");
            conn->use_ssl = 1;
        };
        // The handshake's bytes are raw: the peer enciphers nothing.
        c.raw_peer = true;
        c.enciphered_only = true;
        c.can_succeed = false;
        v.push_back(c);
    }
    return v;
}

enum class Fault { none, cut, stall, send };

struct Outcome {
    int status;
    int timeouts;
    int after_end;
    int sends;
    int64_t delivered;
    int64_t script;
    int next_status;
    bool next_sent;
    bool next_received;
    bool broken;
};

Outcome run(const Call_Case& c, bool enciphered, Fault fault, int64_t at) {
    Conn_Attrs* conn = conn_new_record();
    Scripted_Peer peer;
    Peer_Script s;
    s.replies = c.replies;
    s.replies.push_back("K");  // the next call's reply
    s.enciphered = enciphered && !c.raw_peer;
    if (fault == Fault::cut) s.cut_at = at;
    if (fault == Fault::stall) s.stall_at = at;
    if (fault == Fault::send) s.fail_send = (int)at;
    peer.attach(conn, s);
    if (c.setup) c.setup(conn);
    Outcome o{};
    o.status = c.call(&conn);
    o.timeouts = peer.timeouts();
    o.after_end = peer.receives_after_end();
    o.sends = peer.sends();
    o.delivered = peer.delivered();
    o.script = peer.script_bytes() - 1;
    o.broken = conn->stream_broken != 0 || conn->sock_fd < 0;
    const size_t sent_before = peer.sent().size();
    const int receives_before = peer.receives();
    o.next_status = ZQC_Execute_no_query(&conn, "commit;");
    o.next_sent = peer.sent().size() != sent_before;
    o.next_received = peer.receives() != receives_before;
    // Nothing of the server's is deallocated when the record goes.
    conn->has_default_stmt = 0;
    peer.detach();
    ZQC_CloseConn(&conn);
    return o;
}

// Each case once plain and once enciphered, as far as it exists both ways.
std::vector<std::tuple<int, bool>> case_modes() {
    std::vector<std::tuple<int, bool>> out;
    const std::vector<Call_Case> all = cases();
    for (int i = 0; i < (int)all.size(); ++i) {
        if (!all[(size_t)i].enciphered_only) out.emplace_back(i, false);
        if (!all[(size_t)i].plain_only) out.emplace_back(i, true);
    }
    return out;
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        Init();
        all = cases();
        c = &all[(size_t)std::get<0>(GetParam())];
        enciphered = std::get<1>(GetParam());
        // The lines a reply prints are no part of what is checked here.
        testing::internal::CaptureStdout();
    }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
    // The failure one fault makes, and what follows it.
    void expect_clean_failure(const Outcome& o, const char* what, int64_t at) {
        SCOPED_TRACE(std::string(what) + " at " + std::to_string(at));
        EXPECT_LT(o.status, 0);
        EXPECT_NE(-100, o.status) << "success without its result";
        // One failed read gives up after its tries; nothing reads after it.
        EXPECT_LE(o.timeouts, enciphered ? 1 : 3);
        EXPECT_LE(o.after_end, enciphered ? 1 : 3);
        EXPECT_TRUE(o.broken);
        EXPECT_LT(o.next_status, 0);
        EXPECT_FALSE(o.next_sent);
        EXPECT_FALSE(o.next_received);
    }
    std::vector<Call_Case> all;
    const Call_Case* c = nullptr;
    bool enciphered = false;
};

TEST_P(FaultMatrix, EveryByteEverySend) {
    const Outcome whole = run(*c, enciphered, Fault::none, 0);
    if (c->can_succeed) {
        EXPECT_LE(0, whole.status) << c->name;
        EXPECT_EQ(whole.script, whole.delivered) << "every reply read to its end";
        EXPECT_EQ(0, whole.timeouts);
        EXPECT_FALSE(whole.broken);
        EXPECT_EQ(0, whole.next_status) << "the next call reads its own reply";
    }
    const int64_t total = whole.script;
    int cases_run = 1;
    for (int64_t at = c->first_offset; at < total; ++at) {
        expect_clean_failure(run(*c, enciphered, Fault::cut, at), "cut", at);
        expect_clean_failure(run(*c, enciphered, Fault::stall, at), "stall", at);
        cases_run += 2;
        if (HasFailure()) break;
    }
    for (int n = 1; n <= whole.sends; ++n) {
        expect_clean_failure(run(*c, enciphered, Fault::send, n), "failed send", n);
        ++cases_run;
        if (HasFailure()) break;
    }
    RecordProperty("cases", cases_run);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
    std::string n = cases()[(size_t)std::get<0>(info.param)].name;
    for (char& ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return n + (std::get<1>(info.param) ? "_enciphered" : "_plain");
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultMatrix, ::testing::ValuesIn(case_modes()), case_name);

}  // namespace

// ---- over TCP, against the test server ---------------------------------------

namespace {

using FaultsOverTcp = BothWaysTest;

// A SELECT through a server cursor whose replies the server cuts at a
// byte: the call fails, the next call fails without sending, and a
// reconnect brings the connection back.
TEST_P(FaultsOverTcp, CutReplyFailsAndAReconnectWorks) {
    Conn_Attrs* conn = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table t(a INTEGER)"));
    ASSERT_EQ(1, ZQC_Execute_no_query(&conn, "insert into t values(1)"));
    const std::string fetch = int_block(1) + int_rows(7, 4) + "K";
    testing::internal::CaptureStdout();
    for (const size_t cut : {(size_t)0, (size_t)1, fetch.size() / 2, fetch.size() - 1}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(server.script_reply(to_hex(kDescribed)));
        ASSERT_TRUE(server.script_reply("4b"));
        ASSERT_TRUE(server.script(R"({"close_after":)" + std::to_string(cut) + R"(,"hex":")" + to_hex(fetch) +
                                  R"("})"));
        EXPECT_LT(select_call(&conn), 0);
        EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
        ASSERT_EQ(1, ZQC_ReconnectConn(&conn));
        void* out = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        EXPECT_EQ(1, ZQC_ExecwithDataReader(&conn, "select a from t", &out, &ncols, &nrows, &naffected));
        EXPECT_EQ(1, nrows);
        ZQC_FreeRowset(&out);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
}

// A reply that stops coming: with a short receive time-out in the record,
// the call gives up after its tries (three plain, one enciphered), and a
// reconnect brings the connection back.
TEST_P(FaultsOverTcp, StalledReplyTimesOutAndAReconnectWorks) {
    Conn_Attrs* conn = nullptr;
    ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
    conn->recv_timeout = 1;
    ASSERT_EQ(1, ZQC_ReconnectConn(&conn));
    const std::string reply = msg_count('U', 3) + "K";
    ASSERT_TRUE(server.script(R"({"stall":20,"hex":")" + to_hex(reply.substr(0, 3)) + R"("})"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "update t set a = 1"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(-4, ZQC_Execute_no_query(&conn, "commit;"));
    ASSERT_EQ(1, ZQC_ReconnectConn(&conn));
    EXPECT_EQ(0, ZQC_Execute_no_query(&conn, "commit;"));
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
}

ZQ_BOTH_WAYS(FaultsOverTcp);

}  // namespace
