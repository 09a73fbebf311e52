// A connection record wired to one end of a socketpair, for tests that feed
// fixed reply bytes and read back the exact frames the client sent.
#ifndef ZQ_SOCKET_PEER_H
#define ZQ_SOCKET_PEER_H

#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/conn_dependents.h"
#include "records/conn_record.h"
#include "wire/transport.h"

// Reply bytes, big-endian like the wire.
inline std::string be32(int32_t v) {
    uint32_t u = (uint32_t)v;
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)(u >> (24 - 8 * i));
    return s;
}
inline std::string msg_str(char kind, const std::string& text) {
    return std::string(1, kind) + be32((int32_t)text.size()) + text;
}
inline std::string msg_count(char kind, int32_t n) { return std::string(1, kind) + be32(n); }
// An 'A' block header of INTEGER columns named c0, c1, ...
inline std::string int_block(int ncols) {
    std::string s = "A" + be32(ncols);
    for (int i = 0; i < ncols; ++i) {
        std::string name = "t.c" + std::to_string(i);
        s += be32((int32_t)name.size()) + name + be32(5) + be32(4) + be32(0);
    }
    return s;
}
// An 'R' row of one INTEGER column.
inline std::string int_row(int32_t v) { return "R" + be32(4) + be32(v); }
inline std::string int_rows(int32_t first, int32_t count) {
    std::string s;
    s.reserve((size_t)count * 9);
    for (int32_t i = 0; i < count; ++i) s += int_row(first + i);
    return s;
}
// A command frame as the server receives it.
inline std::string frame(const std::string& text, int32_t n = 0) {
    return "?" + be32((int32_t)text.size()) + text + std::string(1, '\0') + be32(n);
}

class SocketPeer : public ::testing::Test {
protected:
    void SetUp() override {
        Init();
        int sv[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        conn = conn_new_record();
        ASSERT_NE(nullptr, conn);
        conn->sock_fd = sv[0];
        peer = sv[1];
        // A client that waits for bytes that never come fails instead of
        // hanging the test run.
        timeval tv{};
        tv.tv_sec = 2;
        setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void TearDown() override {
        if (writer.joinable()) writer.join();
        if (peer >= 0) close(peer);
        if (conn->sock_fd >= 0) close(conn->sock_fd);
        conn_detach_dependents(conn);
        sem_destroy(&conn->conn_lock);
        free(conn->Error_Text);
        free(conn);
    }

    // Replies go out from a thread, so that large ones need not fit the
    // socket buffer.
    void reply(const std::string& bytes) {
        if (writer.joinable()) writer.join();
        writer = std::thread([this, bytes] {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t r = ::send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (r <= 0) return;
                done += (size_t)r;
            }
        });
    }
    void reply_and_close(const std::string& bytes) {
        reply(bytes);
        writer.join();
        shutdown(peer, SHUT_WR);
    }

    // Everything the client has sent so far.
    std::string sent() {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t r = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0) break;
            out.append(buf, (size_t)r);
        }
        return out;
    }
    // The texts of the frames sent so far (count words must be 0).
    std::vector<std::string> sent_texts() {
        std::string s = sent();
        std::vector<std::string> texts;
        size_t p = 0;
        while (p + 10 <= s.size() && s[p] == '?') {
            uint32_t len = 0;
            for (int i = 1; i <= 4; ++i) len = (len << 8) | (unsigned char)s[p + i];
            if (p + 10 + len > s.size()) break;
            texts.push_back(s.substr(p + 5, len));
            EXPECT_EQ(std::string(1, '\0') + be32(0), s.substr(p + 5 + len, 5));
            p += 10 + len;
        }
        EXPECT_EQ(s.size(), p) << "bytes after the last frame";
        return texts;
    }

    std::string error_text() const { return conn->Error_Text ? conn->Error_Text : "(none)"; }

    Conn_Attrs* conn = nullptr;
    int peer = -1;
    std::thread writer;
};

#endif
