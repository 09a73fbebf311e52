// Column descriptions, the in-memory row record and the row memory pool.
#ifndef ZQC_ROW_RECORD_H
#define ZQC_ROW_RECORD_H

#include <stdint.h>
#include <string.h>

#include "base/wire_type.h"

struct FieldInfo {
    char* table_name;    // NULL when the name had no table part
    char* column_name;
    char* alias_name;    // NULL without an alias
    int32_t wire_type;
    int32_t c_type;      // getSQLCType(wire_type)
    int32_t modifier;
    int32_t flags;
    int32_t slot_offset; // from the first bitmap byte
    int32_t value_width; // wire_fixed_width(wire_type): 0 = out of line
};

// A row: 24-byte header (bytes 4..23 row id), then a bitmap of two bits per
// column (NULL, out of line), then packed, unaligned slots.
struct RhRow {
    unsigned char header[24];
};

enum { RH_ROW_HEADER = 24, RH_ROW_ID_MAX = 20, RH_SLOT_PTR = 16 };

struct Mem_Block {
    Mem_Block* next;
    int32_t area_size;
    int32_t used;
    int32_t remaining;
    char* area;
};

struct Result_Mem {
    Mem_Block* first_block;
    Mem_Block* cur_block;
    // Emptied 64 KiB blocks a new block is taken from first (RS_reuse).
    Mem_Block* spare_blocks;
};

enum { RS_BLOCK_SIZE = 65536 };

Result_Mem* RS_mem_init();
// Rules 2 and 3 of the pool (a new block, or an area of its own).
char* RS_malloc_slow(Result_Mem* pool, int len);
// Takes a malloc'ed area of size bytes into the pool, which frees it with
// the rest; the area, or NULL (out of memory: the area stays the caller's).
char* RS_adopt(Result_Mem* pool, char* area, int32_t size);
void RS_destroy(Result_Mem* pool);
// Empties the pool for the next rows: its 64 KiB blocks are kept, their
// pages already mapped, and areas of their own are freed. Nothing handed
// out before may be used after. False when no 64 KiB block was left (the
// pool can then only be destroyed).
bool RS_reuse(Result_Mem* pool);

// Under AddressSanitizer every piece is an area of its own, so that the
// sanitizer knows its bounds: a row or value written past its end inside a
// shared block would go unseen.
#if defined(__SANITIZE_ADDRESS__)
#define ZQ_POOL_PIECES_ALONE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_POOL_PIECES_ALONE 1
#endif
#endif

// An area of its own for len + 1 bytes; NULL as RS_malloc.
char* RS_malloc_alone(Result_Mem* pool, int len);

// len + 1 bytes from the pool's blocks (the rules of RS_malloc_slow), NULL
// when memory ran out or len is negative or too large.
inline char* RS_malloc_shared(Result_Mem* pool, int len) {
    Mem_Block* b = pool->cur_block;
    if (len >= 0 && len < b->remaining) {
        char* p = b->area + b->used;
        b->used += len + 1;
        b->remaining -= len + 1;
        return p;
    }
    return RS_malloc_slow(pool, len);
}

// len + 1 bytes of the pool, NULL as above.
inline char* RS_malloc(Result_Mem* pool, int len) {
#ifdef ZQ_POOL_PIECES_ALONE
    return RS_malloc_alone(pool, len);
#else
    return RS_malloc_shared(pool, len);
#endif
}

inline unsigned char* row_bitmap(RhRow* row) {
    return reinterpret_cast<unsigned char*>(row) + RH_ROW_HEADER;
}

inline bool isNull(RhRow* row, int i) {
    return (row_bitmap(row)[i >> 2] >> (2 * (i & 3))) & 1;
}
inline bool isPtr(RhRow* row, int i) {
    return (row_bitmap(row)[i >> 2] >> (2 * (i & 3) + 1)) & 1;
}
inline void setNull(RhRow* row, int i) {
    row_bitmap(row)[i >> 2] |= (unsigned char)(1u << (2 * (i & 3)));
}
inline void clrNull(RhRow* row, int i) {
    row_bitmap(row)[i >> 2] &= (unsigned char)~(1u << (2 * (i & 3)));
}
inline void setPtr(RhRow* row, int i) {
    row_bitmap(row)[i >> 2] |= (unsigned char)(2u << (2 * (i & 3)));
}

inline unsigned char* row_slot(RhRow* row, const FieldInfo* fields, int i) {
    return row_bitmap(row) + fields[i].slot_offset;
}

// Address of column i's value; NULL for a NULL column (length untouched).
inline char* getData(RhRow* row, FieldInfo* fields, int i, int* length) {
    if (isNull(row, i)) return nullptr;
    unsigned char* slot = row_slot(row, fields, i);
    if (isPtr(row, i)) {
        char* p;
        if (length) memcpy(length, slot, 4);
        memcpy(&p, slot + 8, sizeof p);
        return p;
    }
    if (length) *length = fields[i].value_width ? fields[i].value_width : RH_SLOT_PTR;
    return reinterpret_cast<char*>(slot);
}

template <typename T>
inline void row_set_fixed(RhRow* row, FieldInfo* fields, int i, T v) {
    memcpy(row_slot(row, fields, i), &v, sizeof v);
    clrNull(row, i);
}
inline void setDataBool(RhRow* row, FieldInfo* fields, int i, char v) { row_set_fixed(row, fields, i, v); }
inline void setDataI1(RhRow* row, FieldInfo* fields, int i, char v) { row_set_fixed(row, fields, i, v); }
inline void setDataI2(RhRow* row, FieldInfo* fields, int i, short v) { row_set_fixed(row, fields, i, v); }
inline void setDataI4(RhRow* row, FieldInfo* fields, int i, int v) { row_set_fixed(row, fields, i, v); }
inline void setDataI8(RhRow* row, FieldInfo* fields, int i, long long v) { row_set_fixed(row, fields, i, v); }
inline void setDataR4(RhRow* row, FieldInfo* fields, int i, float v) { row_set_fixed(row, fields, i, v); }
inline void setDataR8(RhRow* row, FieldInfo* fields, int i, double v) { row_set_fixed(row, fields, i, v); }
// Stores the out-of-line pair; the caller sets the pointer flag first.
// An out-of-line value's slot: its length, four zero bytes, its area.
inline void put_area_slot(unsigned char* slot, char* bytes, int length) {
    memcpy(slot, &length, 4);
    memset(slot + 4, 0, 4);
    memcpy(slot + 8, &bytes, sizeof bytes);
}
inline void setDataBin(RhRow* row, FieldInfo* fields, int i, char* bytes, int length) {
    put_area_slot(row_slot(row, fields, i), bytes, length);
    clrNull(row, i);
}

// A cleared row of size bytes (plus one spare) with columns 0..n-1 NULL.
inline RhRow* createRow_inMemls(Result_Mem* pool, int size, int n) {
    char* p = RS_malloc(pool, size);
    if (!p) return nullptr;
    memset(p, 0, (size_t)size);
    unsigned char* bm = reinterpret_cast<unsigned char*>(p) + RH_ROW_HEADER;
    int full = n >> 2;
    memset(bm, 0x55, (size_t)full);
    if (n & 3) bm[full] = (unsigned char)(0x55 & ((1u << (2 * (n & 3))) - 1));
    return reinterpret_cast<RhRow*>(p);
}

// Slot length of a wire type in a row: 1, 2, 4, 8, or 16 (out of line).
int getTypeLen(int wire_type);

// Bitmap bytes and row size of a column layout; fills each slot_offset.
int row_layout(FieldInfo* fields, int n);

#endif
