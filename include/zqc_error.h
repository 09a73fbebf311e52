// Error texts of records and the attributes of connections and results.
//
// handle is always the address of the caller's handle variable. A NULL
// address, or a variable that holds NULL, is answered without touching
// any record: 0 by the text getters, -3 by the functions that answer a
// status.
#ifndef ZQC_ERROR_H
#define ZQC_ERROR_H

#include <stdint.h>

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Conn_Attrs;
struct Result;
struct ZelqaLob_;

// ---- stored texts --------------------------------------------------------
//
// A command on a connection (a statement, a fetch, a prepare, a close of a
// cursor, a reconnect, the server-version attribute, the fetch of a LOB by
// its descriptor) starts by clearing the connection's text: afterwards it
// holds what that command stored, or nothing. Binding calls and the other
// getters leave it as it is.

// Length of the text stored in a connection, result or LOB buffer; 0 when
// there is none and for every other kind.
int ZQC_GetErrorLen(void** handle);
// Copies that text into buffer WITHOUT a terminator and sets *length to
// its length; copies nothing and leaves *length alone when there is none
// or for another kind. Answers 0. The buffer is sized from ZQC_GetErrorLen;
// another thread may store a longer text in between, so callers that can
// race should use ZQC_GetErrorText instead.
int ZQC_GetError(void** handle, char* buffer, int* length);
// The same for a handle of the named kind (nothing for any other).
int GetConError(struct Conn_Attrs** handle, char* buffer, int* length);
int GetLobError(struct ZelqaLob_** handle, char* buffer, int* length);
int GetResError(struct Result** handle, char* buffer, int* length);

// One call, bounded: copies at most size-1 bytes of the text of a
// connection (under its lock), result or LOB buffer into buffer and
// terminates it (size >= 1). Answers the full length of the text (0 when
// there is none or for another kind; compare with size to see a cut), or
// -3 for a NULL handle.
int ZQC_GetErrorText(void** handle, char* buffer, int size);

// ---- a text split into code and message --------------------------------

// Splits the text of a connection, result, LOB buffer or server-cursor
// reader. code receives the code terminated (at least 7 bytes), message the
// message terminated (at least 257 bytes). 0 split; 2 the message was cut;
// 100 no text (nothing written); 0 without writing for any other kind;
// -3 for a NULL handle.
int ZQC_GetErrorInfo(void** handle, char* code, char* message);
// Does nothing; 0.
int ZQC_GetErrorInfoOption(void);

// ---- attributes ----------------------------------------------------------

// Value types beside an attribute value.
enum Attr_Value_Type { ZQC_ATTR_TEXT = 1, ZQC_ATTR_INT32 = 2, ZQC_ATTR_INT64 = 3 };

// Attribute codes: of a connection, and of a result or reader.
enum Attr_Code {
    ZQC_ATTR_SERVER_VERSION = 1,
    ZQC_ATTR_DATABASE = 2,
    ZQC_ATTR_CONSTANT_2 = 3,
    ZQC_ATTR_ENCODING = 4,
    ZQC_ATTR_CHAR_SET = 5,
    ZQC_ATTR_USE_SSL = 6,
    ZQC_ATTR_ADDRESS_LIST = 7,
    ZQC_ATTR_TIME_ZONE = 8,
    ZQC_ATTR_LOB_RET = 9,
    ZQC_ATTR_AUTO_COMMIT_OFF = 11,
    ZQC_ATTR_SRVCURSOR_OFF = 12,
    ZQC_ATTR_COLUMNS = '=',
    ZQC_ATTR_ROWS = '>',
    ZQC_ATTR_AFFECTED = '?',
    ZQC_ATTR_HANDLE_KIND = '@',
    ZQC_ATTR_RESULT_KIND = 'A',
    ZQC_ATTR_NEXT_RESULT = 'B'
};

// Reads an attribute into value, which holds size bytes. *type and *length
// receive the value's type and its full length (texts come without a
// terminator). A value longer than size is cut to size bytes (numbers are
// not written at all) and the answer is -12. Otherwise 0, or for code 1
// (the server's version, one exchange with the server under the
// connection's lock) the status of that exchange; when no version came
// the value is zero-filled and the length is 0. -3: unknown code (with a
// text in the record), wrong kind, or a missing argument.
//
// Connection codes: 1 version, 2 database, 3 the constant 2, 4 "UTF-8",
// 5 char_set, 6 use_ssl, 7 "<count>:" and the parsed addresses joined by
// ',' (-3 without a text when there is no list), 8 "GTM+8", 9 lob_ret,
// 11 auto_commit_off, 12 srvcursor_off. Result codes: '=' columns, '>' rows
// (int64), '?' affected, '@' the constant 4, 'A' result kind, 'B' a next
// result follows; a server-cursor reader answers the same from its current
// batch, '@' as 6 and without 'B'. Parameter sets and LOB buffers: 0,
// nothing written.
int ZQC_GetAttr(void** handle, int code, void* value, int size, int* type, int* length);

// Changes a connection attribute; 0, or -1 when the connection refused the
// code (with a text); other kinds: 0 without effect; -3 for a NULL handle.
// Code 11 takes a terminated text: "ON" or "TRUE" in any case set
// auto_commit_off to 1, anything else to 0; the session sees it only at its
// next login (a reconnect). Code 12 takes an int32 for srvcursor_off, used
// by the next SELECT. size is not read.
int ZQC_SetAttr(void** handle, int code, void* value, int size);

#ifdef __cplusplus
}
#endif

#endif
