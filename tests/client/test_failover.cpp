// The address-list open against test-server listeners on several loopback
// addresses sharing one port, with addresses that have no listener.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "both_ways.h"
#include "records/conn_attrs.h"
#include "records/ips_attrs.h"
#include "zqc_conn.h"

namespace {

const char kAllFailed[] = "[EC013]Error IPS Connect database Failed,sock build failure!\n";

// Listeners of the fixture's server; the dead ones have none on its port.
const std::vector<std::string> kUp = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
const std::string kDead1 = "127.0.0.5", kDead2 = "127.0.0.6", kDead3 = "127.0.0.8";

std::string text_of(const char* t) { return t ? t : "(none)"; }

std::vector<std::string> live_of(const Ips_Artrs* l) {
    std::vector<std::string> v;
    for (int i = 0; i < l->live_count; ++i) v.push_back(l->addrs[i] ? l->addrs[i] : "(null)");
    return v;
}

std::vector<std::string> failed_of(const Ips_Artrs* l) {
    std::vector<std::string> v;
    for (int i = 0; i < l->addr_count && l->failed_addrs[i]; ++i) v.push_back(l->failed_addrs[i]);
    return v;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += (s.empty() ? "" : ",") + a;
    return s;
}

// The list of six addresses below after a seed-1 open, by the address the
// random start fell on, worked out from the rule: a failed address moves to
// the failed ones, the last live one takes its slot, and the next try is at
// (1 + 3k) modulo the live addresses.
const std::string kU2 = "127.0.0.2", kU3 = "127.0.0.3", kU4 = "127.0.0.4";
const std::vector<std::string> kSix = {kU2, kDead1, kU3, kDead2, kU4, kDead3};
struct After_Open {
    std::string reached;
    std::vector<std::string> failed, live;
    int current;
};
const After_Open kAfterOpen[6] = {
    {kU2, {}, kSix, 0},
    {kU4, {kDead1}, {kU2, kDead3, kU3, kDead2, kU4}, 4},
    {kU3, {}, kSix, 2},
    {kU4, {kDead2}, {kU2, kDead1, kU3, kDead3, kU4}, 4},
    {kU4, {}, kSix, 4},
    {kU4, {kDead3}, {kU2, kDead1, kU3, kDead2, kU4}, 4},
};

// The row the list matches: the start was the first failed address, or
// the one reached when none failed.
const After_Open* row_of(const Ips_Artrs* l) {
    const std::vector<std::string> failed = failed_of(l);
    const std::string start = failed.empty() ? std::string(l->addrs[l->addr_current]) : failed[0];
    for (size_t i = 0; i < kSix.size(); ++i)
        if (kSix[i] == start) return &kAfterOpen[i];
    return nullptr;
}

// A list as an earlier open hands it back, all addresses live.
Ips_Artrs* make_list(const std::vector<std::string>& addrs) {
    Ips_Artrs* l = static_cast<Ips_Artrs*>(calloc(1, sizeof(Ips_Artrs)));
    l->addr_count = l->live_count = (int32_t)addrs.size();
    l->addrs = static_cast<char**>(calloc(addrs.size(), sizeof(char*)));
    l->failed_addrs = static_cast<char**>(calloc(addrs.size() + 1, sizeof(char*)));
    for (size_t i = 0; i < addrs.size(); ++i) l->addrs[i] = strdup(addrs[i].c_str());
    return l;
}

class FailoverBase : public ServerTest {
protected:
    FailoverBase() { server_options.listen = kUp; }

    std::string text(const std::vector<std::string>& addrs, const std::string& more = "") {
        return "IPS=" + join(addrs) + ";PORT=" + std::to_string(server.port()) +
               ";DB=test;USER=u;PWD=p" + more + ssl();
    }
    std::string ssl() const { return enciphered ? ";use_ssl=on" : ""; }
    bool enciphered = false;

    struct Open {
        int result;
        std::string reached;
        std::string error;
    };
    // One open; the record is closed again, the list stays in *list.
    Open open(const std::string& t, int seed, Ips_Artrs** list) {
        Conn_Attrs* c = nullptr;
        Open o;
        o.result = ZQC_OpenConn_Ips(t.c_str(), seed, list, &c);
        EXPECT_NE(nullptr, c);
        if (c) {
            o.reached = c->server_ip;
            o.error = text_of(c->Error_Text);
            EXPECT_EQ(0, ZQC_CloseConn(&c));
        }
        return o;
    }
};

// Opens that log in: over plain and enciphered sessions.
class Failover : public FailoverBase, public ::testing::WithParamInterface<Wire> {
protected:
    Failover() { enciphered = GetParam() == Wire::enciphered; }
};

// No listener answers: nothing goes over the wire to encipher.
class FailoverUnreachable : public FailoverBase {};

TEST_P(Failover, EveryReachableAddressOverManyOpens) {
    const std::vector<std::string>& addrs = kSix;
    std::map<std::string, int> reached;
    const int opens = 80;
    for (int i = 0; i < opens; ++i) {
        SCOPED_TRACE(i);
        Ips_Artrs* list = nullptr;
        Open o = open(text(addrs), 1, &list);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0, o.result);
        const After_Open* want = row_of(list);
        ASSERT_NE(nullptr, want);
        EXPECT_EQ(6, list->addr_count);
        EXPECT_EQ(want->reached, o.reached);
        EXPECT_EQ(join(want->failed), join(failed_of(list)));
        EXPECT_EQ(join(want->live), join(live_of(list)));
        EXPECT_EQ(want->current, list->addr_current);
        EXPECT_EQ(o.reached, std::string(list->addrs[list->addr_current]));
        // Texts of the failed tries are dropped.
        EXPECT_EQ("(none)", o.error);
        reached[o.reached]++;
        EXPECT_EQ(0, Release_IpsAttrs(&list));
    }
    for (const std::string& a : kUp) {
        SCOPED_TRACE(a);
        EXPECT_GT(reached[a], 0);
        EXPECT_EQ(reached[a], server.accepted(a));
    }
}

TEST_F(FailoverUnreachable, NoAddressReachable) {
    Ips_Artrs* list = nullptr;
    Open o = open(text({kDead1}), 1, &list);
    EXPECT_EQ(-8, o.result);
    EXPECT_EQ(kAllFailed, o.error);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1, list->live_count);
    EXPECT_EQ(kDead1, std::string(list->addrs[0]));
    EXPECT_TRUE(failed_of(list).empty());
    EXPECT_EQ(0, Release_IpsAttrs(&list));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(-1, Release_IpsAttrs(&list));
    EXPECT_EQ(-1, Release_IpsAttrs(nullptr));

    // Three addresses: three tries, one left live and two failed. By the
    // first failed (the random start): the second try is at 4 % 2 = 0.
    const std::vector<std::string> three = {kDead1, kDead2, kDead3};
    const std::map<std::string, std::pair<std::string, std::string>> after = {
        {kDead1, {join({kDead1, kDead3}), kDead2}},
        {kDead2, {join({kDead2, kDead1}), kDead3}},
        {kDead3, {join({kDead3, kDead1}), kDead2}},
    };
    for (int i = 0; i < 6; ++i) {
        o = open(text(three), 1, &list);
        EXPECT_EQ(-8, o.result);
        EXPECT_EQ(kAllFailed, o.error);
        const std::vector<std::string> failed = failed_of(list);
        ASSERT_EQ(2u, failed.size());
        ASSERT_EQ(1u, after.count(failed[0]));
        EXPECT_EQ(after.at(failed[0]).first, join(failed));
        EXPECT_EQ(after.at(failed[0]).second, join(live_of(list)));
        EXPECT_EQ(0, list->addr_current);
        Release_IpsAttrs(&list);
    }
}

TEST_P(Failover, RefusedLoginEndsTheOpen) {
    // A second server on the same port refuses every login (unknown user).
    TestServer refusing;
    TestServerOptions opts;
    opts.listen = {"127.0.0.7:" + std::to_string(server.port())};
    opts.users = {"other:x"};
    ASSERT_TRUE(refusing.start(opts));

    const std::vector<std::string> addrs = {"127.0.0.2", "127.0.0.7"};
    int good = 0, refused = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        Ips_Artrs* list = nullptr;
        Open o = open(text(addrs), 1, &list);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(2, list->live_count);
        EXPECT_TRUE(failed_of(list).empty());
        if (o.result == 0) {
            EXPECT_EQ("127.0.0.2", o.reached);
            ++good;
        } else {
            EXPECT_EQ(-9, o.result);
            EXPECT_EQ("127.0.0.7", o.reached);
            EXPECT_EQ("[EC014]IPS LOGIN database Failure,IP is 127.0.0.7  \n", o.error);
            ++refused;
        }
        Release_IpsAttrs(&list);
    }
    EXPECT_GT(good, 0);
    EXPECT_GT(refused, 0);
    // No address was tried after a refusal.
    EXPECT_EQ(good, server.accepted("127.0.0.2"));
    EXPECT_EQ(refused, refusing.accepted("127.0.0.7"));
    EXPECT_EQ("", refusing.violations());
}

TEST_P(Failover, StoppedListenerAndAReusedList) {
    const std::vector<std::string> addrs = kUp;
    Ips_Artrs* list = nullptr;
    Open first = open(text(addrs), 1, &list);
    ASSERT_EQ(0, first.result);
    Release_IpsAttrs(&list);
    ASSERT_TRUE(server.ok(R"({"cmd":"stop_listener","address":")" + first.reached + "\"}"));
    const int before = server.accepted(first.reached);

    // Until an open starts at the stopped address and records it as failed:
    // the last address takes its slot and the next try is at 4 % 2 = 0.
    const std::map<std::string, std::string> live_after = {
        {kU2, join({kU4, kU3})}, {kU3, join({kU2, kU4})}, {kU4, join({kU2, kU3})}};
    bool recorded = false;
    for (int i = 0; i < 60 && !recorded; ++i) {
        Open o = open(text(addrs), 1, &list);
        EXPECT_EQ(0, o.result);
        EXPECT_NE(first.reached, o.reached);
        recorded = !failed_of(list).empty();
        if (recorded) {
            EXPECT_EQ(live_after.at(first.reached), join(live_of(list)));
            EXPECT_EQ(0, list->addr_current);
        } else {
            EXPECT_EQ(join(addrs), join(live_of(list)));
        }
        EXPECT_EQ(o.reached, std::string(list->addrs[list->addr_current]));
        if (!recorded) Release_IpsAttrs(&list);
    }
    ASSERT_TRUE(recorded);
    ASSERT_EQ(2, list->live_count);
    EXPECT_EQ(first.reached, failed_of(list)[0]);

    // The listener is back, but a reused list keeps its failed address out
    // and starts at seed modulo the live addresses.
    ASSERT_TRUE(server.ok(R"({"cmd":"start_listener","address":")" + first.reached + "\"}"));
    const std::vector<std::string> live = live_of(list);
    for (int seed : {4, 5, 6, 7, INT_MAX}) {
        SCOPED_TRACE(seed);
        Open o = open(text(addrs), seed, &list);
        EXPECT_EQ(0, o.result);
        EXPECT_EQ(live[(uint32_t)seed % 2u], o.reached);
        EXPECT_EQ(live, live_of(list));
    }
    EXPECT_EQ(before, server.accepted(first.reached));
    Release_IpsAttrs(&list);
}

TEST_P(Failover, SeedArithmeticOnAGivenList) {
    // INT_MAX % 3 = 1; then (INT_MAX + 3) % 2 = 0 without wrapping negative.
    Ips_Artrs* list = make_list({kDead1, kDead2, "127.0.0.2"});
    Open o = open(text({"127.0.0.9"}), INT_MAX, &list);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("127.0.0.2", o.reached);
    EXPECT_EQ(join({kDead2, kDead1}), join(failed_of(list)));
    EXPECT_EQ(join({"127.0.0.2"}), join(live_of(list)));
    Release_IpsAttrs(&list);

    // A negative seed makes a new list once and never tries an address twice.
    Ips_Artrs* kept = make_list({"127.0.0.2"});
    list = kept;
    o = open(text({kDead1, kDead2, kDead3}), -7, &list);
    EXPECT_EQ(-8, o.result);
    ASSERT_NE(kept, list);
    EXPECT_EQ(1, list->live_count);
    EXPECT_EQ(2u, failed_of(list).size());
    Release_IpsAttrs(&list);
    EXPECT_EQ("127.0.0.2", std::string(kept->addrs[0]));  // still the caller's
    Release_IpsAttrs(&kept);

    // -1 releases the given list and makes a new one from the text.
    list = make_list({kDead1});
    o = open(text({"127.0.0.3"}), -1, &list);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("127.0.0.3", o.reached);
    EXPECT_EQ(1, list->addr_count);
    Release_IpsAttrs(&list);

    // A given list with nothing live: refused, no division by zero.
    list = make_list({});
    o = open(text({"127.0.0.3"}), 4, &list);
    EXPECT_EQ(-8, o.result);
    EXPECT_EQ(kAllFailed, o.error);
    Release_IpsAttrs(&list);
}

TEST_P(Failover, WithoutAnAddressList) {
    std::string port = std::to_string(server.port());
    Ips_Artrs* list = nullptr;
    Open o = open("SERVER=127.0.0.3;PORT=" + port + ";APP=myIPS;DB=test;USER=u;PWD=p" + ssl(), 1, &list);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("127.0.0.3", o.reached);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1, list->addr_count);
    EXPECT_EQ("127.0.0.3", live_of(list)[0]);
    Release_IpsAttrs(&list);
    EXPECT_EQ(enciphered ? "ssl" : "plain", server.transcript(0).mode);

    o = open("SERVER=127.0.0.3;PORT=" + port + ";DB=test;USER=u;PWD=p" + ssl() + ";IPS=", 1, &list);
    EXPECT_EQ(-8, o.result);
    Release_IpsAttrs(&list);
    EXPECT_EQ(1, server.accepted("127.0.0.3"));
}

TEST_P(Failover, AddressLongerThanTheFieldCountsAsFailed) {
    const std::string long_addr = "127.0.0.2.and.more.than.thirty-one";
    for (int i = 0; i < 6; ++i) {
        Ips_Artrs* list = nullptr;
        Open o = open(text({long_addr, "127.0.0.3"}), 1, &list);
        EXPECT_EQ(0, o.result);
        EXPECT_EQ("127.0.0.3", o.reached);
        std::vector<std::string> failed = failed_of(list);
        if (!failed.empty()) {
            EXPECT_EQ(long_addr, failed[0]);
        }
        Release_IpsAttrs(&list);
    }
    Ips_Artrs* list = nullptr;
    EXPECT_EQ(-8, open(text({long_addr}), 1, &list).result);
    Release_IpsAttrs(&list);
    EXPECT_EQ(0, server.accepted("127.0.0.2"));
}

TEST_P(Failover, FixedSessionSettings) {
    Ips_Artrs* list = nullptr;
    Conn_Attrs* c = nullptr;
    std::string t = text({"127.0.0.4"}, ";VERBOSE_MODE=0;LOCK_TIMEOUT=7");
    ASSERT_EQ(0, ZQC_OpenConn_Ips(t.c_str(), 1, &list, &c));
    EXPECT_EQ(1, c->verbose_mode);
    EXPECT_EQ(300, c->lock_timeout);
    Transcript tr = server.transcript(0, 0);
    EXPECT_EQ(enciphered ? "ssl" : "plain", tr.mode);
    EXPECT_NE(std::string::npos, tr.login_text.find(" lock_timeout = 300")) << tr.login_text;
    EXPECT_EQ(std::string::npos, tr.login_text.find("lock_timeout = 7"));
    EXPECT_NE(std::string::npos, tr.login_text.find("version = '301'")) << tr.login_text;
    ZQC_CloseConn(&c);
    Release_IpsAttrs(&list);
}

ZQ_BOTH_WAYS(Failover);

TEST(FailoverLocal, LeavesTheProcessGeneratorAlone) {
    srand(4242);
    int a = rand(), b = rand();
    srand(4242);
    for (int i = 0; i < 3; ++i) {
        Ips_Artrs* list = nullptr;
        Conn_Attrs* c = nullptr;
        EXPECT_EQ(-8, ZQC_OpenConn_Ips("IPS=127.0.0.5,127.0.0.6;PORT=1;DB=test", 1, &list, &c));
        ZQC_CloseConn(&c);
        Release_IpsAttrs(&list);
    }
    EXPECT_EQ(a, rand());
    EXPECT_EQ(b, rand());
}

TEST(FailoverLocal, MissingArguments) {
    Conn_Attrs sentinel;
    Conn_Attrs* c = &sentinel;
    Ips_Artrs* list = nullptr;
    EXPECT_EQ(-3, ZQC_OpenConn_Ips(nullptr, 1, &list, &c));
    EXPECT_EQ(&sentinel, c);
    EXPECT_EQ(nullptr, list);
}

}  // namespace
