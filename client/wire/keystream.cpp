/*
 * Enciphers and deciphers session bytes by XOR with a Turing keystream. One key sets up a receive
 * and a send state, and both directions share one loop that advances just the state it is given.
 * Each state must therefore see its bytes in stream order, with none skipped or repeated.
 */
#include "wire/keystream.h"

#include <stdlib.h>
#include <string.h>

#include "turing.h"

namespace {

// XOR with the block at position counter mod 340; each block serves 3400 bytes.
void apply_keystream(TuringData* t, unsigned char* bytes, int count) {
    if (t == nullptr || bytes == nullptr) return;
    while (count > 0) {
        int pos = t->keystream_pos;
        int run = ZQC_KEYSTREAM_REUSE - pos;
        if (run > count) run = count;
        // The index follows from the stored position, so the sizes of the calls do not matter: at
        // 3390 it is 330, and run is at most 10.
        int idx = pos % TURING_BLOCK;
        for (int i = 0; i < run; ++i) {
            bytes[i] ^= t->keystream[idx];
            if (++idx == TURING_BLOCK) idx = 0;
        }
        bytes += run;
        count -= run;
        t->keystream_pos = pos + run;
        if (t->keystream_pos == ZQC_KEYSTREAM_REUSE) {
            // Renewing the block at once keeps the position below the limit, so run is above 0 on
            // every pass.
            turing_gen(t, t->keystream);
            t->keystream_pos = 0;
        }
    }
}

TuringData* new_state(const unsigned char* key, int key_len) {
    TuringData* t = static_cast<TuringData*>(calloc(1, sizeof(TuringData)));
    if (t == nullptr) return nullptr;
    turing_key(t, key, key_len);
    turing_IV(t, nullptr, 0);
    turing_gen(t, t->keystream);
    t->keystream_pos = 0;
    return t;
}

void free_state(TuringData*& t) {
    if (t == nullptr) return;
    // A plain memset before free could be optimised away.
    explicit_bzero(t, sizeof(TuringData));
    free(t);
    t = nullptr;
}

}  // namespace

void init_turing_key(Conn_Attrs* conn, const unsigned char* key, int key_len) {
    free_turing_states(conn);
    conn->recv_cipher = new_state(key, key_len);
    conn->send_cipher = new_state(key, key_len);
    // If one allocation fails the other state goes too, so the connection holds both or neither.
    if (conn->recv_cipher == nullptr || conn->send_cipher == nullptr) free_turing_states(conn);
}

void encrypt_buff(Conn_Attrs* conn, unsigned char* bytes, int count) {
    apply_keystream(conn->send_cipher, bytes, count);
}

void decrypt_buff(Conn_Attrs* conn, unsigned char* bytes, int count) {
    apply_keystream(conn->recv_cipher, bytes, count);
}

void free_turing_states(Conn_Attrs* conn) {
    free_state(conn->recv_cipher);
    free_state(conn->send_cipher);
}
