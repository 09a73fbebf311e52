// The calendar fields of a numpy datetime64 value, from its count of units
// since 1970-01-01T00:00 and its unit, by whole-number arithmetic (the
// value may be far outside what any calendar text can show).
#ifndef PYZQ_DATETIME64_H
#define PYZQ_DATETIME64_H

#include <stdint.h>

// numpy's own unit numbers (3 is not used).
enum Dt64_Unit {
    DT64_YEARS = 0,
    DT64_MONTHS = 1,
    DT64_WEEKS = 2,
    DT64_DAYS = 4,
    DT64_HOURS = 5,
    DT64_MINUTES = 6,
    DT64_SECONDS = 7,
    DT64_MILLISECONDS = 8,
    DT64_MICROSECONDS = 9,
    DT64_NANOSECONDS = 10,
    DT64_PICOSECONDS = 11,
    DT64_FEMTOSECONDS = 12,
    DT64_ATTOSECONDS = 13,
    DT64_GENERIC = 14
};

// numpy's "not a time".
const int64_t DT64_NAT = INT64_MIN;

struct Dt64_Fields {
    int32_t year, month, day, hour, minute, second, microsecond;
};

enum Dt64_Status {
    DT64_FIELDS = 0,        // f holds the fields (units below a microsecond cut off)
    DT64_IS_NAT = 1,
    DT64_OUT_OF_RANGE = 2,  // before 0001-01-01 or after 9999-12-31
    DT64_BAD_UNIT = 3       // a unit that no count of time has (generic)
};

// value counts units of num x unit.
Dt64_Status zq_datetime64_fields(int64_t value, int unit, int num, Dt64_Fields* f);

#endif
