// The Turing stream cipher, table-driven: one state per keystream.
#ifndef ZQ_TURING_H
#define ZQ_TURING_H

#include <stdint.h>

enum { TURING_LFSRLEN = 17, TURING_MAXKEY = 32, TURING_MAXKIV = 48, TURING_BLOCK = 340 };

struct TuringData {
    int32_t keylen;                  // key words in K, 0 to 8
    uint32_t K[8];
    uint32_t R[TURING_LFSRLEN];
    uint32_t S0[256], S1[256], S2[256], S3[256];
    int32_t keystream_pos;           // the user's byte counter; untouched here
    unsigned char keystream[TURING_BLOCK];
};

extern "C" {
void turing_key(TuringData* t, const unsigned char* key, int len);
// Aborts the process on an IV length the cipher does not accept.
void turing_IV(TuringData* t, const unsigned char* iv, int len);
// Writes the next 340 keystream bytes; returns 340.
int turing_gen(TuringData* t, unsigned char* out);
void mixwords(uint32_t* w, int n);
}

#endif
