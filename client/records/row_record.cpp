/*
 * Hands out memory for a result from a pool of blocks and computes where each field sits in a row.
 * RS_mem_init makes the pool with one current block. RS_malloc_slow takes room from that block,
 * moves on to another or gives the request its own area, while RS_malloc_alone and RS_adopt enter
 * separate areas. Pieces are not freed singly: RS_destroy releases the whole pool, and RS_reuse
 * empties it for another round.
 */
#include "records/row_record.h"

#include <stdint.h>
#include <stdlib.h>


static Mem_Block* new_block(int32_t area_size, bool zeroed) {
    Mem_Block* b = static_cast<Mem_Block*>(malloc(sizeof(Mem_Block)));
    if (!b) return nullptr;
    b->area = static_cast<char*>(zeroed ? calloc(1, (size_t)area_size) : malloc((size_t)area_size));
    if (!b->area) {
        free(b);
        return nullptr;
    }
    b->next = nullptr;
    b->area_size = area_size;
    b->used = 0;
    b->remaining = area_size;
    return b;
}

// An area of its own, full, entered ahead of the current block so that
// the current block keeps its free space. Only RS_destroy and RS_reuse
// walk the list, so placing it right behind the first block is as good and
// O(1).
static void link_own_area(Result_Mem* pool, Mem_Block* b) {
    b->used = b->area_size;
    b->remaining = 0;
    Mem_Block* first = pool->first_block;
    if (first == pool->cur_block) {
        b->next = first;
        pool->first_block = b;
    } else {
        b->next = first->next;
        first->next = b;
    }
}

Result_Mem* RS_mem_init() {
    Result_Mem* pool = static_cast<Result_Mem*>(malloc(sizeof(Result_Mem)));
    if (!pool) return nullptr;
    Mem_Block* b = new_block(RS_BLOCK_SIZE, false);
    if (!b) {
        free(pool);
        return nullptr;
    }
    pool->first_block = b;
    pool->cur_block = b;
    pool->spare_blocks = nullptr;
    return pool;
}

char* RS_malloc_slow(Result_Mem* pool, int len) {
    // len + 1 must fit the block's int32 bookkeeping.
    if (len < 0 || len > INT32_MAX - 1) return nullptr;
    Mem_Block* cur = pool->cur_block;
    // The comparison is strict because a request takes len + 1 bytes: with 100 remaining, 99 still
    // fits and 100 does not.
    if (len < cur->remaining) return RS_malloc_shared(pool, len);
    int32_t need = len + 1;
    // The current block is given up only when at most half of it is free. Otherwise the request
    // gets its own area and the block goes on serving smaller ones.
    if (len < RS_BLOCK_SIZE && cur->remaining <= RS_BLOCK_SIZE / 2) {
        // A spare keeps the bytes of its earlier use and a new block is uninitialised, while the
        // separate area below is zeroed. Callers therefore cannot count on zeros.
        Mem_Block* b = pool->spare_blocks;
        if (b) {
            pool->spare_blocks = b->next;
        } else {
            b = new_block(RS_BLOCK_SIZE, false);
            if (!b) return nullptr;
        }
        b->next = cur->next;
        cur->next = b;
        pool->cur_block = b;
        b->used = need;
        b->remaining = RS_BLOCK_SIZE - need;
        return b->area;
    }
    Mem_Block* b = new_block(need, true);
    if (!b) return nullptr;
    link_own_area(pool, b);
    return b->area;
}

char* RS_malloc_alone(Result_Mem* pool, int len) {
    if (len < 0 || len > INT32_MAX - 1) return nullptr;
    Mem_Block* b = new_block(len + 1, false);
    if (!b) return nullptr;
    link_own_area(pool, b);
    return b->area;
}

// On success the pool owns area and releases it with free, so it must come from malloc. On NULL it
// remains the caller's.
char* RS_adopt(Result_Mem* pool, char* area, int32_t size) {
    Mem_Block* b = static_cast<Mem_Block*>(malloc(sizeof(Mem_Block)));
    if (!b) return nullptr;
    b->area = area;
    b->area_size = size;
    link_own_area(pool, b);
    return area;
}

static void free_blocks(Mem_Block* b) {
    while (b) {
        Mem_Block* next = b->next;
        free(b->area);
        free(b);
        b = next;
    }
}

void RS_destroy(Result_Mem* pool) {
    if (!pool) return;
    free_blocks(pool->first_block);
    free_blocks(pool->spare_blocks);
    free(pool);
}

bool RS_reuse(Result_Mem* pool) {
    Mem_Block* keep = nullptr;
    Mem_Block* b = pool->first_block;
    while (b) {
        Mem_Block* next = b->next;
        // Size alone decides, so a separate area of exactly RS_BLOCK_SIZE is kept as well. The
        // first block kept becomes the current one and the others become spares.
        if (b->area_size != RS_BLOCK_SIZE) {
            free(b->area);
            free(b);
        } else {
            b->used = 0;
            b->remaining = RS_BLOCK_SIZE;
            if (!keep) {
                keep = b;
            } else {
                b->next = pool->spare_blocks;
                pool->spare_blocks = b;
            }
        }
        b = next;
    }
    pool->first_block = pool->cur_block = keep;
    // The pool then has no current block, which RS_malloc_slow would dereference, so the caller
    // must not allocate from it.
    if (!keep) return false;
    keep->next = nullptr;
    return true;
}

int getTypeLen(int wire_type) {
    int w = wire_fixed_width(wire_type);
    // Width 0 means that the type has no fixed width, and its slot takes RH_SLOT_PTR bytes.
    return w ? w : RH_SLOT_PTR;
}

int row_layout(FieldInfo* fields, int n) {
    // Two bits per column, rounded up to whole bytes: 5 columns need 10 bits, so 2 bytes.
    int bitmap = (2 * n + 7) / 8;
    int offset = bitmap;
    for (int i = 0; i < n; ++i) {
        fields[i].value_width = wire_fixed_width(fields[i].wire_type);
        // Offsets start after the bitmap and leave out RH_ROW_HEADER, which only the returned size
        // includes. Two columns of widths 4 and 0 get offsets 1 and 5.
        fields[i].slot_offset = offset;
        const int w = fields[i].value_width;
        offset += w ? w : RH_SLOT_PTR;
    }
    return RH_ROW_HEADER + offset;
}
