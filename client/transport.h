// Buffered, big-endian transport over a connection record's socket.
#ifndef ZQC_TRANSPORT_H
#define ZQC_TRANSPORT_H

#include <stdint.h>

#include "conn_attrs.h"

extern "C" {

// 1 once any connect ran: numbers then travel big-endian.
extern unsigned char g_little_tail;

int rh_send(Conn_Attrs* conn, const void* bytes, int count);
int rh_flush(Conn_Attrs* conn);
int rh_send_int16(Conn_Attrs* conn, int16_t value);
int rh_send_int32(Conn_Attrs* conn, int32_t value);
int rh_send_int64(Conn_Attrs* conn, int64_t value);

bool rh_recv(Conn_Attrs* conn, void* buffer, int count);
bool rh_recv_char(Conn_Attrs* conn, char* out);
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

}

#endif
