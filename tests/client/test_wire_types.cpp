// Wire-type tables: slot length and client type of every wire type, and the
// element widths of client types.
#include <limits.h>

#include <map>

#include <gtest/gtest.h>

#include "base/wire_type.h"
#include "records/row_record.h"

namespace {

struct Wire_Row {
    int wire;
    int slot;
    int c_type;
};

// The wire-type table, row by row.
const Wire_Row kTable[] = {
    {0, 16, 2},   {1, 16, 2},   {2, 1, 1},    {3, 1, 3},    {4, 2, 4},    {5, 4, 5},
    {6, 8, 6},    {7, 16, 9},   {8, 4, 7},    {9, 8, 8},    {10, 4, 10},  {11, 4, 11},
    {12, 16, 12}, {13, 8, 13},  {14, 16, 14}, {15, 4, 21},  {16, 4, 28},  {17, 4, 21},
    {18, 4, 21},  {19, 4, 21},  {20, 4, 21},  {21, 4, 21},  {22, 4, 21},  {23, 4, 21},
    {24, 8, 31},  {25, 8, 21},  {26, 8, 21},  {27, 8, 21},  {28, 16, 2},  {29, 16, 69},
    {30, 16, 2},  {31, 16, 2},  {32, 16, 41}, {33, 16, 15}, {34, 16, 42}, {35, 16, 2},
    {36, 16, 2},  {37, 16, 2},  {38, 16, 2},  {39, 16, 2},  {40, 16, 2},  {41, 16, 2},
    {42, 16, 2},  {43, 16, 2},  {44, 16, 2},  {45, 16, 2},  {46, 16, 2},  {47, 16, 43},
    {48, 16, 45}, {49, 16, 46}, {50, 16, 47}, {51, 16, 48}, {52, 16, 49}, {53, 16, 50},
    {54, 16, 51}, {55, 16, 52}, {56, 16, 53}, {57, 16, 54}, {58, 16, 55}, {59, 16, 56},
    {60, 16, 57}, {61, 16, 2},  {62, 16, 2},  {63, 16, 2},  {64, 16, 44}, {65, 16, 2},
    {100, 16, 2}, {1008, 16, 2}, {9999, 16, 2}, {10000, 16, 2},
    {-1, 16, 2},  {-10003, 16, 2}, {INT_MIN, 16, 2},
    // Above 10000: the type of (wire - 10000) plus 10000.
    {10001, 16, 10002}, {10002, 16, 10001}, {10003, 16, 10003}, {10029, 16, 10069},
    {10048, 16, 10045}, {10064, 16, 10044}, {10065, 16, 10002}, {20000, 16, 10002},
    {20005, 16, 20005}, {20001, 16, 20002}, {30024, 16, 30031},
    {INT_MAX, 16, 2147480002},
};

TEST(WireTypes, SlotLengthAndClientTypeOfEveryWireType) {
    for (const Wire_Row& row : kTable) {
        SCOPED_TRACE(row.wire);
        EXPECT_EQ(getTypeLen(row.wire), row.slot);
        EXPECT_EQ(getSQLCType(row.wire), row.c_type);
        // Fixed values carry exactly their slot width; the rest are out of line.
        EXPECT_EQ(wire_fixed_width(row.wire), row.slot == 16 ? 0 : row.slot);
    }
}

// The client types with an element width; every other code has none (-1).
const std::map<int, int> kWidths = {{1, 1}, {3, 1}, {63, 1}, {4, 2}, {5, 4},
                                     {7, 4}, {6, 8}, {8, 8}, {23, 8}, {9, 41}};

TEST(WireTypes, ElementWidthsOfClientTypes) {
    for (int c = -5; c < 130; ++c) {
        SCOPED_TRACE(c);
        const auto it = kWidths.find(c);
        const int expect = it == kWidths.end() ? -1 : it->second;
        EXPECT_EQ(getDbTypeLen(c), expect);
        EXPECT_EQ(need_copy_v(c), expect > 0);
    }
}

}  // namespace
