// Text forms of stored values. Integers and calendar fields are formatted
// by hand: these texts are made once per value on large results, and the
// printf family costs several times more for them.
#include "values/value_text.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/wire_type.h"
#include "values/calendar.h"

namespace {

// Digits come out lowest first, so they are gathered in tmp and copied backwards; 20 places hold
// the largest uint64_t. The do loop runs once for 0, which prints "0". No terminator is written:
// the returned pointer is where the next piece goes, and finish ends the text.
inline char* put_u64(char* p, uint64_t v) {
    char tmp[20];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
    return p;
}

inline char* put_i64(char* p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        // Negating in unsigned arithmetic keeps INT64_MIN defined: it becomes 9223372036854775808,
        // where -v would overflow.
        return put_u64(p, 0 - (uint64_t)v);
    }
    return put_u64(p, (uint64_t)v);
}

// "%0<width>d": the sign counts towards the width.
inline char* put_pad(char* p, int64_t v, int width) {
    uint64_t m = (uint64_t)v;
    if (v < 0) {
        *p++ = '-';
        m = 0 - (uint64_t)v;
        --width;
    }
    int digits = 1;
    for (uint64_t t = m; t >= 10; t /= 10) ++digits;
    // Each zero lowers width until it meets the digit count: -5 at width 4 has width 3 left after
    // the sign and prints "-005". A longer number, such as 12345 at width 4, gets no zeros and is
    // not cut.
    for (; digits < width; --width) *p++ = '0';
    return put_u64(p, m);
}

// "-MM-DD" after a year.
inline char* put_month_day(char* p, int month, int day) {
    *p++ = '-';
    p = put_pad(p, month, 2);
    *p++ = '-';
    return put_pad(p, day, 2);
}

// "HH:MM:SS".
inline char* put_clock(char* p, int hour, int minute, int second) {
    p = put_pad(p, hour, 2);
    *p++ = ':';
    p = put_pad(p, minute, 2);
    *p++ = ':';
    return put_pad(p, second, 2);
}

// Seconds as H:MM:SS, the hours unbounded.
inline char* put_hms(char* p, uint64_t s) {
    p = put_u64(p, s / 3600);
    *p++ = ':';
    // The minutes are what the whole hours leave: 3661 seconds give 1 hour, 61 / 60 = 1 minute and
    // 1 second, "1:01:01".
    p = put_pad(p, (int64_t)(s % 3600 / 60), 2);
    *p++ = ':';
    return put_pad(p, (int64_t)(s % 60), 2);
}

// a / per, sep, then a % per in two digits.
inline char* put_split(char* p, uint64_t a, uint64_t per, char sep) {
    p = put_u64(p, a / per);
    *p++ = sep;
    return put_pad(p, (int64_t)(a % per), 2);
}

// The length of an snprintf into the work area, cut to what it holds.
inline int in_work_area(int n) { return n < VALUE_WORK_AREA ? n : VALUE_WORK_AREA - 1; }

// The terminator is not counted in the length, and end must leave room for it in work.
inline int finish(char* work, char* end) {
    *end = 0;
    return (int)(end - work);
}

inline uint64_t magnitude(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }

// Zone in minutes as +H / -H, with :MM when it has minutes.
inline char* put_zone(char* p, int16_t zone) {
    // An int holds the magnitude of every int16_t, even 32768. A zone of -330 prints "-5:30".
    int z = zone;
    *p++ = z < 0 ? '-' : '+';
    if (z < 0) z = -z;
    p = put_u64(p, (uint64_t)(z / 60));
    if (z % 60) {
        *p++ = ':';
        p = put_pad(p, z % 60, 2);
    }
    return p;
}

inline int16_t be16(const char* v) {
    // Unsigned bytes keep a high byte such as 0xFF from spreading its sign over the other bits; FF
    // C4 reads as -60.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(v);
    return (int16_t)(uint16_t)((u[0] << 8) | u[1]);
}
inline int32_t be32(const char* v) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(v);
    return (int32_t)(((uint32_t)u[0] << 24) | ((uint32_t)u[1] << 16) | ((uint32_t)u[2] << 8) | u[3]);
}
inline int64_t be64(const char* v) {
    // Both halves pass through uint32_t, because a negative low half would otherwise set all the
    // upper bits.
    return (int64_t)(((uint64_t)(uint32_t)be32(v) << 32) | (uint32_t)be32(v + 4));
}

template <typename T>
inline T slot(const char* v) {
    T x;
    // memcpy reads from any alignment. The bytes are taken in host order, unlike those of be16,
    // be32 and be64.
    memcpy(&x, v, sizeof x);
    return x;
}

inline int64_t sat_add(int64_t a, int64_t b) {
    int64_t r;
    // A sum can overflow only when both signs agree, so the sign of b tells which limit was
    // passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

const double kPow10[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

int db2str(char* buf, double x) {
    double a = fabs(x);
    int n;
    if (isnan(x) || isinf(x)) {
        n = snprintf(buf, VALUE_WORK_AREA, "%f", x);
    } else if (x != 0 && a < 1e-15) {
        // Fifteen decimals would show a value such as 4e-16 as zero; 17 significant digits keep
        // it.
        n = snprintf(buf, VALUE_WORK_AREA, "%.17g", x);
    } else {
        // nearbyint rounds as "%.0f" does (to nearest, ties to even).
        double r = nearbyint(a);
        // d is the digit count of the rounded whole part, at least 1. For 9.7, r is 10 and d is 2,
        // so 14 decimals follow; for 3.14, d is 1 and 15 follow. The bound d < 16 also keeps the
        // index inside kPow10.
        int d = 1;
        while (d < 16 && r >= kPow10[d]) ++d;
        if (d <= 15) {
            n = snprintf(buf, VALUE_WORK_AREA, "%.*f", 16 - d, x);
        } else {
            n = snprintf(buf, VALUE_WORK_AREA, "%f", x);
            // snprintf returns the length the text needed, even when it was cut. "%f" adds a point
            // and six decimals, so 57 whole digits already need 64 characters; "%.17g" needs at
            // most 24.
            if (n >= VALUE_WORK_AREA) n = snprintf(buf, VALUE_WORK_AREA, "%.17g", x);
        }
    }
    if (n < 0) n = 0;
    if (n >= VALUE_WORK_AREA) n = VALUE_WORK_AREA - 1;
    return n;
}

int interval_text(int wire_type, int64_t v, char* work) {
    char* p = work;
    switch (wire_type) {
    case WIRE_INTERVAL_YM:
        if (v < 0) *p++ = '-';
        // The part after the separator has two digits: -14 months print "-1-02".
        p = put_split(p, magnitude(v), 12, '-');
        break;
    case WIRE_INTERVAL_HOURS:
        if (v < 0) *p++ = '-';
        p = put_split(p, magnitude(v), 24, ' ');
        break;
    case WIRE_INTERVAL_DAY_MINUTES: {
        // 1500 minutes are one day and 60 minutes, printed "1 01:00".
        uint64_t a = magnitude(v);
        if (v < 0) *p++ = '-';
        p = put_u64(p, a / 1440);
        *p++ = ' ';
        p = put_pad(p, (int64_t)(a % 1440 / 60), 2);
        *p++ = ':';
        p = put_pad(p, (int64_t)(a % 60), 2);
        break;
    }
    case WIRE_INTERVAL_MINUTES:
        if (v < 0) *p++ = '-';
        p = put_split(p, magnitude(v), 60, ':');
        break;
    case WIRE_INTERVAL_DS: case WIRE_INTERVAL_HMS: case WIRE_INTERVAL_MS: {  // whole seconds
        // Division cuts towards zero, and the sign is then taken from s, not v: -1500000 gives -1
        // second, while -500000 gives 0 and prints without a '-'.
        int64_t s = v / 1000000;
        uint64_t a = magnitude(s);
        if (s < 0) *p++ = '-';
        if (wire_type == WIRE_INTERVAL_DS) {
            p = put_u64(p, a / 86400);
            *p++ = ' ';
            // Taking the days out keeps the hours below 24: 90061 seconds print "1 1:01:01".
            a %= 86400;
        }
        // WIRE_INTERVAL_MS has no hours, so its minutes are unbounded: 3661 seconds print "61:01".
        p = wire_type != WIRE_INTERVAL_MS ? put_hms(p, a) : put_split(p, a, 60, ':');
        break;
    }
    case WIRE_INTERVAL_SECONDS:
        p = put_i64(p, v / 1000000);
        break;
    default:
        p = put_i64(p, v);
        break;
    }
    return finish(work, p);
}

int time_tz_text(int32_t ms, int16_t zone, char* work) {
    // The zone shift alone can near 2 billion milliseconds, so the sum is made in 64 bits. One
    // hour of ms with zone 60 prints "2:00:00+1".
    int64_t e = (int64_t)ms + (int64_t)zone * 60000;
    int64_t s = e / 1000;
    uint64_t a = magnitude(s);
    char* p = work;
    if (s < 0) *p++ = '-';
    p = put_hms(p, a);
    p = put_zone(p, zone);
    return finish(work, p);
}

int datetime_tz_text(int64_t us, int16_t zone, char* work) {
    DATETIME_STRUCT t;
    // The zone is added in microseconds, clamped at the int64_t limits, then divided down to the
    // milliseconds dt2dtm is given.
    dt2dtm(sat_add(us, (int64_t)zone * 60000000) / 1000, &t);
    // The year is not padded here, while WIRE_DATETIME pads it to four: "987" against "0987".
    char* p = put_month_day(put_i64(work, t.year), t.month, t.day);
    *p++ = ' ';
    p = put_clock(p, t.hour, t.minute, t.second);
    p = put_zone(p, zone);
    return finish(work, p);
}

// len is checked just for the two time-zone types. For the others v must hold the full fixed
// width, since slot reads sizeof(T) bytes whatever len says.
int value_text(int wire_type, const char* v, int len, char* work, bool first_one) {
    char* p = work;
    switch (wire_type) {
    case WIRE_BOOLEAN:
        // The one-value variant gives the byte whatever it is.
        if (first_one || v[0] == 'T' || v[0] == 'F') {
            work[0] = v[0];
            work[1] = 0;
            return 1;
        }
        // The eight bytes include the terminator.
        memcpy(work, "UNKNOWN", 8);
        return 7;
    case WIRE_TINYINT:
        // Plain char may be unsigned on some platforms; the cast keeps negative values negative.
        return finish(work, put_i64(p, (signed char)v[0]));
    case WIRE_SMALLINT:
        return finish(work, put_i64(p, slot<int16_t>(v)));
    case WIRE_INTEGER: case 15: case 17: case 18: case 20: case 23:  // int32 intervals in their unit
        return finish(work, put_i64(p, slot<int32_t>(v)));
    case WIRE_BIGINT:
        return finish(work, put_i64(p, slot<int64_t>(v)));
    case WIRE_FLOAT:
        return in_work_area(snprintf(work, VALUE_WORK_AREA, "%f", (double)slot<float>(v)));
    case WIRE_DOUBLE:
        if (first_one)
            return in_work_area(snprintf(work, VALUE_WORK_AREA, "%.16g", slot<double>(v)));
        return db2str(work, slot<double>(v));
    case WIRE_DATE: {
        tarDATE_STRUCT d;
        d2dm(slot<int32_t>(v), &d);
        return finish(work, put_month_day(put_pad(p, d.year, 4), d.month, d.day));
    }
    case WIRE_TIME: {
        TIME_STRUCT t;
        t2tm(slot<int32_t>(v), &t);
        return finish(work, put_clock(p, t.hour, t.minute, t.second));
    }
    case WIRE_TIME_TZ:
        // Four bytes of time and two of zone are read, so a shorter value is turned down first;
        // WIRE_DATETIME_TZ needs 8 + 2 in the same way.
        if (first_one || len < 6) return -1;
        return time_tz_text(be32(v), be16(v + 4), work);
    case WIRE_DATETIME: {
        DATETIME_STRUCT t;
        dt2dtm(slot<int64_t>(v), &t);
        p = put_month_day(put_pad(p, t.year, 4), t.month, t.day);
        *p++ = ' ';
        return finish(work, put_clock(p, t.hour, t.minute, t.second));
    }
    case WIRE_DATETIME_TZ:
        if (first_one || len < 10) return -1;
        return datetime_tz_text(be64(v), be16(v + 8), work);
    case WIRE_INTERVAL_YM: case WIRE_INTERVAL_HOURS: case WIRE_INTERVAL_DAY_MINUTES:
    case WIRE_INTERVAL_MINUTES:
        // These slots are 32 bits wide and are widened for interval_text; the group below stores
        // 64 bits.
        return interval_text(wire_type, slot<int32_t>(v), work);
    case WIRE_INTERVAL_DS: case WIRE_INTERVAL_HMS: case WIRE_INTERVAL_MS: case WIRE_INTERVAL_SECONDS:
        return interval_text(wire_type, slot<int64_t>(v), work);
    default:
        return -1;
    }
}
