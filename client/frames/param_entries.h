// What the parameter and batch blocks share: how an entry's name goes out
// and how a fixed value is read from the caller's bytes.
#ifndef ZQC_PARAM_ENTRIES_H
#define ZQC_PARAM_ENTRIES_H

#include <string.h>

#include "frames/block_writer.h"
#include "records/param_set.h"

// Never bound (direction 0): goes out as a NULL IN value.
inline bool entry_unbound(const ZQCSParam* set, int i) {
    return set->directions == nullptr || set->directions[i] == 0 || set->c_types == nullptr;
}

// Reads a fixed-width host value from at most avail bytes (the rest zero),
// so that a short IN copy is never read past its end.
template <typename T>
inline T read_fixed(const void* p, int avail) {
    T v;
    memset(&v, 0, sizeof v);
    if (p == nullptr) return v;
    size_t n = avail < 0 ? 0 : (size_t)avail;
    if (n > sizeof v) n = sizeof v;
    memcpy(&v, p, n);
    return v;
}

// The int16 name count and the name; a longer (server-described) name is cut.
inline void put_name(Block_Writer* w, const ZQCSParam* set, int i) {
    const char* name = set->param_names != nullptr ? set->param_names[i] : nullptr;
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n > ZQC_MAX_PARAM_NAME) n = ZQC_MAX_PARAM_NAME;
    bw_put16(w, (int16_t)n);
    bw_put(w, name, n);
}

// The head of an entry: name, direction, wire type.
inline void put_head(Block_Writer* w, const ZQCSParam* set, int i, int direction, int wire) {
    put_name(w, set, i);
    bw_put16(w, (int16_t)direction);
    bw_put16(w, (int16_t)wire);
}

#endif
