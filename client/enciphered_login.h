// The enciphered login exchange and the keystream helpers around it.
#ifndef ZQC_ENCIPHERED_LOGIN_H
#define ZQC_ENCIPHERED_LOGIN_H

#include "conn_attrs.h"

extern "C" {
void rsa_encrypt(Conn_Attrs* conn, unsigned char* area, int count);
void insert_7(char* login_text);
void init_turing_key(Conn_Attrs* conn, const unsigned char* key, int key_len);
void encrypt_buff(Conn_Attrs* conn, unsigned char* bytes, int count);
void decrypt_buff(Conn_Attrs* conn, unsigned char* bytes, int count);
}

// Frees both keystream states (both become NULL).
void free_turing_states(Conn_Attrs* conn);

// Runs the handshake up to (not including) the login answer: "~ssl~", the
// server's key, the RSA login packet, and keys both states. login_text is
// the enciphered form of the login text. False on any failure, with the
// states freed.
bool Login_ssl_exchange(Conn_Attrs* conn, const char* login_text);

#endif
