// The server's wire types: the codes column descriptions, row values,
// parameter headers and OUT values carry.
#ifndef ZQC_WIRE_TYPE_H
#define ZQC_WIRE_TYPE_H

enum Wire_Type {
    WIRE_BOOLEAN = 2,           // one byte, 'T' or 'F'
    WIRE_TINYINT = 3,
    WIRE_SMALLINT = 4,
    WIRE_INTEGER = 5,
    WIRE_BIGINT = 6,
    WIRE_NUMERIC = 7,           // decimal text
    WIRE_FLOAT = 8,
    WIRE_DOUBLE = 9,
    WIRE_DATE = 10,             // int32 days since 1970-01-01
    WIRE_TIME = 11,             // int32 milliseconds since midnight
    WIRE_TIME_TZ = 12,          // big-endian int32 ms and int16 zone minutes, as received
    WIRE_DATETIME = 13,         // int64 milliseconds since 1970-01-01
    WIRE_DATETIME_TZ = 14,      // big-endian int64 us and int16 zone minutes, as received
    WIRE_INTERVAL_I32_FIRST = 15,   // 15 to 23: int32 intervals
    WIRE_INTERVAL_YM = 16,      // months: Y-MM
    WIRE_INTERVAL_HOURS = 19,   // hours: D HH
    WIRE_INTERVAL_DAY_MINUTES = 21, // minutes: D HH:MM
    WIRE_INTERVAL_MINUTES = 22, // minutes: H:MM
    WIRE_INTERVAL_I32_LAST = 23,
    WIRE_INTERVAL_DS = 24,      // 24 to 27: int64 microseconds; 24: D H:MM:SS
    WIRE_INTERVAL_HMS = 25,     // H:MM:SS
    WIRE_INTERVAL_MS = 26,      // M:SS
    WIRE_INTERVAL_SECONDS = 27, // whole seconds
    WIRE_TEXT_29 = 29,          // bytes read as a text up to their first zero
    WIRE_VARCHAR = 30,          // a character string; also NULL in a parameter block
    WIRE_CLOB = 32,             // or its descriptor
    WIRE_BINARY = 33,
    WIRE_BLOB = 34,             // or its descriptor
    WIRE_TEXT_45 = 45,          // as 29
    WIRE_LOB_47 = 47,
    WIRE_LOB_64 = 64,
    WIRE_REFCURSOR = 1008,      // a parameter that names a cursor
    WIRE_TYPE_STEP = 10000      // codes above repeat the table, 10000 higher
};

// Client type of a wire type (recursive above 10000).
int getSQLCType(int wire_type);
// Element width of a client type for array binding, -1 when it has none.
int getDbTypeLen(int c_type);
// True exactly for the client types with a positive element width.
bool need_copy_v(int c_type);

// Bytes a fixed wire type carries on the wire and in its slot (1, 2, 4 or 8);
// 0 for a type held out of line.
inline int wire_fixed_width(int wire_type) {
    switch (wire_type) {
    case WIRE_BOOLEAN: case WIRE_TINYINT: return 1;
    case WIRE_SMALLINT: return 2;
    case WIRE_INTEGER: case WIRE_FLOAT: case WIRE_DATE: case WIRE_TIME: return 4;
    case WIRE_BIGINT: case WIRE_DOUBLE: case WIRE_DATETIME: return 8;
    default:
        if (wire_type >= WIRE_INTERVAL_I32_FIRST && wire_type <= WIRE_INTERVAL_I32_LAST) return 4;
        if (wire_type >= WIRE_INTERVAL_DS && wire_type <= WIRE_INTERVAL_SECONDS) return 8;
        return 0;
    }
}

// Wire types whose values the byte kinds and the LOB kinds take as they are.
inline bool is_byte_type(int wire_type) {
    return wire_type == WIRE_VARCHAR || wire_type == WIRE_CLOB || wire_type == WIRE_BINARY ||
           wire_type == WIRE_BLOB || wire_type == WIRE_LOB_47 || wire_type == WIRE_LOB_64;
}

// Wire types that may carry a LOB descriptor.
inline bool is_lob_wire(int wire_type) {
    return wire_type == WIRE_CLOB || wire_type == WIRE_BLOB || wire_type == WIRE_LOB_47 ||
           wire_type == WIRE_LOB_64;
}

#endif
