// Turing stream cipher. The register words stay in place: a block is 85
// steps, a multiple of 17, so a moving start index returns to 0 each block.
#include "turing.h"

#include <stdlib.h>

#include "turing_tables.h"

namespace {

// Produces a key stream in blocks from a 17-word shift register. turing_key turns the key into
// words and four lookup tables, turing_IV uses both to fill the register, and turing_gen runs 17
// rounds that each write 20 bytes and move the register on by five steps. The calls must come in
// that order, but a new IV can be loaded without repeating the key setup. The stream is only
// written to out; combining it with data is left to the caller.
inline uint32_t rotl(uint32_t w, int n) {
    n &= 31;
    return n ? (w << n) | (w >> (32 - n)) : w;
}

// Byte i counted from the most significant (i = 0).
inline uint32_t byte_of(uint32_t w, int i) { return (w >> (24 - 8 * i)) & 0xFF; }

// Assembles the word byte by byte, so the result doesn't depend on the host's byte order.
inline uint32_t load_be(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be(unsigned char* p, uint32_t w) {
    p[0] = (unsigned char)(w >> 24);
    p[1] = (unsigned char)(w >> 16);
    p[2] = (unsigned char)(w >> 8);
    p[3] = (unsigned char)w;
}

// Each step replaces one byte by its Sbox value and mixes a Qbox word into the other three. The
// steps must stay in order, since each looks up a byte the earlier ones have changed.
uint32_t fixedS(uint32_t w) {
    uint32_t x = Sbox[byte_of(w, 0)];
    w = ((w ^ Qbox[x]) & 0x00FFFFFF) | (x << 24);
    x = Sbox[byte_of(w, 1)];
    w = ((w ^ rotl(Qbox[x], 8)) & 0xFF00FFFF) | (x << 16);
    x = Sbox[byte_of(w, 2)];
    w = ((w ^ rotl(Qbox[x], 16)) & 0xFFFF00FF) | (x << 8);
    x = Sbox[byte_of(w, 3)];
    w = ((w ^ rotl(Qbox[x], 24)) & 0xFFFFFF00) | x;
    return w;
}

// r turns the word before the lookup: with r = 1, bytes 1, 2, 3 and 0 go to S0, S1, S2 and S3.
inline uint32_t S(const TuringData* t, uint32_t w, int r) {
    return t->S0[byte_of(w, r)] ^ t->S1[byte_of(w, (r + 1) & 3)] ^ t->S2[byte_of(w, (r + 2) & 3)] ^
           t->S3[byte_of(w, (r + 3) & 3)];
}

// Logical register word i while the start index is Z.
#define RW(Z, i) R[((Z) + (i)) % TURING_LFSRLEN]

// One register step with start Z: the new word takes the oldest word's place.
#define STEP(Z)                                                                              \
    do {                                                                                     \
        uint32_t r0 = RW(Z, 0);                                                              \
        RW(Z, 0) = RW(Z, 15) ^ RW(Z, 4) ^ (r0 << 8) ^ Multab[r0 >> 24];                      \
    } while (0)

// Z is a template argument so that the register indices are constants at compile time.
template <int Z>
inline void round20(TuringData* t, unsigned char* out) {
    uint32_t* R = t->R;
    STEP(Z);
    constexpr int Z1 = Z + 1;
    // Word 16 under the new start is the one the step above has just written.
    uint32_t a = RW(Z1, 16), b = RW(Z1, 13), c = RW(Z1, 6), d = RW(Z1, 1), e = RW(Z1, 0);
    // Mixes the five words: e becomes the sum of all, then is added to the other four.
    e += a + b + c + d;
    a += e; b += e; c += e; d += e;
    a = S(t, a, 0); b = S(t, b, 1); c = S(t, c, 2); d = S(t, d, 3); e = S(t, e, 0);
    e += a + b + c + d;
    a += e; b += e; c += e; d += e;
    STEP(Z + 1);
    STEP(Z + 2);
    STEP(Z + 3);
    constexpr int Z4 = Z + 4;
    // Adds fresh register words after three more steps, so the output isn't the mixed state alone.
    // The fifth step must wait until these are read.
    a += RW(Z4, 14); b += RW(Z4, 12); c += RW(Z4, 8); d += RW(Z4, 1); e += RW(Z4, 0);
    store_be(out, a);
    store_be(out + 4, b);
    store_be(out + 8, c);
    store_be(out + 12, d);
    store_be(out + 16, e);
    STEP(Z + 4);
}

#undef STEP
#undef RW

}  // namespace

extern "C" {

// The last word becomes the sum of all, then is added to the others, modulo 2^32: 1, 2, 3 becomes
// 7, 8, 6.
void mixwords(uint32_t* w, int n) {
    if (n < 2) return;
    uint32_t s = 0;
    for (int i = 0; i < n - 1; ++i) s += w[i];
    w[n - 1] += s;
    for (int i = 0; i < n - 1; ++i) w[i] += w[n - 1];
}

void turing_key(TuringData* t, const unsigned char* key, int len) {
    if (len < 0) len = 0;
    if (len > TURING_MAXKEY) len = TURING_MAXKEY;
    // Drops an incomplete last word: 18 bytes are used as 16, giving keylen 4.
    len &= ~3;
    t->keylen = 0;
    for (int j = 0; j < len; j += 4) t->K[t->keylen++] = fixedS(load_be(key + j));
    mixwords(t->K, t->keylen);

    uint32_t* tables[4] = {t->S0, t->S1, t->S2, t->S3};
    for (int tb = 0; tb < 4; ++tb) {
        const int shift = 24 - 8 * tb;
        for (uint32_t j = 0; j < 256; ++j) {
            uint32_t k = j, w = 0;
            // Sends the index through Sbox once per key word, using only that word's byte tb, and
            // collects Qbox words on the way.
            for (int i = 0; i < t->keylen; ++i) {
                k = Sbox[byte_of(t->K[i], tb) ^ k];
                w ^= rotl(Qbox[k], i + 8 * tb);
            }
            // The final k takes byte tb of the entry, the place w is cleared for.
            tables[tb][j] = (w & ~(0xFFu << shift)) | (k << shift);
        }
    }
}

// Rewrites the whole register, so the previous stream position is lost. Unlike the key setup, it
// aborts on a length it can't use.
void turing_IV(TuringData* t, const unsigned char* iv, int len) {
    if (len < 0 || (len & 3) != 0 || len + 4 * t->keylen > TURING_MAXKIV) abort();
    int i = 0;
    for (int j = 0; j < len; j += 4) t->R[i++] = fixedS(load_be(iv + j));
    for (int j = 0; j < t->keylen; ++j) t->R[i++] = t->K[j];
    // Records both lengths in words: keylen 4 and an 8-byte IV give 0x01020342.
    t->R[i++] = (uint32_t(t->keylen) << 4) | (uint32_t(len) >> 2) | 0x01020300;
    for (int j = 0; i < TURING_LFSRLEN; ++i, ++j) t->R[i] = S(t, t->R[j] + t->R[i - 1], 0);
    mixwords(t->R, TURING_LFSRLEN);
}

int turing_gen(TuringData* t, unsigned char* out) {
    round20<0>(t, out);
    round20<5>(t, out + 20);
    round20<10>(t, out + 40);
    round20<15>(t, out + 60);
    // Each start is the previous one plus 5, modulo 17, so 15 is followed by 3; the rounds can't
    // be reordered.
    round20<3>(t, out + 80);
    round20<8>(t, out + 100);
    round20<13>(t, out + 120);
    round20<1>(t, out + 140);
    round20<6>(t, out + 160);
    round20<11>(t, out + 180);
    round20<16>(t, out + 200);
    round20<4>(t, out + 220);
    round20<9>(t, out + 240);
    round20<14>(t, out + 260);
    round20<2>(t, out + 280);
    round20<7>(t, out + 300);
    round20<12>(t, out + 320);
    return TURING_BLOCK;
}

}
