// Value texts by hand: these run once per value of a batch, where the
// stdio formatters would cost more than all the rest of the binding.
#include "value_text.h"

#include <string.h>

#include <charconv>

namespace {

// A double's shortest digits: value = 0.<digits> x 10^decpt.
struct Shortest {
    // Kept apart from the digits, so the layout code writes the sign first; negative zero keeps
    // its sign too.
    bool negative;
    char digits[20];
    int ndigits;
    // Where the decimal point falls, counted from the first digit: 12.5 has digits 125 and decpt
    // 2, while 0.00125 has the same digits and decpt -2.
    int decpt;
};

// Lets to_chars choose the fewest digits that read back as the same double, then takes its
// scientific form apart: 12.5 gives "1.25e+01". The value must be finite, since the parse relies
// on the exponent.
Shortest shortest(double v) {
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    Shortest s{};
    const char* p = sci;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    while (p < r.ptr && *p != 'e') {
        if (*p != '.') s.digits[s.ndigits++] = *p;
        ++p;
    }
    int exp = 0;
    // from_chars accepts a minus but not a plus, so a '+' is stepped over first.
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
    // Scientific form has one digit before the point and this struct has none, hence one more.
    // Zero comes out as digit 0 with decpt 1.
    s.decpt = exp + 1;
    return s;
}

char* put_zeros(char* o, int n) {
    memset(o, '0', (size_t)n);
    return o + n;
}

// Positional layout of the digits; dot_0: a whole number ends in ".0".
char* positional(const Shortest& s, char* o, bool dot_0) {
    if (s.negative) *o++ = '-';
    if (s.decpt <= 0) {
        *o++ = '0';
        *o++ = '.';
        // 0.00125 has decpt -2, so two zeros go between "0." and 125.
        o = put_zeros(o, -s.decpt);
        memcpy(o, s.digits, (size_t)s.ndigits);
        return o + s.ndigits;
    }
    if (s.decpt < s.ndigits) {
        memcpy(o, s.digits, (size_t)s.decpt);
        o += s.decpt;
        *o++ = '.';
        memcpy(o, s.digits + s.decpt, (size_t)(s.ndigits - s.decpt));
        return o + (s.ndigits - s.decpt);
    }
    memcpy(o, s.digits, (size_t)s.ndigits);
    // The digits end before the units place: 1500 is digits 15 with decpt 4, so two zeros follow.
    o = put_zeros(o + s.ndigits, s.decpt - s.ndigits);
    if (dot_0) {
        *o++ = '.';
        *o++ = '0';
    }
    return o;
}

// n (0 <= n < 10^width) in exactly width digits.
char* put_digits(char* o, int n, int width) {
    // Filled from the right, so leading zeros appear by themselves: 7 in width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        o[i] = (char)('0' + n % 10);
        n /= 10;
    }
    return o + width;
}

// "%4d" of a year from 1 to 9999.
char* put_year(char* o, int year) {
    const int width = year >= 1000 ? 4 : year >= 100 ? 3 : year >= 10 ? 2 : 1;
    for (int i = width; i < 4; ++i) *o++ = ' ';
    return put_digits(o, year, width);
}

}  // namespace

int zq_double_repr(double v, char* out) {
    const Shortest s = shortest(v);
    // The interpreter's rule: an exponent below 10^-4 and from 10^16 on.
    if (s.decpt > -4 && s.decpt <= 16) return (int)(positional(s, out, true) - out);
    char* o = out;
    if (s.negative) *o++ = '-';
    *o++ = s.digits[0];
    if (s.ndigits > 1) {
        *o++ = '.';
        memcpy(o, s.digits + 1, (size_t)(s.ndigits - 1));
        o += s.ndigits - 1;
    }
    *o++ = 'e';
    int exp = s.decpt - 1;
    *o++ = exp < 0 ? '-' : '+';
    if (exp < 0) exp = -exp;
    // At least two exponent digits, three from 100 on.
    o = put_digits(o, exp, exp >= 100 ? 3 : 2);
    return (int)(o - out);
}

// Never uses an exponent or adds ".0". Returns the full length even when it exceeds size; out is
// then untouched, so the caller must compare the two. No NUL is written.
int zq_double_decimal(double v, char* out, size_t size) {
    // The longest: "-0." and 323 zeros before 17 digits.
    char buf[400];
    const int n = (int)(positional(shortest(v), buf, false) - buf);
    if ((size_t)n <= size) memcpy(out, buf, (size_t)n);
    return n;
}

// Writes exactly 10 characters without a NUL; a year below 1000 is padded with blanks, not zeros.
int zq_date_text(int year, int month, int day, char* out) {
    char* o = put_year(out, year);
    *o++ = '-';
    o = put_digits(o, month, 2);
    *o++ = '-';
    o = put_digits(o, day, 2);
    return (int)(o - out);
}

int zq_time_text(int hour, int minute, int second, int microsecond, char* out) {
    char* o = put_digits(out, hour, 2);
    *o++ = ':';
    o = put_digits(o, minute, 2);
    *o++ = ':';
    o = put_digits(o, second, 2);
    *o++ = '.';
    o = put_digits(o, microsecond, 6);
    return (int)(o - out);
}

// Always 26 characters: 10 for the date, a blank and 15 for the time, with no NUL.
int zq_datetime_text(int year, int month, int day, int hour, int minute, int second,
                     int microsecond, char* out) {
    char* o = out + zq_date_text(year, month, day, out);
    *o++ = ' ';
    o += zq_time_text(hour, minute, second, microsecond, o);
    return (int)(o - out);
}

namespace {

// A read position and its limit. Copying the struct gives a free look ahead.
struct Scan {
    const char* p;
    const char* end;
    bool at(char c) const { return p < end && *p == c; }
    bool digit() const { return p < end && *p >= '0' && *p <= '9'; }
    // 1 to max digits; false when none come.
    bool number(int max, int* out, int* count = nullptr) {
        int v = 0, k = 0;
        // Stops at max even if more digits follow; the caller's next check then meets the leftover
        // digit.
        while (digit() && k < max) {
            v = v * 10 + (*p++ - '0');
            ++k;
        }
        if (count != nullptr) *count = k;
        *out = v;
        return k > 0;
    }
    void blanks() {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
    }
};

bool scan_date(Scan* s, Text_Fields* f) {
    // Each ++s->p steps over the separator just matched; the pointer is never null, so the chain
    // goes on. Only the shape is checked, not the range of month or day.
    return s->number(4, &f->year) && s->at('-') && ++s->p && s->number(2, &f->month) && s->at('-') &&
           ++s->p && s->number(2, &f->day);
}

bool scan_time(Scan* s, Text_Fields* f) {
    if (!(s->number(2, &f->hour) && s->at(':') && ++s->p && s->number(2, &f->minute) && s->at(':') &&
          ++s->p && s->number(2, &f->second)))
        return false;
    f->microsecond = 0;
    if (s->at('.')) {
        ++s->p;
        int frac = 0, k = 0;
        if (!s->number(6, &frac, &k)) return false;
        // Scales a short fraction to microseconds: ".5" reads 5 with k = 1 and becomes 500000.
        for (; k < 6; ++k) frac *= 10;
        f->microsecond = frac;
        int rest;
        // The result is ignored because these digits are optional; they are dropped without
        // rounding.
        s->number(3, &rest);   // digits beyond microseconds
    }
    return true;
}

}  // namespace

bool zq_parse_date_time(const char* text, size_t n, Text_Fields* f) {
    // The text ends at its first NUL or after n bytes, whichever comes first.
    const char* nul = static_cast<const char*>(memchr(text, 0, n));
    Scan s{text, nul != nullptr ? nul : text + n};
    *f = Text_Fields{};
    s.blanks();
    const char* start = s.p;
    // A time has its ':' after one or two digits; a date its '-'.
    int probe;
    // Probes on a copy, so s stays at the start for the real scan.
    Scan look = s;
    look.number(4, &probe);
    if (look.at(':')) {
        f->has_time = scan_time(&s, f);
        if (!f->has_time) return false;
    } else {
        s.p = start;
        f->has_date = scan_date(&s, f);
        if (!f->has_date) return false;
        const char* after = s.p;
        if (s.at('T')) ++s.p;
        else s.blanks();
        if (s.p != s.end) {
            // Something follows the date with neither 'T' nor a blank between them.
            if (s.p == after) return false;
            f->has_time = scan_time(&s, f);
            if (!f->has_time) return false;
        }
    }
    s.blanks();
    // Anything left over, such as a tenth fraction digit, rejects the whole text.
    return s.p == s.end;
}
