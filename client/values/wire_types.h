// What the client library knows of each wire type: its slot length in a
// row and the client data type that stands for it. Also the element widths
// of client types that array binding uses.
#ifndef ZQC_WIRE_TYPES_H
#define ZQC_WIRE_TYPES_H

#include <stdint.h>

#include "base/wire_type.h"

// Client type of a wire type (recursive above 10000).
int getSQLCType(int wire_type);
// Slot length in a row: 1, 2, 4, 8 or 16 (out of line).
int getTypeLen(int wire_type);
// Element width of a client type for array binding, -1 when it has none.
int getDbTypeLen(int c_type);
// True exactly for the client types with a positive element width.
bool need_copy_v(int c_type);

#endif
