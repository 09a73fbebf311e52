// An in-process peer behind the transport's seam: the socket calls of one
// connection record are answered from a script, byte-exact and at once,
// with the faults a failing server or network makes at any byte.
//
//   Scripted_Peer peer;
//   Peer_Script s;
//   s.replies = {declare_reply, "K", fetch_reply, "K"};  // one per command
//   s.cut_at = 17;                   // the peer goes after 17 reply bytes
//   peer.attach(conn, s);            // conn->sock_fd is now the peer's
//   ... calls on conn ...
//   peer.detach();                   // the system calls are back
//
// A reply is released when the client, having sent something since the
// last release, reads and has taken every byte released so far: so no reply
// is there before its command, and a client that reads without sending sees
// a silent peer. first_now releases reply 0 at once, for a reader called
// without a command.
//
// Faults count the bytes of the replies as released, one after the other:
// cut_at: after that many, receives answer 0 (the peer closed); stall_at:
// after that many, each receive times out (-1, EAGAIN), as a socket with a
// receive time-out does; fail_send: that send (1-based) fails (EPIPE), and
// the connection is gone after it (sends fail, receives answer 0).
// enciphered: both directions pass the session keystream keyed with
// kPeerKey, as init_turing_key keys the client's (the test keys the record
// itself).
#ifndef ZQ_SCRIPTED_PEER_H
#define ZQ_SCRIPTED_PEER_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "records/conn_attrs.h"

struct Peer_Script {
    std::vector<std::string> replies;
    bool first_now = false;
    int64_t cut_at = -1;
    int64_t stall_at = -1;
    int fail_send = 0;
    bool enciphered = false;
};

extern const unsigned char kPeerKey[32];

class Scripted_Peer {
public:
    Scripted_Peer() = default;
    ~Scripted_Peer();
    Scripted_Peer(const Scripted_Peer&) = delete;
    Scripted_Peer& operator=(const Scripted_Peer&) = delete;

    // Gives conn a descriptor of the peer's (a copy of /dev/null's, which
    // the record may shut down and close) and installs the seam. An enciphered
    // script also keys conn's keystream states with kPeerKey.
    void attach(Conn_Attrs* conn, const Peer_Script& script);
    // The system's socket calls again.
    void detach();

    // Bytes the client sent, deciphered.
    const std::string& sent() const { return sent_; }
    int sends() const { return sends_; }
    // Receives answered with a time-out, and receives after the peer went
    // (answered 0 or with a time-out).
    int timeouts() const { return timeouts_; }
    int receives_after_end() const { return after_end_; }
    int receives() const { return receives_; }
    // Reply bytes the client has taken.
    int64_t delivered() const { return pos_; }
    // Reply bytes released so far (the whole script once all are).
    int64_t released_bytes() const { return (int64_t)wire_.size(); }
    size_t replies_released() const { return released_; }
    // All reply bytes of the script.
    int64_t script_bytes() const;
    bool gone() const { return dead_; }

private:
    static ssize_t seam_recv(int fd, void* buffer, size_t count, int flags);
    static ssize_t seam_send(int fd, const void* bytes, size_t count, int flags);
    ssize_t on_recv(void* buffer, size_t count, int flags);
    ssize_t on_send(const void* bytes, size_t count);
    void release_next();

    Peer_Script script_;
    Conn_Attrs* conn_ = nullptr;
    Conn_Attrs* keys_ = nullptr;   // the peer's own keystream states
    int fd_ = -1;
    std::string wire_;             // released reply bytes, as on the wire
    int64_t pos_ = 0;
    size_t released_ = 0;
    bool sent_since_release_ = false;
    bool dead_ = false;
    std::string sent_;
    int sends_ = 0;
    int timeouts_ = 0;
    int after_end_ = 0;
    int receives_ = 0;
};

#endif
