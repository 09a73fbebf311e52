// Buffered transport: send buffer, receive cache, one pushed-back byte,
// big-endian numbers and length-prefixed strings, with the keystream of an
// enciphered connection applied on the way.
#include "wire/transport.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "wire/byte_order.h"
#include "wire/keystream.h"
#include "wire/transport_seam.h"
#include "zqc_interrupt.h"

std::atomic<unsigned char> g_little_tail{0};

zq_send_fn zq_sys_send = ::send;
zq_recv_fn zq_sys_recv = ::recv;
zq_alloc_fn zq_sys_alloc = ::malloc;

namespace {

std::atomic<ZQC_Interrupt_Check> g_interrupt_check{nullptr};

// A wait a signal interrupted: given up when the caller's check says so.
bool give_up_wait() {
    const ZQC_Interrupt_Check check = g_interrupt_check.load(std::memory_order_acquire);
    return check != nullptr && check() != 0;
}

const int kDirectChunk = 2049;   // chunks this long bypass the buffer
const int kPlainTries = 3;       // receives in a row that may answer <= 0

bool enciphered(const Conn_Attrs* conn) { return conn->use_ssl != 0; }

// The record can carry bytes: it has a socket, its stream is in step (a
// refused stream may still hold the peer's bytes, which are no reply), and
// an enciphered record has both keystream states (a refused enciphered
// login frees them while use_ssl stays set; such a record must not fall
// back to plaintext).
bool usable(const Conn_Attrs* conn) {
    if (conn->sock_fd < 0 || conn->stream_broken) return false;
    if (enciphered(conn) && (conn->recv_cipher == nullptr || conn->send_cipher == nullptr))
        return false;
    return true;
}

template <typename T>
bool recv_number(Conn_Attrs* conn, T* out) {
    unsigned char bytes[sizeof(T)];
    if (!rh_recv(conn, bytes, (int)sizeof(T))) return false;
    *out = from_wire<T>(bytes);
    return true;
}

template <typename T>
int send_number(Conn_Attrs* conn, T value) {
    unsigned char bytes[sizeof(T)];
    to_wire(bytes, value);
    return rh_send(conn, bytes, (int)sizeof(T));
}

template <typename T>
int put_number(unsigned char* buffer, int& pos, T value) {
    to_wire(buffer + pos, value);
    pos += (int)sizeof(T);
    return pos;
}

// Sends the buffered bytes; the buffer is empty afterwards whatever the
// outcome. The byte count sent (0 for an empty buffer), or -1.
int flush_buffer(Conn_Attrs* conn) {
    int fill = conn->send_fill;
    conn->send_fill = 0;
    if (fill <= 0) return 0;
    return rh_sock_send_all(conn->sock_fd, conn->send_buf, (size_t)fill);
}

}  // namespace

int rh_sock_send_all(int fd, const void* bytes, size_t count) {
    if (fd < 0) return -1;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t r = zq_sys_send(fd, p + done, count - done, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR && !give_up_wait()) continue;
            return -1;
        }
        if (r == 0) return -1;
        done += (size_t)r;
    }
    return (int)done;
}

long rh_sock_recv(int fd, void* buffer, size_t count) {
    if (fd < 0) return -1;
    for (;;) {
        ssize_t r = zq_sys_recv(fd, buffer, count, 0);
        if (r < 0 && errno == EINTR) {
            if (give_up_wait()) return RH_RECV_GIVEN_UP;
            continue;
        }
        return (long)r;
    }
}

bool rh_sock_recv_exact(int fd, void* buffer, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    while (got < count) {
        long r = rh_sock_recv(fd, p + got, count - got);
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return true;
}

int rh_send(Conn_Attrs* conn, const void* bytes, int count) {
    if (count == 0) return 0;
    if (count < 0 || bytes == nullptr) return -1;
    if (!usable(conn)) {
        conn->send_fill = 0;
        return -1;
    }
    const bool enc = enciphered(conn);

    if (count >= kDirectChunk) {
        // Encipher a copy first, so that the keystream follows the stream
        // order (the chunk goes out after the buffered bytes, which already
        // took their keystream) and the caller's bytes stay untouched.
        unsigned char* copy = nullptr;
        const void* out = bytes;
        if (enc) {
            copy = static_cast<unsigned char*>(zq_sys_alloc((size_t)count));
            if (copy == nullptr) {
                // The buffered bytes took their keystream already: dropping
                // them leaves the server's keystream ahead of ours.
                conn->send_fill = 0;
                conn->stream_broken = 1;
                return -1;
            }
            memcpy(copy, bytes, (size_t)count);
            encrypt_buff(conn, copy, count);
            out = copy;
        }
        int result = flush_buffer(conn);
        if (result != -1) result = rh_sock_send_all(conn->sock_fd, out, (size_t)count);
        free(copy);
        return result;
    }

    int result = 0;
    if (conn->send_fill + count >= ZQC_SEND_BUF_SIZE) result = flush_buffer(conn);
    unsigned char* dst = conn->send_buf + conn->send_fill;
    memcpy(dst, bytes, (size_t)count);
    if (enc) encrypt_buff(conn, dst, count);
    conn->send_fill += count;
    return result;
}

int rh_flush(Conn_Attrs* conn) {
    if (conn->send_fill == 0) return 0;
    if (!usable(conn)) {
        conn->send_fill = 0;
        return -1;
    }
    return flush_buffer(conn) == -1 ? -1 : 0;
}

int rh_send_int16(Conn_Attrs* conn, int16_t value) { return send_number(conn, value); }
int rh_send_int32(Conn_Attrs* conn, int32_t value) { return send_number(conn, value); }
int rh_send_int64(Conn_Attrs* conn, int64_t value) { return send_number(conn, value); }

bool rh_recv(Conn_Attrs* conn, void* buffer, int count) {
    if (count < 0) return false;
    if (count == 0) return true;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int got = 0;
    if (rh_has_push_back(conn)) {
        out[0] = conn->push_back;
        conn->push_back = 0;
        conn->has_push_back = 0;
        got = 1;
        if (count == 1) return true;
    }
    if (!usable(conn)) return false;

    if (enciphered(conn)) {
        // Exactly the missing bytes, straight into the caller's buffer; the
        // first failed receive ends the read (the keystream must not skip).
        if (!rh_sock_recv_exact(conn->sock_fd, out + got, (size_t)(count - got))) return false;
        decrypt_buff(conn, out + got, count - got);
        return true;
    }

    while (got < count) {
        if (conn->cache_count == 0) {
            long r = 0;
            int tries = 0;
            do {
                r = rh_sock_recv(conn->sock_fd, conn->recv_cache, ZQC_RECV_CACHE_SIZE);
                tries++;
            } while (r <= 0 && r != RH_RECV_GIVEN_UP && tries < kPlainTries);
            if (r <= 0) return false;
            conn->cache_count = (int)r;
            conn->cache_pos = 0;
        }
        const int have = conn->cache_count - conn->cache_pos;
        const int n = have < count - got ? have : count - got;
        memcpy(out + got, conn->recv_cache + conn->cache_pos, (size_t)n);
        got += n;
        conn->cache_pos += n;
        if (conn->cache_pos == conn->cache_count) {
            conn->cache_count = 0;
            conn->cache_pos = 0;
        }
    }
    return true;
}

bool rh_recv_char(Conn_Attrs* conn, char* out) { return rh_recv(conn, out, 1); }

bool rh_recv_int16(Conn_Attrs* conn, int16_t* out) { return recv_number(conn, out); }
bool rh_recv_int32(Conn_Attrs* conn, int32_t* out) { return recv_number(conn, out); }
bool rh_recv_int64(Conn_Attrs* conn, int64_t* out) { return recv_number(conn, out); }
bool rh_recv_r4(Conn_Attrs* conn, float* out) { return recv_number(conn, out); }
bool rh_recv_r8(Conn_Attrs* conn, double* out) { return recv_number(conn, out); }

int rh_recv_str(Conn_Attrs* conn, char** out) {
    *out = nullptr;
    int32_t len = 0;
    if (!rh_recv_int32(conn, &len)) return ZQC_NET_ERR;
    // The length comes from the peer: refuse what cannot be a text before
    // it sizes anything.
    if (len < 0 || len > RH_MAX_STR_LEN) return ZQC_NET_ERR;
    char* text = static_cast<char*>(calloc((size_t)len + 1, 1));
    if (text == nullptr) return ZQC_NO_MEMORY;
    if (!rh_recv(conn, text, len)) {
        free(text);
        return ZQC_NET_ERR;
    }
    *out = text;
    return 0;
}

int rh_put_cache_int16(unsigned char* buffer, int& pos, int16_t value) { return put_number(buffer, pos, value); }
int rh_put_cache_int32(unsigned char* buffer, int& pos, int32_t value) { return put_number(buffer, pos, value); }
int rh_put_cache_int64(unsigned char* buffer, int& pos, int64_t value) { return put_number(buffer, pos, value); }

int rh_put_cache(unsigned char* buffer, int& pos, const void* bytes, int count) {
    if (count > 0) {
        memcpy(buffer + pos, bytes, (size_t)count);
        pos += count;
    }
    return pos;
}

void Init(void) { g_little_tail.store(1, std::memory_order_relaxed); }

extern "C" void ZQC_SetInterruptCheck(ZQC_Interrupt_Check check) {
    g_interrupt_check.store(check, std::memory_order_release);
}


void rh_push_back(Conn_Attrs* conn, unsigned char kind) {
    conn->push_back = kind;
    conn->has_push_back = 1;
}


bool rh_bytes_waiting(Conn_Attrs* conn) {
    if (rh_has_push_back(conn) || conn->cache_count > conn->cache_pos) return true;
    if (conn->sock_fd < 0) return false;
    unsigned char b;
    for (;;) {
        ssize_t r = zq_sys_recv(conn->sock_fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

void rh_refuse_stream(Conn_Attrs* conn) {
    rh_reset_stream(conn);
    conn->stream_broken = 1;
    if (conn->sock_fd > 0) shutdown(conn->sock_fd, SHUT_RDWR);
}

void rh_reset_stream(Conn_Attrs* conn) {
    conn->send_fill = 0;
    conn->cache_count = 0;
    conn->cache_pos = 0;
    conn->push_back = 0;
    conn->has_push_back = 0;
    conn->stream_broken = 0;
}
