// The session keystream below the transport: one Turing state per
// direction, both keyed with the session key, each byte XORed with the
// current 340-byte block at the position counter modulo 340; a block serves
// 3400 bytes.
#ifndef ZQC_KEYSTREAM_H
#define ZQC_KEYSTREAM_H

#include "records/conn_attrs.h"

enum { ZQC_KEYSTREAM_REUSE = 3400 };     // bytes served by one 340-byte block

// Keys both states with key (the previous ones are freed); both stay NULL
// without memory.
void init_turing_key(Conn_Attrs* conn, const unsigned char* key, int key_len);
// In place, on the send and the receive state; nothing without a state.
void encrypt_buff(Conn_Attrs* conn, unsigned char* bytes, int count);
void decrypt_buff(Conn_Attrs* conn, unsigned char* bytes, int count);
// Frees both states (wiped first; both become NULL).
void free_turing_states(Conn_Attrs* conn);

#endif
