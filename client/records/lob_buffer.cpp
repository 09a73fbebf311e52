// LOB buffers: a list of 1 MiB chunks with a read position, filled by
// appends, by the value conversion and by the "get lob" exchange
// (exec/lob_fetch.cpp).
#include "records/lob_buffer.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <unordered_set>

#include "base/error_codes.h"
#include "zqc_types.h"

namespace {

// Buffers made by ZQC_Create_Lob and not yet freed: a bound value is taken
// for a buffer only when it is one of these.
std::mutex g_live_mutex;
// Built on the first call, so it exists even for code running during static initialisation.
// Callers hold g_live_mutex while they use the reference.
std::unordered_set<const void*>& live_set() {
    static std::unordered_set<const void*> live;
    return live;
}

}  // namespace

unsigned char* lob_room(ZelqaLob_* lob, int32_t* want) {
    const int32_t o = (int32_t)(lob->total_length % LOB_CHUNK_SIZE);
    Lob_Chunk* c = lob->last_chunk;
    // An o of 0 means either no contents or a full last chunk, and total_length tells the two
    // apart. At 1048576 bytes a second chunk is linked; at 0 a chunk that is already there is used
    // again.
    if (c == nullptr || (o == 0 && lob->total_length > 0)) {
        c = static_cast<Lob_Chunk*>(calloc(1, sizeof(Lob_Chunk)));
        if (c == nullptr) return nullptr;
        c->seq = lob->chunk_count;
        if (lob->last_chunk == nullptr) lob->first_chunk = c;
        else lob->last_chunk->next = c;
        lob->last_chunk = c;
        lob->chunk_count++;
    }
    // With 1048570 bytes held, a want of 10 is cut to 6, and the caller asks again for the other
    // 4.
    if (*want > LOB_CHUNK_SIZE - o) *want = LOB_CHUNK_SIZE - o;
    const int32_t need = o + *want;
    if (need > c->capacity) {
        // Grow geometrically up to the logical chunk size.
        int32_t cap = c->capacity > 0 ? c->capacity : 4096;
        while (cap < need) cap = cap > LOB_CHUNK_SIZE / 2 ? LOB_CHUNK_SIZE : cap * 2;
        // The result goes to p first, because a failed realloc leaves the old area valid and the
        // chunk must keep pointing to it.
        unsigned char* p = static_cast<unsigned char*>(realloc(c->data, (size_t)cap));
        if (p == nullptr) return nullptr;
        c->data = p;
        c->capacity = cap;
    }
    return c->data + o;
}

namespace {

void free_chunks(ZelqaLob_* lob) {
    Lob_Chunk* c = lob->first_chunk;
    while (c != nullptr) {
        Lob_Chunk* next = c->next;
        free(c->data);
        free(c);
        c = next;
    }
    lob->first_chunk = nullptr;
    lob->last_chunk = nullptr;
    lob->chunk_count = 0;
}

}  // namespace

int lob_append(ZelqaLob_* lob, const void* data, int64_t n) {
    const unsigned char* src = static_cast<const unsigned char*>(data);
    while (n > 0) {
        int32_t piece = n > LOB_CHUNK_SIZE ? LOB_CHUNK_SIZE : (int32_t)n;
        // piece goes in as the size wanted and comes back as the size granted. Appending 1048580
        // bytes to an empty buffer takes two passes, 1048576 and then 4.
        unsigned char* dst = lob_room(lob, &piece);
        if (dst == nullptr) return ZQC_NO_MEMORY;
        memcpy(dst, src, (size_t)piece);
        // Must happen before the next lob_room call, which works out its write address from
        // total_length.
        lob->total_length += piece;
        src += piece;
        n -= piece;
    }
    return ZQC_OK;
}

// Handle_Kind and the entry in the live set stay, so the buffer can be filled again.
void lob_empty(ZelqaLob_* lob) {
    free_chunks(lob);
    lob->state = LOB_EMPTY;
    lob->total_length = 0;
    lob->read_pos = 0;
    free(lob->descriptor);
    lob->descriptor = nullptr;
    free(lob->Error_Text);
    lob->Error_Text = nullptr;
}

void lob_free(ZelqaLob_* lob) {
    if (lob == nullptr) return;
    {
        std::lock_guard<std::mutex> g(g_live_mutex);
        // Taken out of the set before the memory goes, so that lob_is_live on another thread
        // cannot read a freed record.
        live_set().erase(lob);
    }
    lob_empty(lob);
    free(lob);
}

bool lob_is_live(const void* p) {
    if (p == nullptr) return false;
    std::lock_guard<std::mutex> g(g_live_mutex);
    // Membership is tested first: p may point to anything, and its Handle_Kind may be read only
    // once p is known to be a buffer.
    return live_set().count(p) != 0 && static_cast<const ZelqaLob_*>(p)->Handle_Kind == ZQC_HK_LOB;
}

void lob_set_error(ZelqaLob_* lob, const char* text) {
    free(lob->Error_Text);
    lob->Error_Text = text ? strdup(text) : nullptr;
}

ZelqaLob_* lob_new() {
    ZelqaLob_* lob = static_cast<ZelqaLob_*>(calloc(1, sizeof(ZelqaLob_)));
    if (lob == nullptr) return nullptr;
    lob->Handle_Kind = ZQC_HK_LOB;
    std::lock_guard<std::mutex> g(g_live_mutex);
    live_set().insert(lob);
    return lob;
}

int lob_read(ZelqaLob_* lob, char* dst, int n) {
    const int64_t left = lob->total_length - lob->read_pos;
    // The comparison is made in 64 bits, so left is narrowed only when it is smaller than n. A
    // negative n ends in the return of 0 below.
    const int count = left < n ? (int)left : n;
    if (count <= 0 || lob->first_chunk == nullptr) return 0;
    Lob_Chunk* c = lob->first_chunk;
    // Read position 2097162 skips two chunks and starts at offset 10 of the third.
    for (int64_t i = lob->read_pos / LOB_CHUNK_SIZE; i > 0 && c != nullptr; --i) c = c->next;
    int64_t off = lob->read_pos % LOB_CHUNK_SIZE;
    int done = 0;
    while (done < count && c != nullptr) {
        int piece = (int)(LOB_CHUNK_SIZE - off);
        if (piece > count - done) piece = count - done;
        memcpy(dst + done, c->data + off, (size_t)piece);
        done += piece;
        off = 0;
        c = c->next;
    }
    lob->read_pos += done;
    return done;
}

int lob_set_read_pos(ZelqaLob_* lob, int pos) {
    // The end itself is a valid position, from which lob_read returns 0. A rejected pos leaves
    // read_pos unchanged.
    if (pos >= 0 && pos <= lob->total_length) {
        lob->read_pos = pos;
        return pos;
    }
    char* text = pos > lob->total_length
                     ? error_format(EC_READ_POS_PAST_END, pos, (int)lob->total_length)
                     : error_format(EC_READ_POS_BAD, pos);
    free(lob->Error_Text);
    lob->Error_Text = text;
    return ZQC_ERR;
}
