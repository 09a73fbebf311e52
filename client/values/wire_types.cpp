/*
 * Maps wire type codes to client type codes, and gives byte widths for both kinds of code.
 */
#include "values/wire_types.h"

static int base_client_type(int wire) {
    switch (wire) {
    case 2: return 1;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 9;
    case 8: return 7;
    case 9: return 8;
    case 10: return 10;
    case 11: return 11;
    case 12: return 12;
    case 13: return 13;
    case 14: return 14;
    case 16: return 28;
    case 24: return 31;
    case 29: return 69;
    case 32: return 41;
    case 33: return 15;
    case 34: return 42;
    case 47: return 43;
    case 64: return 44;
    default: break;
    }
    // The switch must come first: 16 and 24 have types of their own among these neighbours.
    if ((wire >= 15 && wire <= 23) || (wire >= 25 && wire <= 27)) return 21;
    if (wire >= 48 && wire <= 60) return wire - 3;
    return 2;
}

int getSQLCType(int wire_type) {
    if (wire_type <= 10000) return base_client_type(wire_type);
    // Each 10000 above the table adds 10000 to the type of what remains;
    // a loop instead of the recursion keeps huge codes off the stack.
    int steps = (wire_type - 1) / 10000;
    // The - 1 in steps leaves a remainder of 1 to 10000, never 0: 20007 takes two steps, and 7
    // maps to 9, giving 20009; 20000 takes one step and gives 10002.
    return steps * 10000 + base_client_type(wire_type - steps * 10000);
}

int getTypeLen(int wire_type) {
    int w = wire_fixed_width(wire_type);
    // A width of 0 stands for a value without a fixed width, which gets a 16-byte slot.
    return w ? w : 16;
}

int getDbTypeLen(int c_type) {
    switch (c_type) {
    case 1: case 3: case 63: return 1;
    case 4: return 2;
    case 5: case 7: return 4;
    case 6: case 8: case 23: return 8;
    case 9: return 41;
    default: return -1;
    }
}

bool need_copy_v(int c_type) {
    return getDbTypeLen(c_type) > 0;
}
