// LOB buffer: contents held in a list of chunks of 1 MiB each.
#ifndef ZQC_LOB_BUFFER_H
#define ZQC_LOB_BUFFER_H

#include <stdint.h>

#include "records/conn_attrs.h"
#include "zqc_types.h"

enum { LOB_CHUNK_SIZE = 1048576 };

enum Lob_State { LOB_EMPTY = 0, LOB_WRITING = 1, LOB_COMPLETE = 2 };

// Chunk i holds content bytes [i MiB, (i+1) MiB); every chunk but the last
// is full. The area is allocated at the size first needed and grows up to
// LOB_CHUNK_SIZE, so a small value costs no full megabyte.
struct Lob_Chunk {
    int32_t seq;
    unsigned char* data;
    Lob_Chunk* next;
    int32_t capacity;         // bytes allocated at data
};

struct ZelqaLob_ {
    int32_t Handle_Kind;      // ZQC_HK_LOB
    int32_t chunk_count;
    int32_t state;            // Lob_State
    int64_t total_length;
    int64_t read_pos;
    Lob_Chunk* last_chunk;
    Lob_Chunk* first_chunk;
    char* descriptor;
    char* Error_Text;
};

// A new empty buffer, known as live; NULL without memory.
ZelqaLob_* lob_new();
// Up to n bytes from the read position on into dst, the position moved on:
// the bytes copied.
int lob_read(ZelqaLob_* lob, char* dst, int n);
// The read position: pos (0 to the total length), or -1 with a text in the
// buffer.
int lob_set_read_pos(ZelqaLob_* lob, int pos);

// Appends n bytes (n <= 0 does nothing). 0, or -5 without memory (the
// bytes appended before stay).
int lob_append(ZelqaLob_* lob, const void* data, int64_t n);
// Frees the chunks and texts; the record returns to the empty state.
void lob_empty(ZelqaLob_* lob);
// Frees everything, the record included; lob may be NULL.
void lob_free(ZelqaLob_* lob);
// p is a live buffer made by ZQC_Create_Lob and not yet freed.
bool lob_is_live(const void* p);
// Replaces the buffer's Error_Text with a copy of text (NULL clears it).
void lob_set_error(ZelqaLob_* lob, const char* text);

// Room at the end of the contents for at most *want bytes (cut to what the
// last chunk holds; a chunk is added when the last is full): the write
// address, or NULL without memory. The caller adds what it wrote to
// total_length.
unsigned char* lob_room(ZelqaLob_* lob, int32_t* want);

#endif
