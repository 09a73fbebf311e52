// A connection record wired to one end of a socketpair, for tests that feed
// fixed reply bytes and read back the exact frames the client sent.
//
// The peer answers as a server does: each reply() waits in a queue until
// the client has sent its next command, and only then goes out, so that no
// reply is ever on the wire before the command it answers (a client takes
// bytes that came early for a stream out of step). feed() sends at once,
// for tests that call a reader without a command.
#ifndef ZQ_SOCKET_PEER_H
#define ZQ_SOCKET_PEER_H

#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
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
inline std::string be16(int v) { return std::string{(char)((v >> 8) & 0xFF), (char)(v & 0xFF)}; }
inline std::string be64(int64_t v) { return be32((int32_t)(v >> 32)) + be32((int32_t)(v & 0xFFFFFFFF)); }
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
        set_recv_timeout_ms(2000);
        // A test may tear down and set up again for each of its cases.
        entries.clear();
        received.clear();
        handed = parsed = 0;
        due = sending = 0;
        stopping = false;
        server = std::thread([this] { serve(); });
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> g(mu);
            stopping = true;
        }
        wake.notify_all();
        if (server.joinable()) server.join();
        if (peer >= 0) close(peer);
        // A test may have closed the connection itself (ZQC_CloseConn).
        if (conn == nullptr) return;
        if (conn->sock_fd >= 0) close(conn->sock_fd);
        conn_detach_dependents(conn);
        sem_destroy(&conn->conn_lock);
        free(conn->Error_Text);
        free(conn);
    }

    // The client's receive time-out on its end of the pair.
    void set_recv_timeout_ms(int ms) {
        timeval tv{};
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
        setsockopt(conn->sock_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    // The reply to the client's next command.
    void reply(const std::string& bytes) { queue({bytes, false, 0, false}); }
    // One reply per command, in order.
    void replies(std::initializer_list<std::string> list) {
        for (const std::string& r : list) reply(r);
    }
    // The reply to the next command, after which the peer stops sending.
    void reply_and_close(const std::string& bytes) { queue({bytes, true, 0, false}); }
    // The reply to the next command, sent only after delay_ms.
    void reply_late(const std::string& bytes, int delay_ms) { queue({bytes, false, delay_ms, false}); }
    // Bytes sent now, whatever the client does.
    void feed(const std::string& bytes) { queue({bytes, false, 0, true}); }
    void feed_and_close(const std::string& bytes) { queue({bytes, true, 0, true}); }
    // Bytes sent delay_ms after what was queued before them went out.
    void feed_late(const std::string& bytes, int delay_ms) { queue({bytes, false, delay_ms, true}); }
    // Waits until every queued reply whose command came, and every feed,
    // has gone out.
    void settle() {
        std::unique_lock<std::mutex> g(mu);
        wake.wait_for(g, std::chrono::seconds(5), [this] {
            if (sending != 0) return false;
            int waiting = 0;
            for (const Entry& e : entries) {
                if (e.now) return false;
                ++waiting;
            }
            return due == 0 || waiting == 0;
        });
    }

    // Everything the client has sent since the last call.
    std::string sent() {
        std::lock_guard<std::mutex> g(mu);
        drain();
        std::string out = received.substr(handed);
        handed = received.size();
        return out;
    }
    // The texts of the frames sent since the last call (count words must be 0).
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

private:
    struct Entry {
        std::string bytes;
        bool close_after;
        int delay_ms;
        bool now;
    };

    void queue(const Entry& e) {
        {
            std::lock_guard<std::mutex> g(mu);
            entries.push_back(e);
        }
        wake.notify_all();
    }

    // Reads what the client sent so far (mu held) and counts the commands
    // it completed: a frame with count word 0 at once; anything else (a
    // frame with its parameter block, a login text) once the client has
    // gone quiet. A lone continuation byte is no command.
    void drain() {
        char buf[65536];
        for (;;) {
            ssize_t r = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0) break;
            received.append(buf, (size_t)r);
            last_byte = std::chrono::steady_clock::now();
        }
        while (parsed < received.size()) {
            const char c = received[parsed];
            if (c == '.') {
                ++parsed;
                continue;
            }
            if (c == '?' && received.size() - parsed >= 5) {
                uint32_t len = 0;
                for (int i = 1; i <= 4; ++i) len = (len << 8) | (unsigned char)received[parsed + i];
                const size_t whole = 10 + (size_t)len;
                if (received.size() - parsed < whole) break;
                uint32_t count = 0;
                for (int i = 0; i < 4; ++i) count = (count << 8) | (unsigned char)received[parsed + 6 + len + i];
                if (count == 0) {
                    parsed += whole;
                    command_came();
                    continue;
                }
            }
            // Something whose end only the quiet shows.
            if (std::chrono::steady_clock::now() - last_byte < std::chrono::milliseconds(20)) break;
            parsed = received.size();
            command_came();
        }
    }

    // A command with no reply queued for it stays unanswered.
    void command_came() {
        int waiting = 0;
        for (const Entry& e : entries) waiting += e.now ? 0 : 1;
        if (waiting > due) ++due;
    }

    void send_all(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t r = ::send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (r <= 0) return;
            done += (size_t)r;
        }
    }

    void serve() {
        std::unique_lock<std::mutex> g(mu);
        for (;;) {
            if (stopping) return;
            drain();
            if (!entries.empty() && (entries.front().now || due > 0)) {
                Entry e = entries.front();
                entries.pop_front();
                if (!e.now) --due;
                ++sending;
                g.unlock();
                if (e.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(e.delay_ms));
                send_all(e.bytes);
                if (e.close_after) shutdown(peer, SHUT_WR);
                g.lock();
                --sending;
                wake.notify_all();
                continue;
            }
            g.unlock();
            pollfd p{peer, POLLIN, 0};
            poll(&p, 1, 2);
            g.lock();
        }
    }

    std::thread server;
    std::mutex mu;
    std::condition_variable wake;
    std::deque<Entry> entries;
    std::string received;
    size_t handed = 0;
    size_t parsed = 0;
    int due = 0;
    int sending = 0;
    bool stopping = false;
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
};

#endif
