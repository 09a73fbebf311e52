// Buffered, big-endian transport over a connection record's socket.
#ifndef ZQC_TRANSPORT_H
#define ZQC_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include "records/conn_attrs.h"
#include "wire/byte_order.h"

// Longest string a reply may announce; a longer (or negative) length is
// refused as a broken stream rather than sizing an allocation.
enum { RH_MAX_STR_LEN = 64 * 1024 * 1024 };

int rh_send(Conn_Attrs* conn, const void* bytes, int count);
int rh_flush(Conn_Attrs* conn);
int rh_send_int16(Conn_Attrs* conn, int16_t value);
int rh_send_int32(Conn_Attrs* conn, int32_t value);
int rh_send_int64(Conn_Attrs* conn, int64_t value);

bool rh_recv(Conn_Attrs* conn, void* buffer, int count);
bool rh_recv_char(Conn_Attrs* conn, char* out);
// n bytes served straight from the receive cache when it holds them all
// (plain stream, nothing pushed back), with the same bookkeeping as
// rh_recv; NULL otherwise (the caller then reads with rh_recv). The bytes
// stay valid until the next receive. Inline: the row reader takes every
// length and fixed value through it.
inline const unsigned char* rh_cache_take(Conn_Attrs* conn, int n);
bool rh_recv_int16(Conn_Attrs* conn, int16_t* out);
bool rh_recv_int32(Conn_Attrs* conn, int32_t* out);
bool rh_recv_int64(Conn_Attrs* conn, int64_t* out);
bool rh_recv_r4(Conn_Attrs* conn, float* out);
bool rh_recv_r8(Conn_Attrs* conn, double* out);
// 0, -4 network failure (or a refused length), -5 no memory.
int rh_recv_str(Conn_Attrs* conn, char** out);

int rh_put_cache_int16(unsigned char* buffer, int& pos, int16_t value);
int rh_put_cache_int32(unsigned char* buffer, int& pos, int32_t value);
int rh_put_cache_int64(unsigned char* buffer, int& pos, int64_t value);
int rh_put_cache(unsigned char* buffer, int& pos, const void* bytes, int count);

void Init(void);

// Leaves one message-kind byte for the next receive (any value, 0x00 too).
void rh_push_back(Conn_Attrs* conn, unsigned char kind);
// A pushed-back byte is waiting.
inline bool rh_has_push_back(const Conn_Attrs* conn) {
    // A reader that only stores the byte (non-zero) is honoured as well.
    return conn->has_push_back != 0 || conn->push_back != 0;
}
// Bytes of the peer that no reader has taken: a pushed-back byte, bytes in
// the receive cache, or bytes waiting on the socket (looked at without
// waiting and without taking them).
bool rh_bytes_waiting(Conn_Attrs* conn);
// Empties the send buffer, the receive cache and the pushed-back byte and
// clears stream_broken (a connection made again starts a new byte stream).
void rh_reset_stream(Conn_Attrs* conn);
// A stream that is out of step with the server: marked broken, buffered
// and cached bytes dropped, the socket shut, so that every later exchange
// fails at once instead of parsing leftovers.
void rh_refuse_stream(Conn_Attrs* conn);

// The bytes the receive cache holds from its read position, for a reader
// that parses several values in place (plain stream, nothing pushed back;
// NULL otherwise, or when it holds none); *n their count. The reader then
// consumes what it used with rh_cache_consume (n at most that count).
inline const unsigned char* rh_cache_span(const Conn_Attrs* conn, int* n) {
    if (conn->use_ssl != 0 || rh_has_push_back(conn)) return nullptr;
    *n = conn->cache_count - conn->cache_pos;
    return *n > 0 ? conn->recv_cache + conn->cache_pos : nullptr;
}

inline void rh_cache_consume(Conn_Attrs* conn, int n) {
    if (n <= 0) return;
    if (conn->cache_count - conn->cache_pos == n) {
        conn->cache_count = 0;
        conn->cache_pos = 0;
    } else {
        conn->cache_pos += n;
    }
}

inline const unsigned char* rh_cache_take(Conn_Attrs* conn, int n) {
    if (conn->use_ssl != 0 || rh_has_push_back(conn)) return nullptr;
    if (conn->cache_count - conn->cache_pos < n) return nullptr;
    const unsigned char* p = conn->recv_cache + conn->cache_pos;
    rh_cache_consume(conn, n);
    return p;
}

// Raw socket helpers for the bytes that bypass the buffers (login text,
// handshake). They take a wait a signal interrupted up again (unless the
// interrupt check says to give up) and go through the test seam.
// Sends all count bytes (MSG_NOSIGNAL); count, or -1.
int rh_sock_send_all(int fd, const void* bytes, size_t count);
// One receive of up to count bytes; what recv answers (0 = peer closed),
// or RH_RECV_GIVEN_UP when a signal interrupted it and the caller's
// interrupt check said to give up (zqc_interrupt.h): no further try then.
enum { RH_RECV_GIVEN_UP = -2 };
long rh_sock_recv(int fd, void* buffer, size_t count);
// Exactly count bytes; false at the first receive that answers <= 0.
bool rh_sock_recv_exact(int fd, void* buffer, size_t count);

#endif
