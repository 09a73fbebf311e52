/*
 * Writes each text to the current stream and flushes it; a null in the shared atomic pointer
 * stands for stdout.
 */
#include "base/out_sink.h"

#include <stdarg.h>

#include <atomic>

namespace {

std::atomic<FILE*> g_stream{nullptr};

FILE* stream() {
    FILE* s = g_stream.load(std::memory_order_relaxed);
    return s != nullptr ? s : stdout;
}

}  // namespace

void out_print(const char* fmt, ...) {
    // Read once, so a change of stream cannot split this line from its flush.
    FILE* s = stream();
    va_list ap;
    va_start(ap, fmt);
    vfprintf(s, fmt, ap);
    va_end(ap);
    fflush(s);
}

void out_line(const char* text) {
    FILE* s = stream();
    fputs(text, s);
    fputc('\n', s);
    fflush(s);
}

void out_set_stream(FILE* s) { g_stream.store(s, std::memory_order_relaxed); }
