// Row layout, flags, slots and the row memory pool.
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "records/row_record.h"

namespace {

std::vector<FieldInfo> fields_of(std::initializer_list<int> wires) {
    std::vector<FieldInfo> f;
    for (int w : wires) {
        FieldInfo fi{};
        fi.wire_type = w;
        f.push_back(fi);
    }
    return f;
}

TEST(RowLayout, OffsetsAndSizes) {
    auto f = fields_of({5, 7, 2});
    EXPECT_EQ(row_layout(f.data(), 3), 46);
    EXPECT_EQ(f[0].slot_offset, 1);
    EXPECT_EQ(f[1].slot_offset, 5);
    EXPECT_EQ(f[2].slot_offset, 21);

    EXPECT_EQ(row_layout(nullptr, 0), 24);

    std::vector<FieldInfo> wide(4000);
    for (auto& x : wide) x.wire_type = 30;
    EXPECT_EQ(row_layout(wide.data(), 4000), 24 + 1000 + 64000);

    auto five = fields_of({2, 2, 2, 2, 2});
    EXPECT_EQ(row_layout(five.data(), 5), 24 + 2 + 5);
    EXPECT_EQ(five[0].slot_offset, 2);
}

TEST(RowRecord, NewRowFlagsAndBitPositions) {
    Result_Mem* pool = RS_mem_init();
    ASSERT_NE(pool, nullptr);
    for (int n : {0, 1, 3, 4, 5, 8, 9, 4000}) {
        SCOPED_TRACE(n);
        std::vector<FieldInfo> f(n);
        for (auto& x : f) x.wire_type = 5;
        int size = row_layout(f.data(), n);
        RhRow* row = createRow_inMemls(pool, size, n);
        ASSERT_NE(row, nullptr);
        const unsigned char* bytes = reinterpret_cast<unsigned char*>(row);
        for (int k = 0; k < 24; ++k) EXPECT_EQ(bytes[k], 0);
        int bitmap = (n + 3) / 4;
        for (int i = 0; i < n; ++i) {
            // NULL flag at bit 2*(i%4) of byte i/4, out-of-line flag just above.
            EXPECT_EQ((bytes[24 + i / 4] >> (2 * (i % 4))) & 3, 1) << i;
            EXPECT_TRUE(isNull(row, i));
            EXPECT_FALSE(isPtr(row, i));
        }
        // Bits past the last column stay clear, slots start zeroed.
        if (n % 4) {
            EXPECT_EQ(bytes[24 + bitmap - 1] >> (2 * (n % 4)), 0);
        }
        for (int k = 24 + bitmap; k < size; ++k) ASSERT_EQ(bytes[k], 0);
    }
    RS_destroy(pool);
}

TEST(RowRecord, FlagsOfColumnFourOfFive) {
    Result_Mem* pool = RS_mem_init();
    auto f = fields_of({2, 2, 2, 2, 30});
    int size = row_layout(f.data(), 5);
    RhRow* row = createRow_inMemls(pool, size, 5);
    unsigned char* bm = reinterpret_cast<unsigned char*>(row) + 24;
    EXPECT_EQ(bm[1], 0x01);
    clrNull(row, 4);
    EXPECT_EQ(bm[1], 0x00);
    setPtr(row, 4);
    EXPECT_EQ(bm[1], 0x02);
    setNull(row, 4);
    EXPECT_EQ(bm[1], 0x03);
    EXPECT_EQ(bm[0], 0x55);  // neighbours untouched
    RS_destroy(pool);
}

TEST(RowRecord, SlotWritersAndGetData) {
    Result_Mem* pool = RS_mem_init();
    auto f = fields_of({2, 3, 4, 5, 6, 8, 9, 30, 5});
    int size = row_layout(f.data(), 9);
    RhRow* row = createRow_inMemls(pool, size, 9);
    setDataBool(row, f.data(), 0, 'T');
    setDataI1(row, f.data(), 1, -7);
    setDataI2(row, f.data(), 2, -1234);
    setDataI4(row, f.data(), 3, 123456789);
    setDataI8(row, f.data(), 4, -9000000000000LL);
    setDataR4(row, f.data(), 5, 1.5f);
    setDataR8(row, f.data(), 6, -2.25);
    char* text = RS_malloc(pool, 3);
    memcpy(text, "abc", 4);
    setPtr(row, 7);
    setDataBin(row, f.data(), 7, text, 3);

    int len = 0;
    char* p = getData(row, f.data(), 0, &len);
    EXPECT_EQ(*p, 'T');
    EXPECT_EQ(len, 1);
    p = getData(row, f.data(), 1, &len);
    EXPECT_EQ((signed char)*p, -7);
    short s;
    memcpy(&s, getData(row, f.data(), 2, &len), 2);
    EXPECT_EQ(s, -1234);
    EXPECT_EQ(len, 2);
    int i4;
    memcpy(&i4, getData(row, f.data(), 3, &len), 4);
    EXPECT_EQ(i4, 123456789);
    EXPECT_EQ(len, 4);
    long long i8;
    memcpy(&i8, getData(row, f.data(), 4, &len), 8);
    EXPECT_EQ(i8, -9000000000000LL);
    EXPECT_EQ(len, 8);
    float r4;
    memcpy(&r4, getData(row, f.data(), 5, nullptr), 4);
    EXPECT_EQ(r4, 1.5f);
    double r8;
    memcpy(&r8, getData(row, f.data(), 6, &len), 8);
    EXPECT_EQ(r8, -2.25);
    p = getData(row, f.data(), 7, &len);
    EXPECT_EQ(p, text);
    EXPECT_EQ(len, 3);
    EXPECT_TRUE(isPtr(row, 7));
    // A NULL column: no address, the length variable left alone.
    len = 77;
    EXPECT_EQ(getData(row, f.data(), 8, &len), nullptr);
    EXPECT_EQ(len, 77);
    EXPECT_EQ(getData(row, f.data(), 8, nullptr), nullptr);
    RS_destroy(pool);
}

// The rules of the shared blocks (the sanitizer builds give every piece an
// area of its own instead; RS_malloc_shared keeps the rules either way).
TEST(RowPool, AllocationRules) {
    Result_Mem* pool = RS_mem_init();
    Mem_Block* b0 = pool->cur_block;
    EXPECT_EQ(pool->first_block, b0);
    EXPECT_EQ(b0->remaining, 65536);
    EXPECT_EQ(b0->used, 0);

    // 40000 bytes free: a 50000-byte request gets an area of its own, and
    // the current block still serves the next small request.
    char* a = RS_malloc_shared(pool, 65536 - 40000 - 1);
    EXPECT_EQ(a, b0->area);
    EXPECT_EQ(b0->remaining, 40000);
    char* big = RS_malloc_shared(pool, 50000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool->cur_block, b0);
    EXPECT_TRUE(big < b0->area || big >= b0->area + 65536);
    for (int k = 0; k <= 50000; k += 5000) EXPECT_EQ(big[k], 0);  // zeroed
    char* small = RS_malloc_shared(pool, 100);
    EXPECT_EQ(small, b0->area + (65536 - 40000));
    EXPECT_EQ(b0->remaining, 40000 - 101);

    // Down to 20000 free: a 30000-byte request starts a new 64 KiB block.
    RS_malloc_shared(pool, b0->remaining - 20000 - 1);
    EXPECT_EQ(b0->remaining, 20000);
    char* c = RS_malloc_shared(pool, 30000);
    Mem_Block* b1 = pool->cur_block;
    EXPECT_NE(b1, b0);
    EXPECT_EQ(c, b1->area);
    EXPECT_EQ(b1->area_size, 65536);
    EXPECT_EQ(b1->used, 30001);
    EXPECT_EQ(b1->remaining, 65535 - 30000);

    // remaining - 1 fills the block to the last byte.
    char* d = RS_malloc_shared(pool, b1->remaining - 1);
    EXPECT_EQ(d, b1->area + 30001);
    EXPECT_EQ(b1->remaining, 0);

    // Lengths that cannot be sized are refused.
    EXPECT_EQ(RS_malloc_shared(pool, -1), nullptr);
    EXPECT_EQ(RS_malloc_shared(pool, 2147483647), nullptr);

    // Every block is still reachable from first_block.
    int blocks = 0;
    for (Mem_Block* m = pool->first_block; m; m = m->next) ++blocks;
    EXPECT_EQ(blocks, 3);
    RS_destroy(pool);
}

TEST(RowPool, ReuseKeepsTheBlocksAndFreesOwnAreas) {
    Result_Mem* pool = RS_mem_init();
    Mem_Block* b0 = pool->cur_block;
    // Three 64 KiB blocks and an area of its own.
    RS_malloc_shared(pool, 60000);
    RS_malloc_shared(pool, 60000);
    Mem_Block* b1 = pool->cur_block;
    RS_malloc_shared(pool, 60000);
    Mem_Block* b2 = pool->cur_block;
    char* own = RS_malloc_shared(pool, 200000);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(b1, b0);
    ASSERT_NE(b2, b1);

    ASSERT_TRUE(RS_reuse(pool));
    EXPECT_EQ(pool->first_block, pool->cur_block);
    EXPECT_EQ(pool->first_block->next, nullptr);
    EXPECT_EQ(pool->cur_block->used, 0);
    EXPECT_EQ(pool->cur_block->remaining, 65536);
    // The next rows fill the kept blocks before any new one is made.
    std::vector<char*> areas{b0->area, b1->area, b2->area};
    std::vector<char*> got;
    for (int k = 0; k < 3; ++k) got.push_back(RS_malloc_shared(pool, 60000));
    std::sort(areas.begin(), areas.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, areas);
    EXPECT_EQ(pool->spare_blocks, nullptr);
    char* fresh = RS_malloc_shared(pool, 60000);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::count(areas.begin(), areas.end(), fresh), 0);
    RS_destroy(pool);
}

TEST(RowPool, ReuseOfAPoolWithSparesFreesThemAll) {
    Result_Mem* pool = RS_mem_init();
    for (int k = 0; k < 4; ++k) RS_malloc_shared(pool, 60000);
    ASSERT_TRUE(RS_reuse(pool));
    RS_malloc_shared(pool, 10);
    // Destroyed with blocks still spare: the leak check sees them go.
    RS_destroy(pool);
}

}  // namespace
