/*
 * Finds a result's column descriptions by number, counted from 1, or by name, where the search
 * goes by each column's alias first and folds ASCII case.
 */
#include "values/columns.h"

namespace {

bool same_ascii_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

}  // namespace

const FieldInfo* column_of(const Result* r, int column) {
    if (r == nullptr || r->fields == nullptr || column < 1 || column > r->col_count)
        return nullptr;
    return &r->fields[column - 1];
}

const char* identifying_name(const FieldInfo* f) {
    if (f->alias_name != nullptr && f->alias_name[0] != '\0') return f->alias_name;
    return f->column_name;
}

int column_number(const Result* r, const char* name) {
    if (r == nullptr || r->fields == nullptr || name == nullptr) return 0;
    for (int i = 0; i < r->col_count; ++i) {
        const char* id = identifying_name(&r->fields[i]);
        // A column with neither alias nor name gives null here and is passed over; among equal
        // names the lowest number wins.
        if (id != nullptr && same_ascii_nocase(id, name)) return i + 1;
    }
    return 0;
}
