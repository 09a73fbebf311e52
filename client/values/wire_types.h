// The server's wire types: how a value of each is held in a row, its slot
// length and the client data type that stands for it. Also the element
// widths of client types that array binding uses.
#ifndef ZQC_WIRE_TYPES_H
#define ZQC_WIRE_TYPES_H

#include <stdint.h>

// Client type of a wire type (recursive above 10000).
int getSQLCType(int wire_type);
// Slot length in a row: 1, 2, 4, 8 or 16 (out of line).
int getTypeLen(int wire_type);
// Element width of a client type for array binding, -1 when it has none.
int getDbTypeLen(int c_type);
// True exactly for the client types with a positive element width.
bool need_copy_v(int c_type);

// Bytes a fixed wire type carries on the wire and in its slot (1, 2, 4 or 8);
// 0 for a type held out of line.
inline int wire_fixed_width(int wire_type) {
    switch (wire_type) {
    case 2: case 3: return 1;
    case 4: return 2;
    case 5: case 8: case 10: case 11:
    case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
        return 4;
    case 6: case 9: case 13: case 24: case 25: case 26: case 27:
        return 8;
    default:
        return 0;
    }
}

#endif
