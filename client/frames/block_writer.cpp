/*
 * Gathers small pieces in a fixed area and passes full stretches, and large pieces directly, to a
 * sink in the order written. A block starts with bw_init and ends with bw_finish, which hands over
 * the remainder. The first failed emit sets a flag that stops later output, so the result can be
 * checked once at the end.
 */
#include "frames/block_writer.h"

#include <string.h>

#include "wire/transport.h"

namespace {

void emit(Block_Writer* w, const void* bytes, size_t n) {
    if (w->failed || n == 0) return;
    if (!w->sink.emit(w->sink.ctx, bytes, n)) w->failed = true;
}

void emit_area(Block_Writer* w) {
    const size_t n = w->fill;
    w->fill = 0;
    emit(w, w->area, n);
}

bool transport_emit(void* ctx, const void* bytes, size_t n) {
    return rh_send(static_cast<Conn_Attrs*>(ctx), bytes, (int)n) != -1;
}

}  // namespace

Block_Sink transport_block_sink(Conn_Attrs* conn) { return Block_Sink{transport_emit, conn}; }

void bw_init(Block_Writer* w, Block_Sink sink) {
    w->sink = sink;
    w->fill = 0;
    w->failed = false;
}

void bw_put(Block_Writer* w, const void* bytes, size_t n) {
    // Large values go as they are rather than through the area.
    if (n >= sizeof w->area) {
        bw_put_ref(w, bytes, n);
        return;
    }
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (n > 0 && !w->failed) {
        // Emptied only when more bytes follow: with 2000 buffered, a put of 100 copies 48, emits
        // 2048 and keeps 52.
        if (w->fill == sizeof w->area) emit_area(w);
        size_t take = sizeof w->area - w->fill;
        if (take > n) take = n;
        memcpy(w->area + w->fill, p, take);
        w->fill += take;
        p += take;
        n -= take;
    }
}

void bw_put_ref(Block_Writer* w, const void* bytes, size_t n) {
    if (n == 0) return;
    // The buffered bytes come earlier in the block, so they must go first.
    emit_area(w);
    emit(w, bytes, n);
}

bool bw_finish(Block_Writer* w) {
    emit_area(w);
    return !w->failed;
}
