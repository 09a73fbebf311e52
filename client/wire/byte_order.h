// Byte order of numbers on the wire. Every number travels big-endian: once
// any connect has run (g_little_tail set) a number is swapped between host
// and wire order.
#ifndef ZQC_BYTE_ORDER_H
#define ZQC_BYTE_ORDER_H

#include <stdint.h>
#include <string.h>

#include <atomic>

// 1 once any connect ran: numbers then travel big-endian. Written by every
// connect from any thread, hence atomic.
extern std::atomic<unsigned char> g_little_tail;

inline bool wire_swaps() { return g_little_tail.load(std::memory_order_relaxed) != 0; }

// Writes value's width bytes in wire order.
template <typename T>
inline void to_wire(unsigned char* out, T value) {
    unsigned char host[sizeof(T)];
    memcpy(host, &value, sizeof(T));
    if (wire_swaps()) {
        for (size_t i = 0; i < sizeof(T); i++) out[i] = host[sizeof(T) - 1 - i];
    } else {
        memcpy(out, host, sizeof(T));
    }
}

template <typename T>
inline T from_wire(const unsigned char* in) {
    unsigned char host[sizeof(T)];
    if (wire_swaps()) {
        for (size_t i = 0; i < sizeof(T); i++) host[i] = in[sizeof(T) - 1 - i];
    } else {
        memcpy(host, in, sizeof(T));
    }
    T value;
    memcpy(&value, host, sizeof(T));
    return value;
}

// Stores w wire bytes (1, 2, 4 or 8) at dst in host order: the row
// reader's path for every fixed value.
inline void wire_to_host(unsigned char* dst, const unsigned char* src, int w) {
    if (!wire_swaps()) {
        memcpy(dst, src, (size_t)w);
        return;
    }
    switch (w) {
    case 1:
        *dst = *src;
        break;
    case 2: {
        uint16_t v;
        memcpy(&v, src, 2);
        v = __builtin_bswap16(v);
        memcpy(dst, &v, 2);
        break;
    }
    case 4: {
        uint32_t v;
        memcpy(&v, src, 4);
        v = __builtin_bswap32(v);
        memcpy(dst, &v, 4);
        break;
    }
    default: {
        uint64_t v;
        memcpy(&v, src, 8);
        v = __builtin_bswap64(v);
        memcpy(dst, &v, 8);
        break;
    }
    }
}

#endif
