// Read-only constant tables of the Turing cipher, shared by all states.
#ifndef ZQ_TURING_TABLES_H
#define ZQ_TURING_TABLES_H

#include <stdint.h>

extern "C" {
extern const uint8_t Sbox[256];
extern const uint32_t Qbox[256];
// Multab[x]: x times 0xD0, 0x2B, 0x43, 0x67 in GF(2^8) mod 0x14D, from the top byte down.
extern const uint32_t Multab[256];
}

#endif
