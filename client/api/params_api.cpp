// Entry points of zqc_params.h: parameter sets and binding.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "api/handle_check.h"
#include "base/error_codes.h"
#include "records/conn_release.h"
#include "records/error_text.h"
#include "records/param_set.h"
#include "values/param_binding.h"
#include "zqc_params.h"

namespace {

// ---- texts -------------------------------------------------------------

// The text of code (an Error_Code, as error_format takes it) goes to the
// record the caller handed in: the connection or the set.
void report(Conn_Attrs* conn, ZQCSParam* set, int code, ...) {
    va_list ap;
    // va_start needs a last named parameter whose type argument promotion leaves unchanged. That
    // holds for int, and the cast to Error_Code follows afterwards.
    va_start(ap, code);
    char* text = error_vformat(static_cast<Error_Code>(code), ap);
    va_end(ap);
    // A non-null conn means that the caller came in with a connection handle, and the text then
    // goes there even though a set is at hand too. With conn null, set must not be null.
    if (conn != nullptr) {
        conn_set_error_owned(conn, text);
    } else {
        // The set owns its text as heap memory, so the old one is freed before the new pointer
        // takes its place; without this, each refused call would leak one.
        free(set->Error_Text);
        set->Error_Text = text;
    }
}

// ---- handle resolution -------------------------------------------------

// The set that *h designates; a connection without one gets an empty set
// before any check, so that a refused call still leaves it attached.
int resolve(void** h, Conn_Attrs** conn_out, ZQCSParam** set_out) {
    *conn_out = nullptr;
    *set_out = nullptr;
    // On success *set_out is set in both cases, while *conn_out stays null for a set's handle. The
    // callers use that null to know where a text belongs.
    void* rec = handle_check(h, KIND_CONNECTION | KIND_PARAMS);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    if (handle_kind(rec) == ZQC_HK_PARAMS) {
        *set_out = static_cast<ZQCSParam*>(rec);
        return ZQC_OK;
    }
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(rec);
    if (conn->bound_params == nullptr) {
        // PO_IMPLICIT marks the set as made by the library, so it belongs to the connection and
        // ZQC_Drop will not free it.
        conn->bound_params = params_new(PO_IMPLICIT);
        if (conn->bound_params == nullptr) return ZQC_NO_MEMORY;
    }
    *conn_out = conn;
    *set_out = conn->bound_params;
    return ZQC_OK;
}

// A buffer size the caller gives (0: none) bounds what an IN value may
// take from it, and cannot be negative. 0, or -54 with its text.
int check_buffer(Conn_Attrs* conn, ZQCSParam* set, int direction, int buf_size, const int* length) {
    // With PD_IN, buf_size 10 and *length 12, the bind is refused; with buf_size 0 the same length
    // passes, as no bound was given. Other directions are checked for a negative size only.
    const bool in_too_long = direction == PD_IN && length != nullptr && buf_size > 0 && *length > buf_size;
    if (buf_size >= 0 && !in_too_long) return ZQC_OK;
    report(conn, set, EC_BIND_LENGTH, length != nullptr ? *length : 0, buf_size);
    return ZQC_BIND_BAD_VALUE;
}

}  // namespace

extern "C" {

int ZQC_CreateParams(void** out) {
    if (out == nullptr) return ZQC_BAD_HANDLE;
    // PO_CALLER leaves the set to the caller, who can free it with ZQC_Drop. *out is written only
    // on success, and a handle already in it is overwritten without being released.
    ZQCSParam* set = params_new(PO_CALLER);
    if (set == nullptr) return ZQC_NO_MEMORY;
    *out = set;
    return ZQC_OK;
}

int ZQC_BindParams2Conn(void** conn_h, void** set_h) {
    Conn_Attrs* conn = static_cast<Conn_Attrs*>(handle_check(conn_h, KIND_CONNECTION));
    ZQCSParam* set = static_cast<ZQCSParam*>(handle_check(set_h, KIND_PARAMS));
    if (conn == nullptr || set == nullptr) return ZQC_BAD_HANDLE;
    // Binding the set that is already bound must not drop it first, or the connection would go on
    // with a set it has just let go. Only a different earlier set is dropped.
    if (conn->bound_params != set) params_drop_bound(conn);
    conn->bound_params = set;
    return ZQC_OK;
}

// The same reset as ZQC_Reset, for connections and parameter sets only.
int ZQC_ResetParams(void** h) {
    void* rec = handle_check(h, KIND_CONNECTION | KIND_PARAMS);
    if (rec == nullptr) return ZQC_BAD_HANDLE;
    // A connection gets conn_reset as a whole, not params_reset on its bound set alone.
    if (handle_kind(rec) == ZQC_HK_CONNECTION) conn_reset(static_cast<Conn_Attrs*>(rec));
    else params_reset(static_cast<ZQCSParam*>(rec));
    return ZQC_OK;
}

// Finds the set, checks the arguments in a fixed order and leaves the binding itself to
// zqc_bindparamsbypos. The first failed check decides both code and text: position -1 with an
// invalid direction is reported as a bad direction, because positions below 1 are looked at only
// after that.
int ZQC_BindParamByPos(void** h, int position, int direction, int c_type, void* buf, int buf_size,
                       int* length) {
    Conn_Attrs* conn;
    ZQCSParam* set;
    int st = resolve(h, &conn, &set);
    if (st != ZQC_OK) return st;
    if (position > ZQC_MAX_PARAM_POS) {
        report(conn, set, EC_BIND_POSITION, position);
        return ZQC_BIND_BAD_NUMBER;
    }
    if (!param_direction_valid(direction)) {
        report(conn, set, EC_BIND_DIRECTION, direction);
        return ZQC_BIND_BAD_DIRECTION;
    }
    if (position <= 0) {
        report(conn, set, EC_BIND_SEQUENCE, position);
        return ZQC_BIND_BAD_VALUE;
    }
    if ((st = check_buffer(conn, set, direction, buf_size, length)) != ZQC_OK) return st;
    st = zqc_bindparamsbypos(set, position, direction, c_type, buf, buf_size, length);
    if (st == ZQC_BIND_JUMP_TOO_LONG) {
        params_set_error(set, EC_BIND_JUMP, ZQC_BIND_JUMP_TOO_LONG);
    } else if (st == ZQC_BIND_BAD_VALUE) {
        // The binding can refuse a position that passed the checks above, and its status then gets
        // the same text as the matching check.
        report(conn, set, EC_BIND_SEQUENCE, position);
    } else if (st == ZQC_BIND_BAD_NUMBER) {
        report(conn, set, EC_BIND_POSITION, position);
    }
    return st;
}

// Same course as ZQC_BindParamByPos, with the name in place of the position. The name is tested
// for null before strlen reads it, and a null name is refused without a text.
int ZQC_BindParamByName(void** h, const char* name, int direction, int c_type, void* buf,
                        int buf_size, int* reserved, int* length) {
    Conn_Attrs* conn;
    ZQCSParam* set;
    int st = resolve(h, &conn, &set);
    if (st != ZQC_OK) return st;
    if (!param_direction_valid(direction)) {
        report(conn, set, EC_BIND_DIRECTION_NAME, direction);
        return ZQC_BIND_BAD_DIRECTION;
    }
    if (name == nullptr) return ZQC_BAD_HANDLE;
    if (strlen(name) > ZQC_MAX_PARAM_NAME) {
        report(conn, set, EC_NAME_TOO_LONG, strlen(name));
        return ZQC_BIND_BAD_VALUE;
    }
    if ((st = check_buffer(conn, set, direction, buf_size, length)) != ZQC_OK) return st;
    st = zqc_bindparamsbyname(set, name, direction, c_type, buf, buf_size, reserved, length);
    // The caller sees plain ZQC_ERR for an unknown name, not the inner code. The text is stored
    // here only when the call came through a connection.
    if (st == ZQC_BIND_NO_SUCH_NAME) {
        if (conn != nullptr)
            report(conn, set, EC_BIND_NO_SUCH_NAME, name);
        return ZQC_ERR;
    }
    return st;
}

int ZQC_BindParamArrayByPos(void** h, int position, int paramnum, int direction, int c_type,
                            int rows, char* data, int64_t size, int* lengths) {
    Conn_Attrs* conn;
    ZQCSParam* set;
    int st = resolve(h, &conn, &set);
    if (st != ZQC_OK) return st;
    if (position > ZQC_MAX_PARAM_POS || paramnum < 1 || paramnum > ZQC_MAX_PARAM_POS) {
        // The text names both position and paramnum, except when the call came through a set and
        // paramnum is in range: then the position alone is at fault and is named alone. The
        // returned code is the same either way.
        if (conn != nullptr || paramnum < 1 || paramnum > ZQC_MAX_PARAM_POS)
            report(conn, set, EC_BIND_POSITION_OF, position, paramnum);
        else
            report(conn, set, EC_BIND_POSITION,
                   position);
        return ZQC_BIND_BAD_NUMBER;
    }
    // PD_RETURN is refused for arrays whatever param_direction_valid says of it; the single-value
    // calls leave that decision to the function.
    if (!param_direction_valid(direction) || direction == PD_RETURN) {
        report(conn, set, EC_BIND_DIRECTION, direction);
        return ZQC_BIND_BAD_DIRECTION;
    }
    if (position <= 0) {
        report(conn, set, EC_BIND_SEQUENCE, position);
        return ZQC_BIND_BAD_VALUE;
    }
    // Zero rows and exactly ZQC_MAX_BATCH_ROWS are both accepted and passed on.
    if (rows < 0 || rows > ZQC_MAX_BATCH_ROWS) {
        report(conn, set, EC_BATCH_ROWS_RANGE, rows,
               ZQC_MAX_BATCH_ROWS);
        return ZQC_BIND_BAD_NUMBER;
    }
    st = zqc_bindparamarraybypos(set, position, paramnum, direction, c_type, rows, data, size, lengths);
    if (st == ZQC_BIND_BAD_VALUE)
        report(conn, set, EC_BIND_SEQUENCE, position);
    else if (st == ZQC_BIND_BAD_NUMBER)
        report(conn, set, EC_BIND_POSITION_OF, position, paramnum);
    return st;
}

int ZQC_BindParamArrayByName(void** h, const char* name, int paramnum, int direction, int c_type,
                             int rows, char* data, int size, int* lengths) {
    if (name == nullptr) return ZQC_BAD_HANDLE;
    Conn_Attrs* conn;
    ZQCSParam* set;
    int st = resolve(h, &conn, &set);
    if (st != ZQC_OK) return st;
    if (!param_direction_valid(direction) || direction == PD_RETURN) {
        report(conn, set, EC_BIND_DIRECTION, direction);
        return ZQC_BIND_BAD_DIRECTION;
    }
    if (paramnum < 1 || paramnum > ZQC_MAX_PARAM_POS) {
        // A parameter bound by name has no position, so 0 fills that place in the text.
        report(conn, set, EC_BIND_POSITION_OF, 0, paramnum);
        return ZQC_BIND_BAD_NUMBER;
    }
    if (rows < 0 || rows > ZQC_MAX_BATCH_ROWS) {
        report(conn, set, EC_BATCH_ROWS_RANGE, rows,
               ZQC_MAX_BATCH_ROWS);
        return ZQC_BIND_BAD_NUMBER;
    }
    if (strlen(name) > ZQC_MAX_PARAM_NAME) {
        report(conn, set, EC_NAME_TOO_LONG, strlen(name));
        return ZQC_BIND_BAD_VALUE;
    }
    // The status goes back as it is: unlike the calls by position, no text is added here for a
    // refusal that comes from the binding itself.
    return zqc_bindparamarraybyname(set, name, paramnum, direction, c_type, rows, data, size, lengths);
}

}  // extern "C"
