// Pseudo-random digits from the standard library's process-wide generator.
#ifndef ZQ_PSEUDO_RAND_H
#define ZQ_PSEUDO_RAND_H

#include <stdint.h>

extern "C" {
// A digit from lower to lower + upper (modulo 2^32); seeds the generator once.
uint32_t spPseudoRand(uint32_t lower, uint32_t upper);
}

#endif
