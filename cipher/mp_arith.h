// Unsigned multiple-precision arithmetic on 32-bit digits, least
// significant digit first, up to modular exponentiation (raw RSA).
#ifndef ZQ_MP_ARITH_H
#define ZQ_MP_ARITH_H

#include <stddef.h>
#include <stdint.h>

enum { MP_WORK_DIGITS = 104, MP_MAX_MODDIGITS = 52 };

extern "C" {
void mpSetZero(uint32_t* a, size_t n);
void mpSetDigit(uint32_t* a, uint32_t d, size_t n);
void mpSetEqual(uint32_t* a, const uint32_t* b, size_t n);
size_t mpSizeof(const uint32_t* a, size_t n);
int mpCompare(const uint32_t* a, const uint32_t* b, size_t n);
uint32_t mpAdd(uint32_t* w, const uint32_t* u, const uint32_t* v, size_t n);
uint32_t mpShiftLeft(uint32_t* a, const uint32_t* b, size_t s, size_t n);
uint32_t mpShiftRight(uint32_t* a, const uint32_t* b, size_t s, size_t n);
int spMultiply(uint32_t p[2], uint32_t x, uint32_t y);
int spDivide(uint32_t* q, uint32_t* r, const uint32_t u[2], uint32_t v);
uint32_t mpShortDiv(uint32_t* q, const uint32_t* u, uint32_t v, size_t n);
int mpMultiply(uint32_t* w, const uint32_t* u, const uint32_t* v, size_t n);
// v is normalised in place during the call and restored before it returns.
int mpDivide(uint32_t* q, uint32_t* r, const uint32_t* u, size_t nu, uint32_t* v, size_t nv);
int mpModulo(uint32_t* r, const uint32_t* u, size_t nu, uint32_t* v, size_t nv);
int mpModMult(uint32_t* a, const uint32_t* x, const uint32_t* y, uint32_t* m, size_t n);
int mpModExp(uint32_t* y, const uint32_t* x, const uint32_t* e, uint32_t* m, size_t n);
}

#endif
