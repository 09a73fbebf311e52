// Text forms of stored values, by wire type, built in a 64-byte work area.
#ifndef ZQC_VALUE_TEXT_H
#define ZQC_VALUE_TEXT_H

#include <stdint.h>

enum { VALUE_WORK_AREA = 64 };

// The DOUBLE text with 16 significant digits: "%.{16-d}lf" where d is the
// digit count of the nearest whole number (d <= 15), else "%lf". Where that
// form would lose the value (a text over 63 characters, or a non-zero
// magnitude below 1e-15) the exact "%.17g" form is written instead. buf
// holds 64 bytes; returns the text's length.
int db2str(char* buf, double x);

// The text of a value whose wire type has a form of its own that fits the
// work area (fixed types, and the two time-zone types when the value is
// long enough). Writes at most 63 characters and a zero into work; returns
// the length, or -1 when the wire type has no such form here.
// first_one selects the one-value variant (wire 2 as its byte, wire 9 as
// "%.16g", no time-zone texts).
int value_text(int wire_type, const char* value, int len, char* work, bool first_one);

// Interval and time-zone texts. Negative values print one '-' and then the
// magnitudes; the zone prints as +H or -H, with ":MM" when it has minutes.
int interval_text(int wire_type, int64_t v, char* work);
int time_tz_text(int32_t ms, int16_t zone, char* work);
int datetime_tz_text(int64_t us, int16_t zone, char* work);

#endif
