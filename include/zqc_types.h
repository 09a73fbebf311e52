// Shared codes of the client interface: handle kinds, status codes and
// client data-type codes. Plain C so that every caller can include it.
#ifndef ZQC_TYPES_H
#define ZQC_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every handle record begins with one of these.
enum Handle_Kind {
    ZQC_HK_CONNECTION = 1,
    ZQC_HK_PARAMS = 2,
    ZQC_HK_RESULT = 4,
    ZQC_HK_LOB = 5,
    ZQC_HK_CURSOR_READER = 6
};

// Negative = failure, zero or positive = success.
enum Client_Status {
    ZQC_OK = 0,
    ZQC_ERR = -1,
    ZQC_BAD_HANDLE = -3,
    ZQC_NET_ERR = -4,
    ZQC_NO_MEMORY = -5,
    ZQC_CANT_CONNECT = -8,
    ZQC_LOGIN_FAILED = -9,
    ZQC_NULL_VALUE = -11,
    ZQC_TRUNCATED = -12,
    ZQC_NO_CONVERSION = -13,
    ZQC_BAD_COLUMN = -15,
    ZQC_BAD_OFFSET = -18,
    // Binding and parameter values.
    ZQC_BIND_BAD_NUMBER = -51,       // position, parameter count or rows out of range
    ZQC_BIND_BAD_DIRECTION = -52,
    ZQC_BIND_NO_SUCH_NAME = -53,     // a name the server-described set lacks
    ZQC_BIND_BAD_VALUE = -54,        // position 0 or below, a missing or negative length
    ZQC_BIND_JUMP_TOO_LONG = -55,    // a position too far beyond the set's room
    ZQC_OUTPUT_WITHOUT_SET = -56,    // OUT or return values came, no set was bound
    ZQC_BIND_BAD_TYPE = -58,
    ZQC_PARAMS_WITHOUT_VALUES = -59, // a set without values met values or a statement
    ZQC_NO_MORE = 100
};

// Client data-type codes.
enum SQLCType {
    ZQC_C_NULL = 0,
    ZQC_C_BOOLEAN = 1,
    ZQC_C_VARCHAR = 2,
    ZQC_C_TINYINT = 3,
    ZQC_C_SMALLINT = 4,
    ZQC_C_INTEGER = 5,
    ZQC_C_BIGINT = 6,
    ZQC_C_FLOAT = 7,
    ZQC_C_DOUBLE = 8,
    ZQC_C_NUMERIC = 9,
    ZQC_C_DATE = 10,
    ZQC_C_TIME = 11,
    ZQC_C_TIME2 = 12,
    ZQC_C_DATETIME = 13,
    ZQC_C_DATETIME2 = 14,
    ZQC_C_BINARY = 15,
    ZQC_C_BINARY2 = 18,
    ZQC_C_INTERVAL = 21,        // the interval types of no code of their own
    ZQC_C_DATETIME_MS = 23,
    ZQC_C_INTERVAL_YM = 28,
    ZQC_C_INTERVAL_DS = 31,
    ZQC_C_CLOB = 40,
    ZQC_C_CLOB2 = 41,
    ZQC_C_BLOB = 42,
    ZQC_C_CLOB3 = 43,
    ZQC_C_CLOB4 = 44,
    ZQC_C_REFCURSOR = 58,
    ZQC_C_CHAR = 62,
    ZQC_C_CHAR2 = 63,
    ZQC_C_OTHER_TEXT = 69       // a column type the server keeps as text
};

#ifdef __cplusplus
}
#endif

#endif
