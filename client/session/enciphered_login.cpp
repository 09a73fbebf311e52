// The enciphered login: raw RSA for the session key and the login text,
// then one Turing keystream state per direction.
#include "session/enciphered_login.h"

#include <stdlib.h>
#include <string.h>

#include "mp_arith.h"
#include "os_random.h"
#include "turing.h"
#include "wire/keystream.h"
#include "wire/transport.h"

namespace {

// d[0] is the least significant word. Bytes are combined by shifts, so the result does not depend
// on the host's byte order: 01 02 00 00 gives 0x00000201.
void digits_from_le(uint32_t d[8], const unsigned char* b) {
    for (int i = 0; i < 8; ++i)
        d[i] = uint32_t(b[4 * i]) | (uint32_t(b[4 * i + 1]) << 8) | (uint32_t(b[4 * i + 2]) << 16) |
               (uint32_t(b[4 * i + 3]) << 24);
}

void digits_to_le(unsigned char* b, const uint32_t d[8]) {
    for (int i = 0; i < 8; ++i) {
        b[4 * i] = (unsigned char)d[i];
        b[4 * i + 1] = (unsigned char)(d[i] >> 8);
        b[4 * i + 2] = (unsigned char)(d[i] >> 16);
        b[4 * i + 3] = (unsigned char)(d[i] >> 24);
    }
}

// Replaces the 32 bytes by m^e mod n, read and written as one little-endian number. m must be
// below the modulus, or decryption would give m mod n instead.
void rsa_block(Conn_Attrs* conn, unsigned char* block) {
    uint32_t m[8], c[8];
    digits_from_le(m, block);
    mpModExp(c, m, conn->rsa_exponent, conn->rsa_modulus, 8);
    digits_to_le(block, c);
    explicit_bzero(m, sizeof m);
    explicit_bzero(c, sizeof c);
}

// Wiped on every way out: they hold the session key and the password.
struct Secrets {
    unsigned char key[ZQC_SESSION_KEY_LEN];
    uint32_t words[8];
    unsigned char packet[ZQC_LOGIN_PACKET];
    Secrets() { memset(this, 0, sizeof *this); }
    ~Secrets() { explicit_bzero(this, sizeof *this); }
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;
};

}  // namespace

void rsa_encrypt(Conn_Attrs* conn, unsigned char* area, int count) {
    if (area == nullptr || count <= 0) return;
    while (count >= ZQC_RSA_BLOCK) {
        rsa_block(conn, area);
        area += ZQC_RSA_BLOCK;
        count -= ZQC_RSA_BLOCK;
    }
    if (count == 0) return;
    unsigned char block[ZQC_RSA_BLOCK] = {0};
    memcpy(block, area, size_t(count));
    rsa_block(conn, block);
    // A whole block is written back even for a short tail, so the area needs room for count
    // rounded up to 32: 40 bytes become 64.
    memcpy(area, block, sizeof block);
    explicit_bzero(block, sizeof block);
}

// The buffer must have room for 2 * (len / 30) more bytes. With 65 characters q is 2: the last 5
// and the terminator move from 60 to 64, then group 1 from 30 to 32. Each group with its two bytes
// fills one RSA block, and 0x07 as the top byte keeps that block below 2^251, under an accepted
// modulus.
void insert_7(char* login_text) {
    const size_t len = strlen(login_text);
    const size_t q = len / 30;
    if (q == 0) return;
    // Back to front, so that no group is overwritten before it moves.
    memmove(login_text + 32 * q, login_text + 30 * q, len - 30 * q + 1);
    for (size_t i = q; i-- > 0;) {
        memmove(login_text + 32 * i, login_text + 30 * i, 30);
        login_text[32 * i + 30] = 0x07;
        login_text[32 * i + 31] = 0x07;
    }
}

void make_session_key(unsigned char key[ZQC_SESSION_KEY_LEN], const uint32_t words[8], const char* password) {
    digits_to_le(key, words);
    const size_t plen = password ? strlen(password) : 0;
    if (plen > 0)
        for (int i = 0; i < ZQC_SESSION_KEY_LEN; ++i) key[i] ^= (unsigned char)password[i % plen];
    // Cleared after the XOR, which could set the bit again; the key is then below 2^255 and so
    // below an accepted modulus.
    key[31] &= 0x7F;
}

bool server_key_acceptable(const Conn_Attrs* conn) {
    const uint32_t* e = conn->rsa_exponent;
    const uint32_t* n = conn->rsa_modulus;
    const size_t te = mpSizeof(e, 8);
    if (te == 0 || (te == 1 && e[0] < 3)) return false;
    if ((n[0] & 1) == 0) return false;
    return (n[7] & 0x80000000u) != 0;
}

bool Login_ssl_exchange(Conn_Attrs* conn, const char* login_text) {
    free_turing_states(conn);
    conn->send_fill = 0;
    const size_t len = strlen(login_text);
    // At 449 characters q is 14, so 449 + 28 + 33 = 510 bytes fit the packet's 512; 450 would need
    // 513.
    if (len > ZQC_SSL_TEXT_MAX) return false;

    if (rh_sock_send_all(conn->sock_fd, "~ssl~", 5) < 0) return false;

    unsigned char server_key[64];
    if (!rh_sock_recv_exact(conn->sock_fd, server_key, sizeof server_key)) return false;
    digits_from_le(conn->rsa_exponent, server_key);
    digits_from_le(conn->rsa_modulus, server_key + 32);
    // Refused before anything secret goes out: e < 3 sends the key in the
    // clear, and a block at or above the modulus would not survive.
    if (!server_key_acceptable(conn)) return false;

    Secrets s;
    if (!os_random_bytes(s.words, sizeof s.words)) return false;
    make_session_key(s.key, s.words, conn->password);

    memcpy(s.packet, s.key, ZQC_SESSION_KEY_LEN);
    char* text = reinterpret_cast<char*>(s.packet + ZQC_RSA_BLOCK);
    memcpy(text, login_text, len + 1);
    insert_7(text);
    const size_t q = len / 30;
    const size_t packed = len + 2 * q;
    // The 33 is the key block plus the text's terminator. With 65 characters, 69 + 33 = 102 bytes
    // make 4 blocks, which is q + 2.
    rsa_encrypt(conn, s.packet, int(packed + 33));
    const size_t packet_len = ZQC_RSA_BLOCK * (q + 2);
    if (rh_sock_send_all(conn->sock_fd, s.packet, packet_len) < 0) return false;

    // s.key is still plain here, as only its copy in the packet was enciphered.
    init_turing_key(conn, s.key, ZQC_SESSION_KEY_LEN);
    return conn->recv_cipher != nullptr;
}
