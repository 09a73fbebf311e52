/*
 * Maps the server's wire types to client types and gives the element widths of client types. Codes
 * up to 10000 go straight to the table; higher ones are first reduced to it and get their offset
 * back afterwards. The functions keep no state.
 */
#include "base/wire_type.h"

#include "zqc_types.h"

namespace {

int base_client_type(int wire) {
    switch (wire) {
    case WIRE_BOOLEAN: return ZQC_C_BOOLEAN;
    case WIRE_TINYINT: return ZQC_C_TINYINT;
    case WIRE_SMALLINT: return ZQC_C_SMALLINT;
    case WIRE_INTEGER: return ZQC_C_INTEGER;
    case WIRE_BIGINT: return ZQC_C_BIGINT;
    case WIRE_NUMERIC: return ZQC_C_NUMERIC;
    case WIRE_FLOAT: return ZQC_C_FLOAT;
    case WIRE_DOUBLE: return ZQC_C_DOUBLE;
    case WIRE_DATE: return ZQC_C_DATE;
    case WIRE_TIME: return ZQC_C_TIME;
    case WIRE_TIME_TZ: return ZQC_C_TIME2;
    case WIRE_DATETIME: return ZQC_C_DATETIME;
    case WIRE_DATETIME_TZ: return ZQC_C_DATETIME2;
    case WIRE_INTERVAL_YM: return ZQC_C_INTERVAL_YM;
    case WIRE_INTERVAL_DS: return ZQC_C_INTERVAL_DS;
    case WIRE_TEXT_29: return ZQC_C_OTHER_TEXT;
    case WIRE_CLOB: return ZQC_C_CLOB2;
    case WIRE_BINARY: return ZQC_C_BINARY;
    case WIRE_BLOB: return ZQC_C_BLOB;
    case WIRE_LOB_47: return ZQC_C_CLOB3;
    case WIRE_LOB_64: return ZQC_C_CLOB4;
    default: break;
    }
    // The switch has already taken 16 and 24, so this leaves 15, 17 to 23 and 25 to 27.
    if ((wire >= WIRE_INTERVAL_I32_FIRST && wire <= WIRE_INTERVAL_I32_LAST) ||
        (wire > WIRE_INTERVAL_DS && wire <= WIRE_INTERVAL_SECONDS))
        return ZQC_C_INTERVAL;
    // 48 to 60 stand for the client types 45 to 57.
    if (wire >= 48 && wire <= 60) return wire - 3;
    // Also the answer for codes not listed, zero and negative ones included.
    return ZQC_C_VARCHAR;
}

}  // namespace

int getSQLCType(int wire_type) {
    if (wire_type <= WIRE_TYPE_STEP) return base_client_type(wire_type);
    // Each 10000 above the table adds 10000 to the type of what remains;
    // a loop instead of the recursion keeps huge codes off the stack.
    int steps = (wire_type - 1) / WIRE_TYPE_STEP;
    // For 20005, steps is 2 and 5 remains, giving 20000 + ZQC_C_INTEGER. For 20000, steps is 1,
    // because the remainder runs from 1 to 10000.
    return steps * WIRE_TYPE_STEP + base_client_type(wire_type - steps * WIRE_TYPE_STEP);
}

int getDbTypeLen(int c_type) {
    switch (c_type) {
    case ZQC_C_BOOLEAN: case ZQC_C_TINYINT: case ZQC_C_CHAR2: return 1;
    case ZQC_C_SMALLINT: return 2;
    case ZQC_C_INTEGER: case ZQC_C_FLOAT: return 4;
    case ZQC_C_BIGINT: case ZQC_C_DOUBLE: case ZQC_C_DATETIME_MS: return 8;
    case ZQC_C_NUMERIC: return 41;
    default: return -1;
    }
}

bool need_copy_v(int c_type) {
    // Relies on -1 marking types without a width.
    return getDbTypeLen(c_type) > 0;
}
