// The TCP connect of a connection record.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "records/conn_record.h"
#include "session/connection.h"
#include "wire/transport.h"

namespace {

void set_flag(int fd, int level, int name) {
    int one = 1;
    setsockopt(fd, level, name, &one, sizeof one);
}

// connect() interrupted by a signal goes on in the background; wait for its
// outcome instead of taking EINTR for a refusal.
bool connect_to(int fd, const sockaddr_in& addr) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno != EINTR) return false;
    pollfd p{};
    p.fd = fd;
    p.events = POLLOUT;
    int r;
    do {
        r = poll(&p, 1, -1);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    return err == 0;
}

}  // namespace

void conn_close_socket(Conn_Attrs* conn) {
    if (conn->sock_fd >= 0) {
        close(conn->sock_fd);
        conn->sock_fd = -1;
    }
}

bool Build_connect(Conn_Attrs* conn) {
    conn_close_socket(conn);
    // A new connection is a new byte stream: nothing buffered, cached or
    // pushed back for the old one may be taken for the new server's bytes.
    rh_reset_stream(conn);
    g_little_tail.store(1, std::memory_order_relaxed);

    // Dotted IPv4 only; inet_pton refuses the short and octal forms that
    // would silently name another host.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(conn->port);
    if (inet_pton(AF_INET, conn->server_ip, &addr.sin_addr) != 1) return false;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    set_flag(fd, SOL_SOCKET, SO_REUSEADDR);
    set_flag(fd, IPPROTO_TCP, TCP_NODELAY);
    set_flag(fd, SOL_SOCKET, SO_KEEPALIVE);
    if (conn->recv_timeout > 0) {
        timeval tv{};
        tv.tv_sec = conn->recv_timeout;
        tv.tv_usec = 0;
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    if (!connect_to(fd, addr)) {
        close(fd);
        return false;
    }
    // Every close is a reset: no orderly shutdown, no farewell.
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    conn->sock_fd = fd;
    return true;
}
