// Releasing and resetting handles of any kind, the result getters and the
// column accessors of the client interface.
#ifndef ZQC_HANDLES_H
#define ZQC_HANDLES_H

#include "zqc_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Releases a record of any kind. A reader whose CLOSE fails is kept (the
// handle then still holds it and its Error_Text says why); a parameter set
// that a connection made, or a record of an unknown kind, is left alone.
void ZQC_Drop(void** handle);
// Resets a connection (drops its bound set and result description), a
// parameter set (frees every entry) or a LOB buffer (empties it). 0; -3
// for a NULL handle.
int ZQC_Reset(void** handle);
// Releases a block the library handed out (malloc'ed) and clears *p.
void ZQC_FreePtr(void** p);
// Releases a Result (its whole chain) or a reader without talking to the
// server: for results whose connection is already closed. 0; -3 for any
// other kind.
int ZQC_FreeRowset_Local(void** handle);

// What a Result holds (ZQC_getResultRet's kind): the numbers of the
// statement kinds that make them.
enum Result_Kind {
    ZQC_RK_INSERT_ID = 1,
    ZQC_RK_UPDATE_COUNT = 2,
    ZQC_RK_DELETE_COUNT = 3,
    ZQC_RK_ROWS = 4
};

// Getters on a Result or a reader's current batch: 0, or -3 for another
// kind, a NULL handle or a reader without a batch (nothing written).
int ZQC_getResultColumnsnum(void** handle, int* ncols);
int ZQC_getResultRecordnum(void** handle, int* nrows);
// rowid: at least 32 bytes; for an insert result it is zeroed and holds the
// id (at most 31 characters), always terminated.
int ZQC_getResultRet(void** handle, int* kind, int* ncols, int* nrows, int* affected,
                     char* rowid);

// Column accessors; columns count from 1. The identifying name of a column
// is its alias, or its column name when it has none. -3 for a handle that
// is neither a Result nor a reader.
int ZQC_getResultcolType(void** handle, int column, int* c_type);   // -15 out of range
int ZQC_getResultcolmodi(void** handle, int column, int* modifier);  // -15 out of range
// Copies at most 127 characters of the name, without a terminator (the
// caller clears buf first); -1 out of range.
int ZQC_getResultcolname(void** handle, int column, char* buf);
// The same, bounded: *name_len (when not NULL) gets the name's full byte
// length; buf gets at most buf_size-1 bytes and a terminating zero (buf may
// be NULL when buf_size is 0, to ask for the length alone). 0 the whole
// name fit; -12 it was cut; -1 out of range; -3 a NULL or wrong handle, a
// negative size, or a NULL buf with a size.
int ZQC_getResultcolname2(void** handle, int column, char* buf, int buf_size, int* name_len);
// Number of the first column whose identifying name equals name (ASCII
// case ignored); 0 when none does.
int ZQC_getResultcolseq(void** handle, const char* name);
// Each text buffer (128 bytes) is cleared and gets at most 127 characters;
// -1 out of range.
int ZQC_getResultColInfo(void** handle, int column, char* table, char* column_name,
                         char* alias, int* c_type, int* modifier, int* flags);

#ifdef __cplusplus
}
#endif

#endif
