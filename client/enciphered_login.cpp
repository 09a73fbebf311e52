// Placeholder until the cipher lands: an enciphered login fails cleanly.
#include "enciphered_login.h"

#include <string.h>

extern "C" {
void rsa_encrypt(Conn_Attrs*, unsigned char*, int) {}
void insert_7(char*) {}
void init_turing_key(Conn_Attrs*, const unsigned char*, int) {}
void encrypt_buff(Conn_Attrs*, unsigned char*, int) {}
void decrypt_buff(Conn_Attrs*, unsigned char*, int) {}
}

// Leaves both cipher fields null; a repeated call changes nothing.
void free_turing_states(Conn_Attrs* conn) {
    conn->recv_cipher = nullptr;
    conn->send_cipher = nullptr;
}

// Reports failure for any connection, and clears the cipher fields first so that neither stays set
// after the refusal.
bool Login_ssl_exchange(Conn_Attrs* conn, const char*) {
    free_turing_states(conn);
    return false;
}
