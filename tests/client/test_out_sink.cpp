// The library's printed lines: one sink, standard output by default, each
// line on fd 1 as soon as it is written.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/out_sink.h"
#include "socket_peer.h"
#include "zqc_exec.h"

namespace {

using OutSink = SocketPeer;

std::string read_stream(FILE* f) {
    std::string s;
    rewind(f);
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

TEST_F(OutSink, ServerNoticesGoThroughTheSink) {
    FILE* f = tmpfile();
    ASSERT_NE(nullptr, f);
    out_set_stream(f);
    reply(msg_str('W', "careful") + msg_str('M', "note") + "K");
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "x"));
    const std::string on_stdout = testing::internal::GetCapturedStdout();
    out_set_stream(nullptr);
    EXPECT_EQ("Server Warning careful \nServer Message note \n", read_stream(f));
    EXPECT_EQ("", on_stdout);
    fclose(f);
}

// Standard output is a pipe here, as under a test runner that reads fd 1:
// each line must be in the pipe when the call returns, not in a buffer.
TEST_F(OutSink, EachLineReachesFdOneAtOnce) {
    int p[2];
    ASSERT_EQ(0, pipe(p));
    fflush(stdout);
    const int saved = dup(1);
    ASSERT_LE(0, saved);
    ASSERT_EQ(1, dup2(p[1], 1));
    reply(msg_str('W', "first") + "K");
    const int status = ZQC_Execute_no_query(&conn, "x");
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    char buf[256];
    const ssize_t n = read(p[0], buf, sizeof buf);
    dup2(saved, 1);
    close(saved);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(1, status);
    ASSERT_LT(0, n);
    EXPECT_EQ("Server Warning first \n", std::string(buf, (size_t)n));
}

}  // namespace
