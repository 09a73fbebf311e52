// The parameter set record: making, releasing and consuming it.
#include "records/param_set.h"

#include <stdarg.h>
#include <stdlib.h>

namespace {

// Rows that value_rows holds: an array set has array_rows, a single set one.
int value_row_count(const ZQCSParam* set) {
    return set->array_rows > 0 ? set->array_rows : 1;
}

// Leaving NULL behind lets the overlapping release paths meet the same pointer twice without a
// double free.
void free_ptr(void** p) {
    free(*p);
    *p = nullptr;
}

// Frees the owned single IN copies of entry i (value and length).
void free_in_copies(ZQCSParam* set, int i) {
    // Row 0 is enough, since single sets have no other row.
    if (set->value_rows != nullptr && set->value_rows[0] != nullptr)
        free_ptr(&set->value_rows[0][i]);
    if (set->lengths != nullptr) free_ptr(reinterpret_cast<void**>(&set->lengths[i]));
}

// Without a directions array every entry counts as IN.
bool entry_is_in(const ZQCSParam* set, int i) {
    // Direction 0: never bound, holds nothing of the caller's.
    return set->directions == nullptr || set->directions[i] == PD_IN || set->directions[i] == 0;
}

// Frees every per-entry array; array sets also own their data copies and
// row-length arrays. Single OUT/INOUT/RETURN lengths are the caller's.
void free_arrays(ZQCSParam* set) {
    // params_describe leaves the capacity at 0 with param_count set, so the capacity alone would
    // miss the names of a described set. The larger of the two covers every slot in use.
    const int n = set->param_capacity > set->param_count ? set->param_capacity : set->param_count;
    if (set->array_rows > 0 || set->array_copies != nullptr) {
        for (int i = 0; i < n; ++i) {
            if (set->array_copies != nullptr) free_ptr(&set->array_copies[i]);
            if (set->array_rows > 0 && set->lengths != nullptr)
                free_ptr(reinterpret_cast<void**>(&set->lengths[i]));
        }
    }
    if (set->param_names != nullptr)
        for (int i = 0; i < n; ++i) free_ptr(reinterpret_cast<void**>(&set->param_names[i]));
    if (set->value_rows != nullptr) {
        // The row count comes from array_rows, which is why params_describe and params_reset zero
        // that field only after free_arrays has run. Zeroed earlier, a set of 10 rows would lose
        // track of 9 row arrays.
        const int rows = value_row_count(set);
        // Only the arrays of pointers go here. The values are either copies freed separately or
        // the caller's own memory.
        for (int r = 0; r < rows; ++r) free_ptr(reinterpret_cast<void**>(&set->value_rows[r]));
    }
    free_ptr(reinterpret_cast<void**>(&set->value_rows));
    free_ptr(reinterpret_cast<void**>(&set->c_types));
    free_ptr(reinterpret_cast<void**>(&set->buf_sizes));
    free_ptr(reinterpret_cast<void**>(&set->lengths));
    free_ptr(reinterpret_cast<void**>(&set->param_names));
    free_ptr(reinterpret_cast<void**>(&set->directions));
    free_ptr(reinterpret_cast<void**>(&set->array_copies));
    set->param_count = 0;
    set->param_capacity = 0;
}

}  // namespace

ZQCSParam* params_new(int origin) {
    ZQCSParam* set = static_cast<ZQCSParam*>(calloc(1, sizeof(ZQCSParam)));
    if (set == nullptr) return nullptr;
    set->Handle_Kind = ZQC_HK_PARAMS;
    set->origin = origin;
    return set;
}

int params_describe(ZQCSParam* set, int count) {
    // Checked before anything is released, so a bad count leaves the set as it was.
    if (count < 0 || count > ZQC_MAX_PARAM_POS) return ZQC_ERR;
    free_arrays(set);
    set->array_rows = 0;
    if (count == 0) return ZQC_OK;
    set->param_names = static_cast<char**>(calloc((size_t)count, sizeof(char*)));
    set->c_types = static_cast<int32_t*>(calloc((size_t)count, sizeof(int32_t)));
    set->buf_sizes = static_cast<int32_t*>(calloc((size_t)count, sizeof(int32_t)));
    if (set->param_names == nullptr || set->c_types == nullptr || set->buf_sizes == nullptr) {
        // param_count is still 0 here, so the names are not walked; they are all NULL, and only
        // the arrays themselves need freeing.
        free_arrays(set);
        return ZQC_NO_MEMORY;
    }
    set->param_count = count;
    set->param_capacity = 0;
    return ZQC_OK;
}

bool params_unbound_described(const ZQCSParam* set) {
    return set != nullptr && set->origin == PO_DESCRIBED && set->param_count > 0 &&
           set->value_rows == nullptr;
}

void params_free_record(ZQCSParam* set) {
    if (set == nullptr) return;
    // Contents go before the record, and Error_Text is freed separately because the content
    // release does not touch it.
    zqc_free_re_outparams(set);
    free(set->Error_Text);
    free(set);
}

void params_consume_bound(Conn_Attrs* conn) {
    ZQCSParam* set = conn->bound_params;
    // Cleared first, so the connection does not point to a released record. A set of origin
    // PO_CALLER is thereby only detached.
    conn->bound_params = nullptr;
    if (set != nullptr && set->origin != PO_CALLER) params_free_record(set);
}

void params_drop_bound(Conn_Attrs* conn) { params_consume_bound(conn); }

void zqc_freeparams(ZQCSParam* set) {
    if (set == nullptr) return;
    // Empty sets and array sets are released whole, whatever their directions.
    if (set->param_count <= 0 || set->array_rows > 0) {
        zqc_free_re_outparams(set);
        return;
    }
    bool all_in = true;
    for (int i = 0; i < set->param_count; ++i) {
        if (!entry_is_in(set, i)) {
            all_in = false;
            continue;
        }
        // Unless owns_copies is 1, the value and length pointers are not the set's to free.
        if (set->owns_copies == 1) free_in_copies(set, i);
        if (set->param_names != nullptr)
            free_ptr(reinterpret_cast<void**>(&set->param_names[i]));
    }
    // One entry that is not IN keeps the arrays for all. With an IN and an OUT entry, the first
    // loses its name and any owned copies, while the second and the arrays stay.
    if (all_in) free_arrays(set);
}

void zqc_free_re_outparams(ZQCSParam* set) {
    if (set == nullptr) return;
    // Single IN copies are reachable only through value_rows and lengths, so they must go before
    // free_arrays drops those. The copies of an array set are freed inside free_arrays, through
    // array_copies.
    if (set->owns_copies == 1 && set->array_rows <= 0) {
        const int n = set->param_capacity > set->param_count ? set->param_capacity : set->param_count;
        for (int i = 0; i < n; ++i)
            if (entry_is_in(set, i)) free_in_copies(set, i);
    }
    free_arrays(set);
}

void params_reset(ZQCSParam* set) {
    zqc_free_re_outparams(set);
    set->array_rows = 0;
}

void params_set_error(ZQCSParam* set, int code, ...) {
    va_list ap;
    va_start(ap, code);
    // Formatted before the old text is freed, so one of the values may still point into it.
    char* text = error_vformat(static_cast<Error_Code>(code), ap);
    va_end(ap);
    free(set->Error_Text);
    set->Error_Text = text;
}
