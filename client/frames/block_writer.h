// The writer behind the parameter and batch blocks: it gathers bytes in a
// buffer of its own and hands every stretch of them, and each large piece
// by reference, to a sink. The block writers never touch the transport;
// the sender gives them a sink that does (or a test one that collects).
#ifndef ZQC_BLOCK_WRITER_H
#define ZQC_BLOCK_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "records/conn_attrs.h"
#include "wire/byte_order.h"

struct Block_Sink {
    // false when the bytes could not go: the block is then lost.
    bool (*emit)(void* ctx, const void* bytes, size_t n);
    void* ctx;
};

// The sink of a block on its way to the server: the connection's send
// buffer (rh_send).
Block_Sink transport_block_sink(Conn_Attrs* conn);

// Below the transport's direct-send size, so that the stretches still
// share its send buffer with the frame before them.
enum { BLOCK_WRITER_AREA = 2048 };

struct Block_Writer {
    Block_Sink sink;
    size_t fill;
    bool failed;        // a stretch did not go: nothing more is written
    unsigned char area[BLOCK_WRITER_AREA];
};

void bw_init(Block_Writer* w, Block_Sink sink);
// Copies n bytes into the block.
void bw_put(Block_Writer* w, const void* bytes, size_t n);
// Hands the buffered bytes, then these n bytes as they are, to the sink.
void bw_put_ref(Block_Writer* w, const void* bytes, size_t n);
// Hands what is buffered to the sink: !failed.
bool bw_finish(Block_Writer* w);

template <typename T>
inline void bw_put_number(Block_Writer* w, T value) {
    unsigned char bytes[sizeof(T)];
    to_wire(bytes, value);
    bw_put(w, bytes, sizeof bytes);
}
inline void bw_put16(Block_Writer* w, int16_t v) { bw_put_number(w, v); }
inline void bw_put32(Block_Writer* w, int32_t v) { bw_put_number(w, v); }
inline void bw_put64(Block_Writer* w, int64_t v) { bw_put_number(w, v); }

#endif
