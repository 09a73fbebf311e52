// Runs an end-to-end fixture twice: over a plain session and over an
// enciphered one (use_ssl=on). Derive from BothWaysTest, write TEST_P, and
// instantiate with ZQ_BOTH_WAYS(Fixture). conn_str() adds the switch; the
// transcript's *_plain fields hold the deciphered stream either way.
#ifndef ZQ_BOTH_WAYS_H
#define ZQ_BOTH_WAYS_H

#include <string>

#include <gtest/gtest.h>

#include "test_server.h"

enum class Wire { plain, enciphered };

class BothWaysTest : public ServerTest, public ::testing::WithParamInterface<Wire> {
protected:
    bool enciphered() const { return GetParam() == Wire::enciphered; }
    std::string conn_str(const std::string& items = "DB=test;USER=u;PWD=p") const {
        return server.conn_str(enciphered() ? items + ";use_ssl=on" : items);
    }
};

inline std::string wire_name(const ::testing::TestParamInfo<Wire>& info) {
    return info.param == Wire::enciphered ? "enciphered" : "plain";
}

#define ZQ_BOTH_WAYS(Fixture) \
    INSTANTIATE_TEST_SUITE_P(BothWays, Fixture, ::testing::Values(Wire::plain, Wire::enciphered), wire_name)

#endif
