// A row's values handed out whole, as the row holds them.
#ifndef ZQC_ROW_VALUES_H
#define ZQC_ROW_VALUES_H

#include "records/result.h"
#include "zqc_value.h"

// Fills out[0 .. n-1] for the current row of r, n the smaller of count and
// its column count: n, or -11 when r has no current row.
int row_values(const Result* r, ZQC_Row_Value* out, int count);

#endif
