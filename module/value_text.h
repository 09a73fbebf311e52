// The texts parameter values travel as: floats in their shortest form that
// reads back to the same double, decimal texts without an exponent, and
// the date and time texts. Plain C++, no interpreter: the writers put no
// terminator and return the number of characters written.
#ifndef PYZQ_VALUE_TEXT_H
#define PYZQ_VALUE_TEXT_H

#include <stddef.h>
#include <stdint.h>

// Room for any text zq_double_repr writes.
enum { ZQ_DOUBLE_REPR_MAX = 32 };

// A finite double as the interpreter's repr shows it ("1.5", "0.1", "1e-20",
// "1e+50", "150.0", "-0.0"): the fewest digits that read back to the same
// value.
int zq_double_repr(double v, char* out);

// A finite double as a decimal text without an exponent, every digit of its
// shortest form kept and no ".0" on a whole number ("150", "0.1",
// "0.00000000000000000001"). The text is written only when it fits in size
// bytes; the length is returned either way.
int zq_double_decimal(double v, char* out, size_t size);

// "%4d-%02d-%02d" (10 characters for the years 1 to 9999, the year
// right-aligned with blanks).
int zq_date_text(int year, int month, int day, char* out);
// "%02d:%02d:%02d.%06d" (15 characters).
int zq_time_text(int hour, int minute, int second, int microsecond, char* out);
// "%4d-%02d-%02d %02d:%02d:%02d.%06d" (26 characters).
int zq_datetime_text(int year, int month, int day, int hour, int minute, int second,
                     int microsecond, char* out);

// Calendar fields read back from a date, time or date-time text: "Y-M-D"
// (the year may be blank-padded), "H:M:S" with an optional fraction of up
// to nine digits (cut to microseconds), or a date, a blank or 'T', and a
// time. Blanks around the text and zero bytes after it are ignored.
struct Text_Fields {
    int year, month, day, hour, minute, second, microsecond;
    bool has_date, has_time;
};
// Whether the text is one of those forms (fields not range-checked).
bool zq_parse_date_time(const char* text, size_t n, Text_Fields* f);

#endif
