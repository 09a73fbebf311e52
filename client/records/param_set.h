// The parameter set: entries bound for the next command on a connection,
// single values (row 0) or, for a batch, one value per row.
#ifndef ZQC_PARAM_SET_H
#define ZQC_PARAM_SET_H

#include <stdint.h>

#include "base/error_codes.h"
#include "records/conn_attrs.h"
#include "zqc_types.h"

enum Param_Direction {
    PD_IN = 1,
    PD_OUT = 2,
    PD_INOUT = 3,
    PD_RETURN = 6
};

inline bool param_direction_valid(int d) {
    return d == PD_IN || d == PD_OUT || d == PD_INOUT || d == PD_RETURN;
}

enum Param_Origin {
    PO_IMPLICIT = 0,    // made by a bind call on a connection that had none
    PO_CALLER = 1,      // ZQC_CreateParams: never freed by an execution
    PO_DESCRIBED = 2    // built from the server's description after PREPARE
};

enum {
    ZQC_PARAM_GROWTH = 128,
    ZQC_MAX_PARAM_POS = 4000,
    ZQC_MAX_PARAM_NAME = 32767,   // the wire's name count is an int16
    ZQC_MAX_BATCH_ROWS = 65535    // the frame's count word keeps 16 bits of rows
};

// All arrays are malloc'ed and owned by the set (free() releases them).
// An entry whose direction is 0 was never bound; it is sent as a NULL IN.
struct ZQCSParam {
    int32_t Handle_Kind;      // ZQC_HK_PARAMS
    int32_t param_count;
    int32_t param_capacity;
    int32_t array_rows;
    void*** value_rows;       // value_rows[row][entry]; NULL = not bound
    int32_t* c_types;
    int32_t* buf_sizes;
    int32_t** lengths;        // single: -> one int32; array: -> array_rows int32
    char** param_names;       // NULL in a set bound only by position
    int32_t* directions;
    char* Error_Text;
    int32_t owns_copies;
    int32_t origin;
    // Array sets: per entry the owned copy of the caller's data that the
    // value pointers of the rows point into (NULL when none).
    void** array_copies;
};

// A new empty set of the given origin, or NULL without memory.
ZQCSParam* params_new(int origin);

// For the PREPARE reply's description: makes param_names (all NULL),
// c_types and buf_sizes (zeroed) for count entries, sets param_count and
// leaves param_capacity 0. 0; -1 when count is outside 0..4000; -5 no memory.
int params_describe(ZQCSParam* set, int count);

// A described set whose values were never bound (the -59 case).
bool params_unbound_described(const ZQCSParam* set);

// Contents and record; set may be NULL.
void params_free_record(ZQCSParam* set);

// After a single command sent the connection's set: bound_params becomes
// NULL; the record and all its contents are released unless the caller made
// the set (origin 1), which stays the caller's, as it is.
void params_consume_bound(Conn_Attrs* conn);

// Reset, drop and close: the same as consuming (a caller's set is only
// detached).
void params_drop_bound(Conn_Attrs* conn);

// Replaces the set's Error_Text with the text of code (an Error_Code, as
// error_format takes it) and its values.
void params_set_error(ZQCSParam* set, int code, ...);

// Every entry freed, OUT entries too (they point into caller buffers that
// may no longer exist when the set is used again), and no rows left: the
// reset of ZQC_Reset, and the end of a batch's array set.
void params_reset(ZQCSParam* set);

// Release a set's contents, not the record. Both skip what is already
// freed and leave NULL behind, so they may run one after the other.
// zqc_freeparams keeps the arrays and the OUT/INOUT/RETURN entries when
// there are any (a procedure's reply writes into them).
void zqc_freeparams(ZQCSParam* set);
void zqc_free_re_outparams(ZQCSParam* set);

#endif
