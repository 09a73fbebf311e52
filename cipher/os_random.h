// The operating system's random source, for session key material.
#ifndef ZQ_OS_RANDOM_H
#define ZQ_OS_RANDOM_H

#include <stddef.h>

// Fills out with count random bytes: getrandom, else /dev/urandom. False
// when neither delivers (out is then wiped).
bool os_random_bytes(void* out, size_t count);

#endif
