// Column descriptions of a result as the accessors read them.
#ifndef ZQC_COLUMNS_H
#define ZQC_COLUMNS_H

#include "records/result.h"

// The description of column (from 1); NULL out of range or without columns.
const FieldInfo* column_of(const Result* r, int column);
// The name a column is known by: its alias, or its column name without one.
const char* identifying_name(const FieldInfo* f);
// The first column whose identifying name equals name, ASCII case ignored:
// its number, or 0.
int column_number(const Result* r, const char* name);

#endif
