/*
 * Swaps the transport's two socket function pointers for hooks that serve a scripted reply stream
 * from memory and record what the client sends. The hooks find the attached peer through one
 * process-wide pointer, match the descriptor, and pass calls on other descriptors to the system.
 * Sending and receiving are coupled: a non-empty send sets a flag, and a later consuming receive
 * that finds the stream used up releases the next reply. Nothing here locks.
 */
#include "scripted_peer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "turing.h"
#include "wire/keystream.h"
#include "wire/transport_seam.h"

const unsigned char kPeerKey[32] = {0x51, 0x07, 0x9c, 0x22, 0x3e, 0xa1, 0x60, 0x0d, 0x8b, 0x14, 0xf2,
                                    0x39, 0x7a, 0xc5, 0x01, 0x66, 0x93, 0x2f, 0xd8, 0x4c, 0x10, 0xbe,
                                    0x75, 0x0a, 0xe9, 0x33, 0x5c, 0x87, 0x12, 0x48, 0x6d, 0x2b};

namespace {

Scripted_Peer* g_active = nullptr;

// Both directions keyed with kPeerKey, made once: keying costs more than a
// whole exchange, and every state starts as a copy of these.
void key_states(Conn_Attrs* c) {
    static Conn_Attrs* keyed = nullptr;
    if (keyed == nullptr) {
        keyed = static_cast<Conn_Attrs*>(calloc(1, sizeof(Conn_Attrs)));
        init_turing_key(keyed, kPeerKey, 32);
    }
    // Frees the old states first, since the pointers are overwritten next. Each record gets its
    // own copies, so using them leaves the template at the start of its stream.
    free_turing_states(c);
    c->recv_cipher = static_cast<TuringData*>(malloc(sizeof(TuringData)));
    c->send_cipher = static_cast<TuringData*>(malloc(sizeof(TuringData)));
    if (c->recv_cipher == nullptr || c->send_cipher == nullptr) abort();
    memcpy(c->recv_cipher, keyed->recv_cipher, sizeof(TuringData));
    memcpy(c->send_cipher, keyed->send_cipher, sizeof(TuringData));
}

}  // namespace

Scripted_Peer::~Scripted_Peer() { detach(); }

int64_t Scripted_Peer::script_bytes() const {
    int64_t n = 0;
    for (const std::string& r : script_.replies) n += (int64_t)r.size();
    return n;
}

void Scripted_Peer::attach(Conn_Attrs* conn, const Peer_Script& script) {
    detach();
    script_ = script;
    conn_ = conn;
    // A descriptor of the record's own, which it may shut down and close;
    // nothing goes through it but those two calls.
    static const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    // The record may close its duplicate; the static descriptor stays open for later attaches.
    const int fd = devnull < 0 ? -1 : dup(devnull);
    if (fd < 0) abort();
    if (conn->sock_fd >= 0) close(conn->sock_fd);
    conn->sock_fd = fd;
    fd_ = fd;
    wire_.clear();
    pos_ = 0;
    released_ = 0;
    sent_since_release_ = false;
    dead_ = false;
    sent_.clear();
    sends_ = timeouts_ = after_end_ = receives_ = 0;
    if (script_.enciphered) {
        conn->use_ssl = 1;
        key_states(conn);
        // The peer needs separate states: sharing the client's would advance one keystream twice
        // for the same bytes.
        keys_ = static_cast<Conn_Attrs*>(calloc(1, sizeof(Conn_Attrs)));
        key_states(keys_);
    }
    g_active = this;
    zq_sys_recv = seam_recv;
    zq_sys_send = seam_send;
    // Must come last, because releasing appends to the cleared stream and enciphers only once
    // keys_ is set.
    if (script_.first_now) release_next();
}

// Safe to repeat. Counters and sent bytes stay readable until the next attach, and a peer that is
// no longer the active one leaves the hooks alone.
void Scripted_Peer::detach() {
    if (g_active == this) {
        zq_sys_recv = ::recv;
        zq_sys_send = ::send;
        g_active = nullptr;
    }
    if (keys_ != nullptr) {
        free_turing_states(keys_);
        free(keys_);
        keys_ = nullptr;
    }
    fd_ = -1;
    conn_ = nullptr;
}

// An empty reply still uses up its command: the flag is cleared and the receive that released it
// times out.
void Scripted_Peer::release_next() {
    if (released_ >= script_.replies.size()) return;
    std::string bytes = script_.replies[released_++];
    // The keystream runs in stream order, so enciphering at release is
    // what enciphering at each delivery would be.
    if (keys_ != nullptr && !bytes.empty())
        encrypt_buff(keys_, reinterpret_cast<unsigned char*>(&bytes[0]), (int)bytes.size());
    wire_ += bytes;
    sent_since_release_ = false;
}

// A peek neither releases a reply, moves the position nor changes a counter.
ssize_t Scripted_Peer::on_recv(void* buffer, size_t count, int flags) {
    const bool peek = (flags & MSG_PEEK) != 0;
    if (!peek) ++receives_;
    if (dead_) {
        if (!peek) ++after_end_;
        return 0;
    }
    if (!peek && pos_ == (int64_t)wire_.size() && sent_since_release_) release_next();
    int64_t limit = (int64_t)wire_.size();
    if (script_.cut_at >= 0 && script_.cut_at < limit) limit = script_.cut_at;
    if (script_.stall_at >= 0 && script_.stall_at < limit) limit = script_.stall_at;
    // With 30 bytes released, cut_at 17 and position 10, 7 bytes remain; the receive after those
    // returns 0.
    const int64_t avail = limit - pos_;
    if (avail > 0) {
        const size_t n = (size_t)avail < count ? (size_t)avail : count;
        memcpy(buffer, wire_.data() + pos_, n);
        if (!peek) pos_ += (int64_t)n;
        return (ssize_t)n;
    }
    // When both faults sit at the same byte, the close wins over the stall.
    if (script_.cut_at >= 0 && pos_ >= script_.cut_at &&
        (script_.stall_at < 0 || script_.cut_at <= script_.stall_at)) {
        if (!peek) ++after_end_;
        return 0;
    }
    // Nothing to give: the peer is silent and the receive times out.
    if (!peek) {
        ++timeouts_;
        // Waiting for an unreleased reply counts as a time-out, but not as a receive after the
        // end.
        if (script_.stall_at >= 0 && pos_ >= script_.stall_at) ++after_end_;
    }
    errno = EAGAIN;
    return -1;
}

ssize_t Scripted_Peer::on_send(const void* bytes, size_t count) {
    ++sends_;
    // Sends count from 1, so the default fail_send of 0 matches none. The failing send is counted,
    // but its bytes are not recorded.
    if (dead_ || sends_ == script_.fail_send) {
        dead_ = true;
        errno = EPIPE;
        return -1;
    }
    // Deciphering works in place, so it runs on a copy and leaves the caller's buffer untouched.
    std::string plain(static_cast<const char*>(bytes), count);
    if (keys_ != nullptr && count > 0)
        decrypt_buff(keys_, reinterpret_cast<unsigned char*>(&plain[0]), (int)count);
    sent_ += plain;
    if (count > 0) sent_since_release_ = true;
    return (ssize_t)count;
}

ssize_t Scripted_Peer::seam_recv(int fd, void* buffer, size_t count, int flags) {
    if (g_active == nullptr || fd != g_active->fd_) return ::recv(fd, buffer, count, flags);
    return g_active->on_recv(buffer, count, flags);
}

ssize_t Scripted_Peer::seam_send(int fd, const void* bytes, size_t count, int flags) {
    if (g_active == nullptr || fd != g_active->fd_) return ::send(fd, bytes, count, flags);
    return g_active->on_send(bytes, count);
}
