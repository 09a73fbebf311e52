// The enciphered login exchange: raw RSA for the session key and the login
// text; the keystream it keys lies below the transport (wire/keystream.h).
#ifndef ZQC_ENCIPHERED_LOGIN_H
#define ZQC_ENCIPHERED_LOGIN_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "wire/keystream.h"

enum {
    ZQC_SESSION_KEY_LEN = 32,
    ZQC_RSA_BLOCK = 32,
    ZQC_LOGIN_PACKET = 512,        // sixteen RSA blocks
    ZQC_SSL_TEXT_MAX = 449         // longest login text the packet holds
};

// Raw RSA of the area in 32-byte little-endian blocks (the last one
// zero-padded) with the server's key.
void rsa_encrypt(Conn_Attrs* conn, unsigned char* area, int count);
// Two 0x07 bytes after every 30 characters of the text, in place.
void insert_7(char* login_text);

// The session key from eight 32-bit words: each laid out least significant
// byte first, byte i XORed with password[i % strlen(password)], the top bit
// of byte 31 cleared.
void make_session_key(unsigned char key[ZQC_SESSION_KEY_LEN], const uint32_t words[8], const char* password);

// The server's key is usable: exponent at least 3, modulus odd and at
// least 2^255 (the key block must stay below it).
bool server_key_acceptable(const Conn_Attrs* conn);

// Runs the handshake up to (not including) the login answer: "~ssl~", the
// server's key, the RSA login packet, and keys both states. login_text is
// the enciphered form of the login text. False on any failure, with the
// states freed; a text over ZQC_SSL_TEXT_MAX characters is refused before
// anything is sent, a bad server key before the packet is sent.
bool Login_ssl_exchange(Conn_Attrs* conn, const char* login_text);

#endif
