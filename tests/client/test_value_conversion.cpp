// Value conversion: one table per family, over results built directly from
// the row writers. Expected calendar texts and float bit patterns come
// from Python; the DOUBLE and time-zone texts are fixed, worked out from
// their rules.
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/wire_type.h"
#include "exec/server_cursor.h"
#include "python_oracle.h"
#include "records/conn_record.h"
#include "records/lob_buffer.h"
#include "records/result.h"
#include "replies/result_reply.h"
#include "values/value_conversion.h"
#include "values/value_text.h"
#include "wire/transport.h"
#include "zqc_conn.h"
#include "zqc_lob.h"
#include "zqc_value.h"

namespace {

using Bytes = std::string;

// The bytes are those of v in memory, so T must have the width of the column's wire type:
// host<int32_t>(300) is 2C 01 00 00 on a little-endian machine.
template <typename T>
Bytes host(T v) {
    return Bytes(reinterpret_cast<const char*>(&v), sizeof v);
}

// The highest byte comes first and only the low width bytes are kept: be(480, 2) is 01 E0.
// Negative values are cast to unsigned by the callers, so -1 in four bytes is FF FF FF FF.
Bytes be(uint64_t v, int width) {
    Bytes b;
    for (int i = width - 1; i >= 0; --i) b.push_back((char)(v >> (8 * i)));
    return b;
}

// A result of one row; each column is given by its wire type and value
// bytes (host order for fixed types); a column without bytes stays NULL.
struct Column {
    int wire;
    Bytes value;
    // This flag alone decides whether the column is NULL. An empty value with the flag unset is
    // stored as a text of length zero.
    bool null = false;
};

// The object owns r and frees it in the destructor, so it must not be copied: two copies would
// free the same result. Code that borrows r, such as a Cursor_Reader, must not free it.
struct Rows {
    Result* r = nullptr;
    // The order counts. The fields are filled first because row_layout works the row size out from
    // them, the row is created with that size, and only a row already appended can be made the
    // current one. The owner is needed only where a conversion talks to the server, as for LOB
    // descriptors.
    explicit Rows(const std::vector<Column>& cols, Conn_Attrs* owner = nullptr) {
        r = new_Result(4, owner);
        int n = (int)cols.size();
        // At least one entry is requested, so a result without columns still gets an array.
        r->fields = static_cast<FieldInfo*>(calloc((size_t)(n ? n : 1), sizeof(FieldInfo)));
        for (int i = 0; i < n; ++i) {
            r->fields[i].column_name = strdup("c");
            r->fields[i].wire_type = cols[i].wire;
            r->fields[i].c_type = getSQLCType(cols[i].wire);
        }
        r->row_size = row_layout(r->fields, n);
        r->col_count = n;
        r->mem_pool = RS_mem_init();
        RhRow* row = createRow_inMemls(r->mem_pool, r->row_size, n);
        for (int i = 0; i < n; ++i) {
            const Column& c = cols[i];
            if (c.null) continue;
            if (wire_fixed_width(c.wire)) {
                // The copy is as long as the given value, not as long as the slot, so the caller
                // has to supply exactly the width of the wire type.
                memcpy(row_slot(row, r->fields, i), c.value.data(), c.value.size());
                clrNull(row, i);
            } else {
                int len = (int)c.value.size();
                char* p = RS_malloc(r->mem_pool, len);
                memcpy(p, c.value.data(), (size_t)len);
                p[len] = 0;
                setPtr(row, i);
                setDataBin(row, r->fields, i, p, len);
            }
        }
        append_record(r, row);
        // Moves onto the row just added. Without a current row, ZQC_GetData would answer -11
        // instead of converting.
        record_next(r);
    }
    ~Rows() { free_Result(r); }
    // The API takes the address of a handle, so the address of r is passed. Columns count from 1
    // here, unlike in the constructor's loops.
    int get(int col, int kind, void* buf, int size, int* length) {
        return ZQC_GetData(reinterpret_cast<void**>(&r), col, kind, buf, size, length);
    }
};

// Runs Python on a script and returns its output lines.
std::vector<std::string> python_lines(const std::string& script) {
    const Python_Output out = run_python(script);
    EXPECT_TRUE(out.ok);
    return out.lines;
}

std::string text_of(Rows& rows, int col, int kind, int size, int* st, int* len) {
    // The buffer is filled with Z and has eight spare bytes, so the search for the end of the text
    // stays within bounds even when a conversion writes no terminator.
    std::vector<char> buf((size_t)size + 8, 'Z');
    *len = -7;
    *st = rows.get(col, kind, buf.data(), size, len);
    // strnlen stops at size, so a text that fills the buffer exactly and has no terminator comes
    // back whole.
    return std::string(buf.data(), strnlen(buf.data(), (size_t)size));
}

// ---------------------------------------------------------------- integers

TEST(ValueConversion, Integers) {
    struct Case {
        int wire;
        Bytes value;
        int kind;
        int status;
        int length;
        int64_t expect;
    };
    // Texts are read as far as they are numeric and cut towards zero: "-42.9" gives -42, "+17abc"
    // gives 17 and "x12" gives 0, all with status 0. A number out of range is held at the nearest
    // limit with -12, so 2147483648 becomes 2147483647 for kind 5. A BOOLEAN gives its letter's
    // code, 84 for T.
    const Case cases[] = {
        {2, "T", 1, 0, 4, 84},
        {2, "F", 5, 0, 4, 70},
        {3, host<int8_t>(-5), 5, 0, 4, -5},
        {4, host<int16_t>(-30000), 5, 0, 4, -30000},
        {5, host<int32_t>(-123456789), 1, 0, 4, -123456789},
        {5, host<int32_t>(-123456789), 5, 0, 4, -123456789},
        {7, "  -42.9", 5, 0, 4, -42},
        {7, "+17abc", 5, 0, 4, 17},
        {7, "x12", 5, 0, 4, 0},
        {7, "2147483648", 5, -12, 4, 2147483647},
        {7, "-99999999999.5", 5, -12, 4, -2147483648LL},
        {3, host<int8_t>(-1), 4, 0, 2, -1},
        {4, host<int16_t>(321), 4, 0, 2, 321},
        {2, "T", 6, 0, 8, 84},
        {5, host<int32_t>(-7), 6, 0, 8, -7},
        {6, host<int64_t>(-9000000000000000000LL), 6, 0, 8, -9000000000000000000LL},
        {7, "12345678901.75", 6, 0, 8, 12345678901LL},
        {7, "-9223372036854775808", 6, 0, 8, INT64_MIN},
        {7, "99999999999999999999", 6, -12, 8, INT64_MAX},
        {13, host<int64_t>(1234567890123LL), 23, 0, 8, 1234567890123LL},
        {16, host<int32_t>(-14), 28, 0, 4, -14},
        {5, host<int32_t>(-3), 28, 0, 8, -3},
        {6, host<int64_t>(1LL << 40), 28, 0, 8, 1LL << 40},
        {24, host<int64_t>(90061000000LL), 31, 0, 8, 90061000000LL},
        {6, host<int64_t>(-5), 31, 0, 8, -5},
        {5, host<int32_t>(-9), 31, 0, 8, -9},
        // The first byte as held: INTEGER 300 on a little-endian host.
        {5, host<int32_t>(300), 3, 0, 1, 44},
        {30, "xyz", 63, 0, 1, 'x'},
        // Unsupported pairs.
        {6, host<int64_t>(1), 5, -13, 0, 0},
        {5, host<int32_t>(1), 4, -13, 0, 0},
        {7, "1", 4, -13, 0, 0},
        {9, host<double>(1.0), 6, -13, 0, 0},
        {10, host<int32_t>(1), 23, -13, 0, 0},
        {24, host<int64_t>(1), 28, -13, 0, 0},
        {16, host<int32_t>(1), 31, -13, 0, 0},
    };
    for (const Case& c : cases) {
        Rows rows({{c.wire, c.value}});
        unsigned char buf[16];
        // The fill shows which bytes were written: a refused pair must leave the first byte alone,
        // and an accepted one must leave the byte after its value alone.
        memset(buf, 0xA5, sizeof buf);
        int len = -7;
        int st = rows.get(1, c.kind, buf, 16, &len);
        SCOPED_TRACE("wire " + std::to_string(c.wire) + " kind " + std::to_string(c.kind));
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(len, c.length);
        // A refused pair still changes the length, from -7 to 0, but leaves the buffer as it was,
        // so there is no value to compare.
        if (c.status == -13) {
            EXPECT_EQ(buf[0], 0xA5);
            continue;
        }
        int64_t got = 0;
        // The reported length selects the type used to read the value back. One byte is read as
        // unsigned: INTEGER 300 is 0x012C, so its first byte is 0x2C, or 44.
        if (c.length == 1) got = (unsigned char)buf[0];
        if (c.length == 2) { int16_t v; memcpy(&v, buf, 2); got = v; }
        if (c.length == 4) { int32_t v; memcpy(&v, buf, 4); got = v; }
        if (c.length == 8) { int64_t v; memcpy(&v, buf, 8); got = v; }
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(buf[c.length], 0xA5) << "wrote past the value's width";
    }
}

// For the two interval types, kind 21 reports success yet leaves both the buffer and the length
// alone, so a caller cannot tell from the length that nothing came. For an INTEGER it is refused
// like other unsupported pairs, and the length is set to 0.
TEST(ValueConversion, Kind21WritesNothing) {
    for (int wire : {16, 24}) {
        Rows rows({{wire, wire == 16 ? host<int32_t>(5) : host<int64_t>(5)}});
        unsigned char buf[8];
        memset(buf, 0xA5, sizeof buf);
        int len = 77;
        EXPECT_EQ(rows.get(1, 21, buf, 8, &len), 0);
        EXPECT_EQ(len, 77);
        EXPECT_EQ(buf[0], 0xA5);
    }
    Rows rows({{5, host<int32_t>(5)}});
    int len = 77;
    char buf[8];
    EXPECT_EQ(rows.get(1, 21, buf, 8, &len), -13);
    EXPECT_EQ(len, 0);
}

// ------------------------------------------------------------------ floats

TEST(ValueConversion, Floats) {
    // Expected bit patterns from Python's struct packing.
    std::vector<std::string> py = python_lines(
        "import struct\n"
        "def f32(x): return struct.unpack('<I', struct.pack('<f', x))[0]\n"
        "def f64(x): return struct.unpack('<Q', struct.pack('<d', x))[0]\n"
        "print(f32(0.1), f64(struct.unpack('<f', struct.pack('<f', 0.1))[0]))\n"
        "print(f32(12345678901.75), f64(12345678901.75))\n"
        "print(f32(float(2**62 + 1)), f64(float(2**62 + 1)))\n"
        "print(f32(-128.0), f64(-128.0))\n"
        "print(f32(1e300 if False else 3.4e38), f64(3.4e38))\n");
    // Fatal, because the cases below index the lines by number.
    ASSERT_EQ(py.size(), 5u);
    // Each line holds the pattern of the 4-byte float first and that of the 8-byte double second;
    // which selects between them.
    auto bits = [&](int line, int which) {
        unsigned long long a, b;
        sscanf(py[line].c_str(), "%llu %llu", &a, &b);
        return which == 0 ? a : b;
    };
    struct Case {
        int wire;
        Bytes value;
        int line;
    };
    // The last member is the index of the Python line with the expected patterns. For REAL, the
    // double pattern is that of 0.1f widened, which differs from the double 0.1. The BIGINT 2^62 +
    // 1 has no exact double and becomes 2^62.
    const Case cases[] = {
        {8, host<float>(0.1f), 0},
        {7, "12345678901.75", 1},
        {6, host<int64_t>((1LL << 62) + 1), 2},
        {3, host<int8_t>(-128), 3},
        {9, host<double>(3.4e38), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("wire " + std::to_string(c.wire));
        Rows rows({{c.wire, c.value}});
        float f;
        double d;
        int len = 0;
        ASSERT_EQ(rows.get(1, 7, &f, 4, &len), 0);
        EXPECT_EQ(len, 4);
        uint32_t fb;
        memcpy(&fb, &f, 4);
        // Bit patterns are compared rather than values, so a result one rounding step away fails
        // and no tolerance is needed.
        EXPECT_EQ(fb, bits(c.line, 0));
        ASSERT_EQ(rows.get(1, 8, &d, 8, &len), 0);
        EXPECT_EQ(len, 8);
        uint64_t db;
        memcpy(&db, &d, 8);
        EXPECT_EQ(db, bits(c.line, 1));
    }
    Rows ints({{5, host<int32_t>(42)}, {4, host<int16_t>(-2)}, {2, "T"}, {10, host<int32_t>(0)}});
    double d = 0;
    int len = 0;
    EXPECT_EQ(ints.get(1, 8, &d, 8, &len), 0);
    EXPECT_EQ(d, 42.0);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(ints.get(2, 8, &d, 8, &len), 0);
    EXPECT_EQ(d, -2.0);
    // A known value is set before the refused calls to show that BOOLEAN and DATE leave the target
    // unchanged.
    d = 5;
    EXPECT_EQ(ints.get(3, 8, &d, 8, &len), -13);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(d, 5);
    float f = 5;
    EXPECT_EQ(ints.get(3, 7, &f, 4, &len), -13);
    EXPECT_EQ(ints.get(4, 7, &f, 4, &len), -13);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(f, 5);
}

// ----------------------------------------------------------- NUMERIC text

TEST(ValueConversion, NumericText) {
    // This number has 103 characters, more than a fixed-size work area might hold, so the table
    // can show that long values are limited only by the caller's size.
    const std::string longnum = std::string(100, '7') + ".25";
    struct Case {
        Bytes value;
        int kind;
        int size;
        int status;
        int length;
        std::string text;
    };
    // When a text is cut, the length is the number of characters left out, not the full length.
    // "12345.678" has 9 characters; size 9 leaves room for 8 and the terminator, so the length is
    // 1. With size 5, four are copied and 5 remain.
    const Case cases[] = {
        {"12345.678", 2, 20, 0, 9, "12345.678"},
        {"12345.678", 2, 9, -12, 1, "12345.67"},
        {"12345.678", 2, 5, -12, 5, "1234"},
        {longnum, 2, 200, 0, 103, longnum},           // not cut to the work area
        {longnum, 13, 64, -12, 103 - 63, longnum.substr(0, 63)},
        {"12345.678", 9, 40, 0, 9, "12345.678"},
        {"12345.678", 9, 9, -12, 1, "12345.67"},
        {longnum, 9, 40, -12, 103 - 39, longnum.substr(0, 39)},
        {longnum, 9, 400, 0, 103, longnum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " size " + std::to_string(c.size));
        Rows rows({{7, c.value}});
        int st, len;
        std::string t = text_of(rows, 1, c.kind, c.size, &st, &len);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(t, c.text);
    }
    Rows rows({{7, "12345678901.75"}});
    char buf[8] = "keep";
    int len = 3;
    // With no room even for a terminator the call reports -12 and must not touch the buffer.
    EXPECT_EQ(rows.get(1, 9, buf, 0, &len), -12);
    EXPECT_EQ(rows.get(1, 2, buf, 0, &len), -12);
    EXPECT_STREQ(buf, "keep");
    double d;
    EXPECT_EQ(rows.get(1, 8, &d, 8, &len), 0);
    EXPECT_EQ(d, 12345678901.75);
}

// -------------------------------------------------------- dates and times

TEST(ValueConversion, DatesAndTimes) {
    // The days sit on calendar edges: -1 is 1969-12-31, 11016 is 2000-02-29, and -25509 and -25508
    // are 1900-02-28 and 1900-03-01, since 1900 was no leap year. The last two are 0001-01-01 and
    // 9999-12-31, the ends of Python's date range.
    const std::vector<int32_t> days = {0, -1, 59, 10957, 11016, -25509, -25508, -719162, 2932896};
    // Milliseconds round down, not towards zero: both -1 and -1000 are 1969-12-31 23:59:59. The
    // value 951868799999 is the last millisecond of 2000-02-29.
    const std::vector<int64_t> stamps = {0, -1, -1000, 951868799999LL, 1234567890123LL,
                                         -62135596800000LL, 253402300799999LL};
    // The last time is past one day and is not wrapped: 90000000 ms is 25:00:00.
    const std::vector<int32_t> times = {0, 45296789, 86399999, 90000000};
    std::string script =
        "import datetime\n"
        "E = datetime.datetime(1970, 1, 1)\n"
        "def d(n):\n"
        "  x = datetime.date(1970, 1, 1) + datetime.timedelta(days=n)\n"
        "  print('%04d-%02d-%02d' % (x.year, x.month, x.day))\n"
        "def dt(ms):\n"
        "  x = E + datetime.timedelta(milliseconds=ms)\n"
        "  print('%04d-%02d-%02d %02d:%02d:%02d' % (x.year, x.month, x.day, x.hour, x.minute, x.second))\n"
        "def t(ms):\n"
        "  s = ms // 1000\n"
        "  print('%02d:%02d:%02d' % (s // 3600, s % 3600 // 60, s % 60))\n";
    // The calls are added as days, stamps, times. The checks below must run in the same order,
    // since they are matched to the output by position alone.
    for (int32_t v : days) script += "d(" + std::to_string(v) + ")\n";
    for (int64_t v : stamps) script += "dt(" + std::to_string(v) + ")\n";
    for (int32_t v : times) script += "t(" + std::to_string(v) + ")\n";
    std::vector<std::string> py = python_lines(script);
    ASSERT_EQ(py.size(), days.size() + stamps.size() + times.size());
    size_t k = 0;
    // Compares one value with line k and then steps k, so each call uses up one line of the Python
    // output.
    auto check = [&](int wire, const Bytes& value, int kind) {
        SCOPED_TRACE("wire " + std::to_string(wire) + " expect " + py[k]);
        Rows rows({{wire, value}});
        int st, len;
        std::string t = text_of(rows, 1, kind, 64, &st, &len);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(t, py[k]);
        EXPECT_EQ(len, (int)py[k].size());
        ++k;
    };
    // Each text kind gives the text of the column's wire type.
    const int kinds[] = {2, 10, 11, 12, 13, 14};
    // The index runs on across the three loops, so the six kinds rotate. Nine days and seven
    // stamps each meet all six; the four times meet kinds 13, 14, 2 and 10.
    int ki = 0;
    for (int32_t v : days) check(10, host(v), kinds[ki++ % 6]);
    for (int64_t v : stamps) check(13, host(v), kinds[ki++ % 6]);
    for (int32_t v : times) check(11, host(v), kinds[ki++ % 6]);

    // Truncation of a calendar text.
    Rows date0({{10, host<int32_t>(0)}});
    int st, len;
    // Ten characters need a size of 11 because of the terminator. With size 10 the last digit is
    // dropped and the length reports that one character.
    EXPECT_EQ(text_of(date0, 1, 10, 11, &st, &len), "1970-01-01");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(text_of(date0, 1, 10, 10, &st, &len), "1970-01-0");
    EXPECT_EQ(st, -12);
    EXPECT_EQ(len, 1);
}

// --------------------------------------------------------------- intervals

TEST(ValueConversion, Intervals) {
    struct Case {
        int wire;
        int64_t v;
        const char* text;
    };
    // The sign stands in front even when the leading part is zero, as in "-0-05" for -5 months.
    // INT32_MIN has no positive int32 counterpart, yet its magnitude must come out right:
    // 2147483648 = 178956970 * 12 + 8. Types 24 to 27 count microseconds and drop the fraction
    // towards zero, so -5500000 gives "-5".
    const Case cases[] = {
        {16, 14, "1-02"},
        {16, -14, "-1-02"},
        {16, -5, "-0-05"},
        {16, 0, "0-00"},
        {16, INT32_MIN, "-178956970-08"},
        {19, 49, "2 01"},
        {19, -49, "-2 01"},
        {21, 1501, "1 01:01"},
        {21, -61, "-0 01:01"},
        {22, 125, "2:05"},
        {22, -125, "-2:05"},
        {15, -77, "-77"},
        {23, 123, "123"},
        {24, 90061000000LL, "1 1:01:01"},
        {24, -90061000000LL, "-1 1:01:01"},
        {24, 999999, "0 0:00:00"},
        {24, 86400000000LL * 400 + 59000000, "400 0:00:59"},
        {25, 3723000000LL, "1:02:03"},
        {25, -3723000000LL, "-1:02:03"},
        {26, 125000000, "2:05"},
        {26, -125000000, "-2:05"},
        {27, 5500000, "5"},
        {27, -5500000, "-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("wire " + std::to_string(c.wire) + " value " + std::to_string(c.v));
        // The column's width decides how the value is stored, since the row writer copies exactly
        // the bytes it is given.
        Bytes value = wire_fixed_width(c.wire) == 8 ? host<int64_t>(c.v) : host<int32_t>((int32_t)c.v);
        Rows rows({{c.wire, value}});
        int st, len;
        EXPECT_EQ(text_of(rows, 1, 2, 64, &st, &len), c.text);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(len, (int)strlen(c.text));
    }
}

// -------------------------------------------------------------- time zones

TEST(ValueConversion, TimeZones) {
    // The time shifted by the whole zone, cut to whole seconds; one sign,
    // then magnitudes; the zone as +H or -H with :MM when it has minutes.
    struct Case {
        int wire;
        int64_t t;
        int zone;
        const char* text;
    };
    // Wire 12 holds milliseconds and wire 14 microseconds, with the zone in minutes. In the second
    // case midnight shifted by -30 minutes is below zero, so the text gets one minus sign and the
    // magnitude 0:30:00 instead of wrapping to the day before.
    const Case cases[] = {
        {12, 3600000, 480, "9:00:00+8"},               // 1:00 + 8 h
        {12, 0, -30, "-0:30:00-0:30"},                 // negative: one sign
        {12, 0, 330, "5:30:00+5:30"},
        {12, 45296789, -480, "4:34:56-8"},             // 12:34:56.789 - 8 h
        {12, 1000, -600, "-9:59:59-10"},               // 1 s - 10 h
        {14, 0, 0, "1970-01-01 00:00:00+0"},
        {14, 1234567890123456LL, -300, "2009-02-13 18:31:30-5"},    // 23:31:30 - 5 h
        {14, 1234567890123456LL, 345, "2009-02-14 05:16:30+5:45"},  // into the next day
        {14, -1000, 0, "1969-12-31 23:59:59+0"},       // 1 ms before the epoch
        {14, 0, -90, "1969-12-31 22:30:00-1:30"},
    };
    for (const Case& c : cases) {
        const std::string expect = c.text;
        SCOPED_TRACE("expect " + expect);
        // Both types stay big-endian inside the row: a 4- or 8-byte time followed by a 2-byte
        // zone. The casts keep negative values in two's complement at the right width, so a zone
        // of -480 becomes FE 20.
        Bytes value = c.wire == 12 ? be((uint32_t)(int32_t)c.t, 4) + be((uint16_t)(int16_t)c.zone, 2)
                                   : be((uint64_t)c.t, 8) + be((uint16_t)(int16_t)c.zone, 2);
        Rows rows({{c.wire, value}});
        for (int round = 0; round < 2; ++round) {  // decoding leaves the row alone
            int st, len;
            EXPECT_EQ(text_of(rows, 1, 2, 64, &st, &len), expect);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(len, (int)expect.size());
        }
    }
    // Positive values with known texts, worked out by hand.
    Rows a({{12, be(3600000, 4) + be(480, 2)}, {14, be(0, 8) + be(0, 2)}});
    int st, len;
    // Kinds 12 and 14 give the same texts as kind 2 does in the table above.
    EXPECT_EQ(text_of(a, 1, 12, 64, &st, &len), "9:00:00+8");
    EXPECT_EQ(text_of(a, 2, 14, 64, &st, &len), "1970-01-01 00:00:00+0");
    // A value too short to decode comes as its bytes.
    Rows shortv({{12, Bytes("\x01\x02\x03", 3)}});
    char buf[16];
    EXPECT_EQ(shortv.get(1, 2, buf, 16, &len), 0);
    EXPECT_EQ(len, 3);
    // Four bytes are compared so that the terminator after the three raw bytes is checked too.
    EXPECT_EQ(memcmp(buf, "\x01\x02\x03", 4), 0);
}

// ------------------------------------------------------------------- texts

TEST(ValueConversion, Texts) {
    const std::string hundred(100, 'q');
    struct Case {
        int wire;
        Bytes value;
        int size;
        int status;
        int length;
        Bytes bytes;  // the first bytes of buf afterwards
    };
    // A text that fits exactly is copied whole without a terminator: "abc" in size 3 leaves the
    // next byte as Z. Once it has to be cut, the terminator takes a place, so size 2 holds "a" and
    // reports 2 left out. For wire 29 the text ends at its first zero byte, while wire 30 keeps a
    // zero byte inside the value.
    const Case cases[] = {
        {30, "abc", 3, 0, 3, "abcZ"},
        {30, "abc", 2, -12, 2, Bytes("a\0", 2)},
        {30, "abc", 10, 0, 3, Bytes("abc\0", 4)},
        {30, Bytes("a\0b", 3), 10, 0, 3, Bytes("a\0b\0", 4)},
        {31, "xyz", 10, 0, 3, Bytes("xyz\0", 4)},      // raw bytes, never NULL
        {0, "unk", 10, 0, 3, Bytes("unk\0", 4)},
        {28, "r28", 10, 0, 3, Bytes("r28\0", 4)},
        {65, "r65", 10, 0, 3, Bytes("r65\0", 4)},
        {10001, "big", 10, 0, 3, Bytes("big\0", 4)},
        {32, "clob", 10, 0, 4, Bytes("clob\0", 5)},
        {29, Bytes("hello\0junk", 10), 10, 0, 5, Bytes("hello\0", 6)},
        {45, hundred, 50, -12, 51, hundred.substr(0, 49) + Bytes(1, '\0')},
        {29, hundred, 100, 0, 100, hundred + "Z"},
        {2, "T", 10, 0, 1, Bytes("T\0", 2)},
        {2, "F", 10, 0, 1, Bytes("F\0", 2)},
        {2, "X", 10, 0, 7, Bytes("UNKNOWN\0", 8)},
        {5, host<int32_t>(42), 10, 0, 2, Bytes("42\0", 3)},
        {5, host<int32_t>(INT32_MIN), 64, 0, 11, "-2147483648"},
        {3, host<int8_t>(-128), 64, 0, 4, "-128"},
        {4, host<int16_t>(-32768), 64, 0, 6, "-32768"},
        {6, host<int64_t>(INT64_MIN), 64, 0, 20, "-9223372036854775808"},
        {8, host<float>(3.5f), 64, 0, 8, "3.500000"},
        {9, host<double>(123456.789), 64, 0, 17, "123456.7890000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("wire " + std::to_string(c.wire) + " size " + std::to_string(c.size));
        Rows rows({{c.wire, c.value}});
        std::vector<char> buf(256, 'Z');
        int len = -7;
        EXPECT_EQ(rows.get(1, 2, buf.data(), c.size, &len), c.status);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(Bytes(buf.data(), c.bytes.size()), c.bytes);
        // The first byte beyond the stated size must still be the fill, whichever path the
        // conversion took.
        EXPECT_EQ(buf[(size_t)c.size], 'Z') << "wrote past size";
    }
    // Sizes below 1 copy nothing.
    Rows rows({{30, "abc"}});
    char buf[4] = {'k', 'k', 'k', 'k'};
    int len;
    // Zero and negative sizes take the same path: -12 and an untouched buffer. A negative size
    // must not end up as a huge unsigned count.
    EXPECT_EQ(rows.get(1, 2, buf, 0, &len), -12);
    EXPECT_EQ(rows.get(1, 11, buf, -5, &len), -12);
    EXPECT_EQ(buf[0], 'k');
}

TEST(ValueConversion, DoubleText) {
    // The rule: d digits in the nearest whole number; d <= 15 gives 16-d
    // decimals, else six; a form that would exceed 63 characters or show a
    // non-zero value below 1e-15 as zero is written as %.17g.
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {3.14159, "3.141590000000000"},               // d = 1
        {123456.789, "123456.7890000000"},            // d = 6
        {-0.5, "-0.500000000000000"},                 // rounds to 0: d = 1
        {99999.99999999999, "100000.0000000000"},     // rounds up to six digits
        {1e15, "1000000000000000.000000"},            // d = 16: six decimals
        {0.0, "0.000000000000000"},
        {1.0, "1.000000000000000"},
        {-7.25, "-7.250000000000000"},
        {1e300, "1.0000000000000001e+300"},           // %f would be 308 characters
        {-1e63, "-1.0000000000000001e+63"},           // %f would be 72 characters
        {1e-20, "9.9999999999999995e-21"},            // below 1e-15
        {-4e-16, "-3.9999999999999999e-16"},
        {1e-15, "0.000000000000001"},                 // not below 1e-15
        {0.1, "0.100000000000000"},
        {123456789012345.6, "123456789012345.6"},     // d = 15: one decimal
    };
    for (const Case& c : cases) {
        const std::string expect = c.text;
        SCOPED_TRACE(expect);
        char buf[VALUE_WORK_AREA];
        // The return value is the length of the text without its terminator.
        EXPECT_EQ(db2str(buf, c.x), (int)expect.size());
        EXPECT_EQ(std::string(buf), expect);
        // Reading the text back must give the same double only from 1e15 upwards. Below that the
        // fixed number of decimals may drop digits, as for 1e-20, and only the text itself is
        // checked.
        EXPECT_EQ(strtod(buf, nullptr) == c.x || fabs(c.x) < 1e15, true);
        Rows rows({{9, host<double>(c.x)}});
        int st, len;
        EXPECT_EQ(text_of(rows, 1, 2, 64, &st, &len), expect);
    }
}

// ------------------------------------------------------------------ binary

TEST(ValueConversion, Binary) {
    const Bytes ten("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
    Rows rows({{33, ten}, {5, host<int32_t>(1)}, {30, "text"}});
    char buf[16];
    int len;
    memset(buf, 'Z', sizeof buf);
    // Binary values get no terminator: all four bytes hold data and the fifth is still the fill.
    // The length is again what was left out, 10 - 4 = 6.
    EXPECT_EQ(rows.get(1, 15, buf, 4, &len), -12);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(Bytes(buf, 5), ten.substr(0, 4) + "Z");
    EXPECT_EQ(rows.get(1, 15, buf, 10, &len), 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(Bytes(buf, 10), ten);
    EXPECT_EQ(rows.get(3, 15, buf, 16, &len), 0);
    EXPECT_EQ(len, 4);
    len = 9;
    EXPECT_EQ(rows.get(2, 15, buf, 16, &len), -13);
    EXPECT_EQ(len, 0);

    struct Case {
        int offset;
        int status;
        int length;
    };
    // For kind 18 the length is an input as well: the offset to start from, replaced by the number
    // of bytes copied. With ten bytes and size 4, offset 8 gives the last 2. Offset 10 is the end
    // and succeeds with 0, which lets a caller read in a loop; 11 or a negative offset gives -18
    // and stays as passed.
    const Case cases[] = {{0, 0, 4}, {4, 0, 4}, {8, 0, 2}, {10, 0, 0}, {11, -18, 11}, {-1, -18, -1},
                          {INT32_MIN, -18, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        memset(buf, 'Z', sizeof buf);
        // Has to be set anew for each case, because the previous call replaced the offset with its
        // count.
        len = c.offset;
        EXPECT_EQ(rows.get(1, 18, buf, 4, &len), c.status);
        EXPECT_EQ(len, c.length);
        if (c.status == 0 && c.length > 0) {
            EXPECT_EQ(Bytes(buf, (size_t)c.length), ten.substr((size_t)c.offset, (size_t)c.length));
        }
        if (c.status != 0) {
            EXPECT_EQ(buf[0], 'Z');
        }
    }
    // The length pointer may be null for this kind, although it normally carries the offset.
    EXPECT_EQ(rows.get(1, 18, buf, 4, nullptr), 0);
    len = 0;
    EXPECT_EQ(rows.get(2, 18, buf, 4, &len), -13);
    // Kind 9 copies the value's bytes, bounded by size.
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(rows.get(1, 9, buf, 16, &len), 0);
    EXPECT_EQ(len, 10);
    // There is room to spare here, so a zero byte follows the ten data bytes, unlike with kind 15.
    EXPECT_EQ(Bytes(buf, 11), ten + Bytes(1, '\0'));
}

// ------------------------------------------------ checks, NULL and columns

TEST(ValueConversion, ChecksAndNull) {
    Rows rows({{5, host<int32_t>(7)}, {30, "", true}});
    char buf[16];
    int len = 5;
    EXPECT_EQ(ZQC_GetData(nullptr, 1, 5, buf, 16, &len), -3);
    EXPECT_EQ(rows.get(1, 5, nullptr, 16, &len), -3);
    len = 5;
    // Columns count from 1, so 0 and 3 both lie outside this two-column row. This refusal leaves
    // the length unchanged, unlike the NULL and unsupported-kind results below.
    EXPECT_EQ(rows.get(0, 5, buf, 16, &len), -15);
    EXPECT_EQ(rows.get(3, 5, buf, 16, &len), -15);
    EXPECT_EQ(len, 5);
    // NULL is found before the kind is looked at: kinds 0 and 64 give -11 here, but -13 on the
    // column that has a value.
    for (int kind : {0, 1, 2, 9, 15, 18, 42, 64}) {
        len = 5;
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(rows.get(2, kind, buf, 16, &len), -11);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(buf[0], 'Z');
    }
    for (int kind : {0, 64, -1, 1000, 16, 22, 29, 40, 45, 62}) {
        len = 5;
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(rows.get(1, kind, buf, 16, &len), -13) << kind;
        EXPECT_EQ(len, 0);
        EXPECT_EQ(buf[0], 'Z');
    }
    // No current row after the last.
    EXPECT_EQ(record_next(rows.r), 100);
    len = 5;
    EXPECT_EQ(rows.get(1, 5, buf, 16, &len), -11);
    EXPECT_EQ(len, 0);
    // A NULL in every fixed type, asked for in its own type.
    for (int wire : {4, 5, 6, 9, 13, 16, 24}) {
        Rows nulls({{wire, "", true}});
        // Most of these types use their wire number as the kind; 13, 16, 24 and 9 are asked for as
        // 23, 28, 31 and 8.
        const int kind = wire == 13 ? 23 : wire == 16 ? 28 : wire == 24 ? 31 : wire == 9 ? 8 : wire;
        len = 5;
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(nulls.get(1, kind, buf, 16, &len), -11) << wire;
        EXPECT_EQ(len, 0);
        EXPECT_EQ(buf[0], 'Z');
    }
    // Another handle kind.
    ZelqaLob_* lob = nullptr;
    ZQC_Create_Lob(&lob);
    // The handle is of a real kind but the wrong one, so it must be turned away by its kind before
    // anything in it is read as a Result.
    EXPECT_EQ(ZQC_GetData(reinterpret_cast<void**>(&lob), 1, 5, buf, 16, &len), -3);
    ZQC_Distroy_Lob(&lob);
}

TEST(ValueConversion, CursorReaderReadsItsBatch) {
    Rows rows({{5, host<int32_t>(-42)}});
    Cursor_Reader reader{};
    reader.Handle_Kind = ZQC_HK_CURSOR_READER;
    // The reader only borrows the result; rows still frees it. The column check then goes by the
    // batch, so column 2 of this one-column batch is -15.
    reader.batch = rows.r;
    void* h = &reader;
    int32_t v = 0;
    int len = 0;
    EXPECT_EQ(ZQC_GetData(&h, 1, 5, &v, 4, &len), 0);
    EXPECT_EQ(v, -42);
    EXPECT_EQ(ZQC_GetData(&h, 2, 5, &v, 4, &len), -15);
    reader.batch = nullptr;
    EXPECT_EQ(ZQC_GetData(&h, 1, 5, &v, 4, &len), -3);
}

// ---------------------------------------------------------- whole rows

TEST(RowValues, EachValueAsTheRowHoldsIt) {
    struct Case {
        int wire;
        Bytes value;   // host order for fixed types, as sent otherwise
        bool null;
    };
    const std::vector<Case> cases = {
        {2, "T", false},
        {3, host<int8_t>(-5), false},
        {4, host<int16_t>(-30000), false},
        {5, host<int32_t>(-123456789), false},
        {6, host<int64_t>(-9000000000000000000LL), false},
        {8, host<float>(1.5f), false},
        {9, host<double>(-2.25), false},
        {10, host<int32_t>(19000), false},
        {11, host<int32_t>(3600000), false},
        {13, host<int64_t>(1234567890123LL), false},
        {16, host<int32_t>(-14), false},
        {19, host<int32_t>(49), false},
        {24, host<int64_t>(90061000000LL), false},
        {27, host<int64_t>(59), false},
        {30, Bytes("a\0b", 3), false},
        {7, "-12.50", false},
        {12, Bytes("\0\0\0\1\0\x3c", 6), false},
        {33, Bytes("\xff\x00\x01", 3), false},
        {5, "", true},
        {30, "", true},
    };
    std::vector<Column> cols;
    for (const Case& c : cases) cols.push_back({c.wire, c.value, c.null});
    Rows rows(cols);
    const int n = (int)cases.size();
    // One entry more than there are columns, filled with known values, so that a write past the
    // end of the row shows up.
    std::vector<ZQC_Row_Value> got((size_t)n + 1, ZQC_Row_Value{"untouched", 77});
    ASSERT_EQ(ZQC_GetRowValues(reinterpret_cast<void**>(&rows.r), got.data(), n), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1) + " wire " + std::to_string(cases[i].wire));
        if (cases[i].null) {
            EXPECT_EQ(got[i].data, nullptr);
            EXPECT_EQ(got[i].length, 0);
            continue;
        }
        ASSERT_NE(got[i].data, nullptr);
        // Values come as the row holds them, without conversion: fixed types in host order, the
        // time with zone still big-endian as received, and zero bytes inside a text kept by the
        // length.
        EXPECT_EQ(Bytes(got[i].data, (size_t)got[i].length), cases[i].value);
        // Variable-width values also have a zero byte after their last one, not counted in the
        // length. Fixed ones have no such promise.
        if (!wire_fixed_width(cases[i].wire)) {
            EXPECT_EQ(got[i].data[got[i].length], '\0');
        }
    }
    EXPECT_EQ(got[n].length, 77);

    // Fewer entries than columns: those are filled, no more.
    std::vector<ZQC_Row_Value> two(3, ZQC_Row_Value{"untouched", 77});
    // The return value is the number of entries filled, the smaller of the capacity and the column
    // count. The capacity may therefore be 0, which is not an error.
    EXPECT_EQ(ZQC_GetRowValues(reinterpret_cast<void**>(&rows.r), two.data(), 2), 2);
    EXPECT_EQ(two[1].length, 1);
    EXPECT_EQ(two[2].length, 77);
    // More entries than columns: the column count.
    std::vector<ZQC_Row_Value> many((size_t)n + 5);
    EXPECT_EQ(ZQC_GetRowValues(reinterpret_cast<void**>(&rows.r), many.data(), n + 5), n);
    EXPECT_EQ(ZQC_GetRowValues(reinterpret_cast<void**>(&rows.r), many.data(), 0), 0);
}

TEST(RowValues, HandlesAndRows) {
    Rows rows({{5, host<int32_t>(-42)}});
    ZQC_Row_Value v[2];
    void** h = reinterpret_cast<void**>(&rows.r);
    EXPECT_EQ(ZQC_GetRowValues(nullptr, v, 1), -3);
    EXPECT_EQ(ZQC_GetRowValues(h, nullptr, 1), -3);
    // Only a negative capacity is refused, together with null pointers and other handle kinds.
    EXPECT_EQ(ZQC_GetRowValues(h, v, -1), -3);
    ZelqaLob_* lob = nullptr;
    ZQC_Create_Lob(&lob);
    EXPECT_EQ(ZQC_GetRowValues(reinterpret_cast<void**>(&lob), v, 1), -3);
    ZQC_Distroy_Lob(&lob);

    // A reader gives its batch's current row.
    Cursor_Reader reader{};
    reader.Handle_Kind = ZQC_HK_CURSOR_READER;
    reader.batch = rows.r;
    void* rd = &reader;
    ASSERT_EQ(ZQC_GetRowValues(&rd, v, 2), 1);
    int32_t x;
    // The value is copied out instead of read through a cast pointer, which avoids any question of
    // alignment.
    memcpy(&x, v[0].data, 4);
    EXPECT_EQ(x, -42);
    reader.batch = nullptr;
    EXPECT_EQ(ZQC_GetRowValues(&rd, v, 1), -3);

    // No current row after the last.
    EXPECT_EQ(record_next(rows.r), 100);
    EXPECT_EQ(ZQC_GetRowValues(h, v, 1), -11);
}

// -------------------------------------------------------------------- LOBs

Bytes lob_contents(ZelqaLob_* lob) {
    Bytes out((size_t)lob->total_length, '\0');
    // Reading starts at the LOB's own position, so it is set back to the beginning to get the
    // whole value.
    ZQC_LobRead_SetPos(&lob, 0);
    int got = ZQC_Get_Lob_data(&lob, &out[0], (int)out.size());
    // A failed read gives an empty string rather than a run of zero bytes, so a comparison with
    // real contents fails.
    out.resize(got > 0 ? (size_t)got : 0);
    return out;
}

Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n, '\0');
    // The bytes run from 1 to 251 and repeat after 251 places. Since 1048576 is not a multiple of
    // 251, chunks of that size put together in the wrong order would not match.
    for (size_t i = 0; i < n; ++i) b[i] = (char)((i * 131 + seed) % 251 + 1);
    return b;
}

TEST(ValueConversion, LobsNormalMode) {
    // Three times 1048576 plus 5 bytes is 3145733, which the cases expect in four chunks: three
    // full ones and one for the last five bytes.
    const Bytes big = pattern(3 * 1048576 + 5, 7);
    Rows rows({{32, big}, {33, pattern(16, 3)}, {5, host<int32_t>(1)}, {30, "abc"}});
    struct Case {
        int col;
        int kind;
        int status;
        int length;
        int chunks;
    };
    const Case cases[] = {
        {1, 41, 0, 3145733, 4}, {1, 42, 0, 3145733, 4}, {2, 42, 0, 16, 1},
        {3, 42, -13, 0, 0},     {4, 43, 0, 3, 1},       {4, 44, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("col " + std::to_string(c.col) + " kind " + std::to_string(c.kind));
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        int len = -7;
        EXPECT_EQ(rows.get(c.col, c.kind, &lob, 8, &len), c.status);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(lob->chunk_count, c.chunks);
        EXPECT_EQ(lob->read_pos, 0);
        // State 2 is expected only after a successful load; the refused INTEGER leaves no chunks
        // and its contents are not compared.
        if (c.status == 0) {
            EXPECT_EQ(lob->state, 2);
            Bytes want = c.col == 1 ? big : c.col == 2 ? pattern(16, 3) : Bytes("abc");
            EXPECT_TRUE(lob_contents(lob) == want);
        }
        ZQC_Distroy_Lob(&lob);
    }
    // Not a LOB buffer.
    char notlob[64] = {0};
    void* p = notlob;
    int len;
    EXPECT_EQ(rows.get(1, 41, &p, 8, &len), -3);
}

// A descriptor of -1 means closed or handed over. Whoever closes or passes on an end must set it
// to -1, or the destructor would close that number a second time.
struct Socket_Pair {
    int fd[2] = {-1, -1};
    Socket_Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~Socket_Pair() {
        if (fd[0] >= 0) close(fd[0]);
        if (fd[1] >= 0) close(fd[1]);
    }
};

// A connection record over one end of a socket pair, with the test playing the server on the
// other. The connection takes over fd[0], which is why that entry is set to -1. The destructor
// joins the answering thread first, since destroying a thread that is still joinable ends the
// program.
struct Desc_Conn {
    Conn_Attrs* conn;
    Socket_Pair sp;
    Desc_Conn() {
        Init();
        conn = conn_new_record();
        conn->lob_ret = 1;
        conn->sock_fd = sp.fd[0];
        sp.fd[0] = -1;
    }
    ~Desc_Conn() {
        if (answerer.joinable()) answerer.join();
        ZQC_CloseConn(&conn);
    }
    // The reply to the command the client sends next, once it came.
    void answer_next(const Bytes& reply) {
        // An earlier thread must be joined before the assignment below, because assigning to a
        // joinable std::thread ends the program.
        if (answerer.joinable()) answerer.join();
        const int fd = sp.fd[1];
        answerer = std::thread([fd, reply] {
            pollfd p{fd, POLLIN, 0};
            // Waiting for input does not consume it, so sent() can still read the command later.
            // After five seconds without one, nothing is written.
            if (poll(&p, 1, 5000) == 1) (void)!write(fd, reply.data(), reply.size());
        });
    }
    std::thread answerer;
    // What the client sent, once it is waiting no more.
    Bytes sent() {
        // Takes only what has already arrived and returns an empty string if that is nothing. It
        // is therefore called once the client call has returned.
        Bytes b;
        char tmp[4096];
        ssize_t n;
        while ((n = recv(sp.fd[1], tmp, sizeof tmp, MSG_DONTWAIT)) > 0) b.append(tmp, (size_t)n);
        return b;
    }
};

Bytes get_lob_reply(const std::vector<Bytes>& pieces) {
    // The heading describes one column named LOB of wire type 32. Each piece then follows as a
    // word of 1, a four-byte length and its bytes, and a zero word ends the list.
    Bytes r = "A" + be(1, 4) + be(3, 4) + "LOB" + be(32, 4) + be((uint32_t)-1, 4) + be(0, 4) + "R";
    for (const Bytes& p : pieces) r += be(1, 4) + be(p.size(), 4) + p;
    return r + be(0, 4);
}

TEST(ValueConversion, LobsDescriptorMode) {
    Desc_Conn dc;
    const Bytes inline_big = pattern(2 * 1048576 + 10, 5);
    const Bytes bin_b = "B" + pattern(20, 9);
    // The first byte tells the forms apart: a lower-case c or b precedes the contents themselves
    // and is not counted, so "chello" has length 5. An upper-case letter starts a descriptor, made
    // of the letter, twelve digits, a colon and the size. Wire 33 is exempt, so its leading B is
    // data and all 21 bytes count.
    Rows rows({{32, "c" + Bytes("hello")},
               {32, "c" + inline_big},
               {34, "B" + Bytes("000000000001:4096")},
               {33, bin_b},
               {32, "C12"},
               {32, "Bxxxxxxxxxxxxxxxxxx"},
               {30, "plain"},
               {34, "b" + Bytes("\0\1\2", 3)},
               {32, "C000000000007:100"}},
              dc.conn);
    struct Case {
        int col;
        int kind;
        int status;
        int length;
        Bytes contents;
    };
    const Case cases[] = {
        {1, 41, 0, 5, "hello"},
        {2, 41, 0, (int)inline_big.size(), inline_big},  // inline contents are kept whole
        {4, 42, 0, 21, bin_b},        // BINARY is never a descriptor
        {5, 41, 0, 3, "C12"},         // too short to be a descriptor
        {7, 42, 0, 5, "plain"},
        {8, 42, 0, 3, Bytes("\0\1\2", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("col " + std::to_string(c.col));
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        int len = -7;
        EXPECT_EQ(rows.get(c.col, c.kind, &lob, 8, &len), c.status);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(lob->state, 2);
        EXPECT_TRUE(lob_contents(lob) == c.contents);
        ZQC_Distroy_Lob(&lob);
    }
    EXPECT_EQ(dc.sent(), "") << "nothing went to the server";

    // A value in neither form: nothing done, length untouched.
    {
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        int len = 77;
        // Success with the length still 77 and no chunks: the caller can see that nothing was
        // loaded only from the LOB's state and the unchanged length.
        EXPECT_EQ(rows.get(6, 41, &lob, 8, &len), 0);
        EXPECT_EQ(len, 77);
        EXPECT_EQ(lob->chunk_count, 0);
        EXPECT_EQ(lob->state, 0);
        ZQC_Distroy_Lob(&lob);
    }

    // A descriptor: fetched with "get lob", answered by fixed bytes.
    {
        const Bytes p1 = pattern(3000, 1), p2 = pattern(1096, 2);
        // The answer has to be arranged before the conversion, because rows.get waits for the
        // reply. The pieces of 3000 and 1096 bytes add up to the 4096 named in the descriptor.
        dc.answer_next(get_lob_reply({p1, p2}));
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        int len = -7;
        EXPECT_EQ(rows.get(3, 42, &lob, 8, &len), 0);
        EXPECT_EQ(len, 4096);
        EXPECT_EQ(lob->state, 2);
        EXPECT_TRUE(lob_contents(lob) == p1 + p2);
        ASSERT_NE(lob->descriptor, nullptr);
        EXPECT_STREQ(lob->descriptor, "B000000000001:4096");
        const Bytes cmd = "get lob 'B000000000001' offset 0 limit 4096 ";
        // The frame's length word counts the command with its trailing space, but not the zero
        // byte after it. The closing zero word follows.
        EXPECT_EQ(dc.sent(), "?" + be(cmd.size(), 4) + cmd + Bytes(1, '\0') + be(0, 4));
        ZQC_Distroy_Lob(&lob);
    }
    // A refused fetch fails with the refusal's status and text.
    {
        // The number after E is the length of the message: "bad lob" has seven characters.
        dc.answer_next("E" + be(7, 4) + "bad lob" + "K");
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        int len = -7;
        EXPECT_EQ(rows.get(9, 41, &lob, 8, &len), -1);
        EXPECT_NE(lob->state, 2);
        ASSERT_NE(dc.conn->Error_Text, nullptr);
        EXPECT_STREQ(dc.conn->Error_Text, "bad lob");
        const Bytes cmd = "get lob 'C000000000007' offset 0 limit 100 ";
        EXPECT_EQ(dc.sent(), "?" + be(cmd.size(), 4) + cmd + Bytes(1, '\0') + be(0, 4));
        ZQC_Distroy_Lob(&lob);
    }
    // A fetch whose connection is gone fails with the fetch's status.
    {
        // The thread that wrote the previous answer must be finished before its descriptor is
        // closed. Setting the entry to -1 then keeps Socket_Pair from closing it again.
        dc.answerer.join();
        close(dc.sp.fd[1]);
        dc.sp.fd[1] = -1;
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        int len = -7;
        EXPECT_EQ(rows.get(9, 41, &lob, 8, &len), -4);
        ZQC_Distroy_Lob(&lob);
    }
}

// A reply as the server sends it, read by the result-set reader, then
// converted: big-endian fixed values and time-zone bytes as received.
TEST(ValueConversion, ValuesFromAReply) {
    Desc_Conn dc;
    dc.conn->lob_ret = 0;
    // A column heading: the name with its length in front, the wire type, and two further words
    // that are zero here.
    auto col = [](const char* name, int wire) {
        return be(strlen(name), 4) + name + be((uint32_t)wire, 4) + be(0, 4) + be(0, 4);
    };
    Bytes reply = "A" + be(5, 4) + col("i", 5) + col("tz", 12) + col("v", 30) + col("d", 9) +
                  col("n", 7);
    // Each value is preceded by its length. The last length is 0 with no bytes, which arrives as
    // NULL, so column 5 answers -11 below.
    reply += "R" + be(4, 4) + be((uint32_t)-7, 4) + be(6, 4) + be(3600000, 4) + be(480, 2) +
             be(3, 4) + "abc" + be(8, 4) + be(0x405EDD2F1A9FBE77ULL, 8) + be(0, 4);
    reply += "K";
    // The whole reply is written before anything reads it. It is small enough for the socket's
    // buffer, so no second thread is needed.
    ASSERT_EQ(write(dc.sp.fd[1], reply.data(), reply.size()), (ssize_t)reply.size());
    Result* r = nullptr;
    ASSERT_GE(recv_Query_Rs(dc.conn, &r), 0);
    ASSERT_NE(r, nullptr);
    // Received rows start without a current one, so the first has to be stepped onto before any
    // value can be read.
    ASSERT_EQ(record_next(r), 0);
    void* h = r;
    int32_t i = 0;
    int len = 0;
    EXPECT_EQ(ZQC_GetData(&h, 1, 5, &i, 4, &len), 0);
    EXPECT_EQ(i, -7);
    char buf[64];
    EXPECT_EQ(ZQC_GetData(&h, 2, 2, buf, 64, &len), 0);
    EXPECT_STREQ(buf, "9:00:00+8");
    EXPECT_EQ(ZQC_GetData(&h, 3, 2, buf, 64, &len), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ZQC_GetData(&h, 4, 2, buf, 64, &len), 0);
    EXPECT_STREQ(buf, "123.4560000000000");  // 0x405EDD2F1A9FBE77 is 123.456
    len = 9;
    EXPECT_EQ(ZQC_GetData(&h, 5, 2, buf, 64, &len), -11);
    EXPECT_EQ(len, 0);
    free_Result(r);
}

// ------------------------------------------------------ one-value formatter

TEST(ValueConversion, FirstOne) {
    // These two texts sit on either side of the limit: 63 characters still go straight into dst,
    // 64 are returned as a separate copy.
    const Bytes s63(63, 's'), s64(64, 't');
    struct Case {
        int wire;
        Bytes value;
        bool null;
        int form;      // expected form; -1: left as it was
        Bytes bytes;   // dst's first bytes (form 0), or the copy (form 1)
    };
    // In form 0 no terminator is written, so the byte after the text is still 0xEE. CLOB and
    // BINARY take the copied form however short they are. A NULL gives four zero bytes, and types
    // 12 and 29 leave dst untouched; in these cases form keeps its old value.
    const Case cases[] = {
        {5, host<int32_t>(7), false, 0, "7\xEE"},
        {5, "", true, -1, Bytes(4, '\0')},
        {30, s63, false, 0, s63 + "\xEE"},
        {30, s64, false, 1, s64},
        {32, "ab", false, 1, "ab"},
        {33, Bytes("\0\1", 2), false, 1, Bytes("\0\1", 2)},
        {9, host<double>(0.1), false, 0, "0.1\xEE"},
        {2, "T", false, 0, "T\xEE"},
        {2, "X", false, 0, "X\xEE"},
        {13, host<int64_t>(0), false, 0, "1970-01-01 00:00:00\xEE"},
        {12, be(0, 6), false, -1, "\xEE\xEE"},
        {29, "abc", false, -1, "\xEE\xEE"},
        {45, "abc", false, 0, "abc\xEE"},
        {7, "12.50", false, 0, "12.50\xEE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("wire " + std::to_string(c.wire));
        Rows rows({{c.wire, c.value, c.null}});
        // The constructor has already stepped onto the row. Both members are put back so that
        // Get_first_one can do that step itself, which the check of cur_row confirms.
        rows.r->row_cursor = 0;
        rows.r->cur_row = nullptr;
        char dst[128];
        memset(dst, 0xEE, sizeof dst);
        int form = 9;
        EXPECT_TRUE(Get_first_one(rows.r, dst, &form));
        EXPECT_EQ(form, c.form == -1 ? 9 : c.form);
        EXPECT_NE(rows.r->cur_row, nullptr);
        // In form 1, dst holds a four-byte length followed directly by a pointer. At offset 4 the
        // pointer may not be aligned, so both are taken out with memcpy.
        if (c.form == 1) {
            int32_t n;
            char* copy;
            memcpy(&n, dst, 4);
            memcpy(&copy, dst + 4, sizeof copy);
            EXPECT_EQ(n, (int)c.bytes.size());
            EXPECT_EQ(Bytes(copy, (size_t)n + 1), c.bytes + Bytes(1, '\0'));
            // The copy belongs to the caller, who must release it with free. Its terminator lies
            // beyond the length n, which is why n + 1 bytes are compared.
            free(copy);
        } else {
            EXPECT_EQ(Bytes(dst, c.bytes.size()), c.bytes);
        }
    }
}

}  // namespace
