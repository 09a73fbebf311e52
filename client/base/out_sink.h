// The one place the library prints: every line goes to one stream
// (standard output unless a test points it elsewhere) and is flushed at
// once, so that whoever reads the process's fd 1 sees each line as it is
// written and in order.
#ifndef ZQC_OUT_SINK_H
#define ZQC_OUT_SINK_H

#include <stdio.h>

// printf-like; the caller's text is only ever an argument, never the format.
void out_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text and a line feed, as puts writes it.
void out_line(const char* text);

// The stream the lines go to; NULL puts standard output back.
void out_set_stream(FILE* stream);

#endif
