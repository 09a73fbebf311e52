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
    HK_CONNECTION = 1,
    HK_PARAMS = 2,
    HK_RESULT = 4,
    HK_LOB = 5,
    HK_CURSOR_READER = 6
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
    ZQC_NO_MORE = 100
};

// Client data-type codes.
enum SQLCType {
    SQL_C_NULL = 0,
    SQL_C_BOOLEAN = 1,
    SQL_C_VARCHAR = 2,
    SQL_C_TINYINT = 3,
    SQL_C_SMALLINT = 4,
    SQL_C_INTEGER = 5,
    SQL_C_BIGINT = 6,
    SQL_C_FLOAT = 7,
    SQL_C_DOUBLE = 8,
    SQL_C_NUMERIC = 9,
    SQL_C_DATE = 10,
    SQL_C_TIME = 11,
    SQL_C_TIME2 = 12,
    SQL_C_DATETIME = 13,
    SQL_C_DATETIME2 = 14,
    SQL_C_BINARY = 15,
    SQL_C_BINARY2 = 18,
    SQL_C_DATETIME_MS = 23,
    SQL_C_INTERVAL_YM = 28,
    SQL_C_INTERVAL_DS = 31,
    SQL_C_CLOB = 40,
    SQL_C_CLOB2 = 41,
    SQL_C_BLOB = 42,
    SQL_C_REFCURSOR = 58,
    SQL_C_CHAR = 62,
    SQL_C_CHAR2 = 63
};

#ifdef __cplusplus
}
#endif

#endif
