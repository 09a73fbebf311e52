// Helpers for the parameter tests: big-endian byte strings and a capture of
// everything a connection sends, read by a thread so that blocks of several
// MiB need not fit the socket buffer.
#ifndef ZQ_PARAM_TEST_UTIL_H
#define ZQ_PARAM_TEST_UTIL_H

#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "records/conn_record.h"
#include "wire/transport.h"

inline std::string be(uint64_t v, int width) {
    std::string s((size_t)width, '\0');
    for (int i = 0; i < width; ++i) s[(size_t)i] = (char)(v >> (8 * (width - 1 - i)));
    return s;
}
inline std::string b16(int v) { return be((uint16_t)v, 2); }
inline std::string b32(int64_t v) { return be((uint32_t)v, 4); }
inline std::string b64(uint64_t v) { return be(v, 8); }

// A connection record on one end of a socketpair; send() runs the given
// writes, flushes and returns every byte that reached the peer.
struct Capture_Conn {
    Conn_Attrs* conn = nullptr;
    int peer = -1;

    Capture_Conn() {
        Init();
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        conn = conn_new_record();
        conn->sock_fd = sv[0];
        peer = sv[1];
    }
    ~Capture_Conn() {
        if (peer >= 0) close(peer);
        if (conn != nullptr) {
            if (conn->sock_fd >= 0) close(conn->sock_fd);
            sem_destroy(&conn->conn_lock);
            free(conn->Error_Text);
            free(conn);
        }
    }
    std::string send(const std::function<void(Conn_Attrs*)>& writes) {
        std::string got;
        std::thread reader([&] {
            char buf[65536];
            for (;;) {
                ssize_t r = ::recv(peer, buf, sizeof buf, 0);
                if (r <= 0) return;
                got.append(buf, (size_t)r);
            }
        });
        writes(conn);
        rh_flush(conn);
        shutdown(conn->sock_fd, SHUT_WR);
        reader.join();
        return got;
    }
};

#endif
