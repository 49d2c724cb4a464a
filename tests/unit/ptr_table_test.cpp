// The pointer table: store, fetch, growth on collisions, clear and free.
#include "harness.h"

#include <vector>

namespace {

class PtrTableTest : public ZorvTest {};

// Keys i << 3 for i below 512 fall into 512 distinct buckets.
const void *spread(UV i) {
    // The keys are plain numbers that are never dereferenced; key 0 is a null pointer and is
    // stored like the others.
    return (const void *)(uintptr_t)(i << 3);
}

TEST_F(PtrTableTest, StoreReplacesAndFetchFinds) {
    ptr_table *t = Zorv_ptr_table_new();
    int a, b, c;
    EXPECT_EQ(Zorv_ptr_table_fetch(t, &a), nullptr);
    Zorv_ptr_table_store(t, &a, &b);
    Zorv_ptr_table_store(t, &a, &c);
    EXPECT_EQ(Zorv_ptr_table_fetch(t, &a), &c);
    EXPECT_EQ(t->tbl_items, 1u);
    // A stored null counts as an entry, although fetch gives the same answer as for an absent key.
    Zorv_ptr_table_store(t, &b, nullptr);
    EXPECT_EQ(Zorv_ptr_table_fetch(t, &b), nullptr);
    EXPECT_EQ(t->tbl_items, 2u);
    Zorv_ptr_table_free(t);
    Zorv_ptr_table_free(nullptr);
    Zorv_ptr_table_clear(nullptr);
}

TEST_F(PtrTableTest, GrowsOnlyOnACollisionPastTheLoadLimit) {
    ptr_table *t = Zorv_ptr_table_new();
    // tbl_max is the bucket count less one: 511 for 512 buckets, 1023 after one doubling.
    EXPECT_EQ(t->tbl_max, 511u);
    // The values are i + 1 so that even key 0 has a non-null value and a failed fetch cannot pass
    // for a hit.
    for (UV i = 0; i < 512; i++)
        Zorv_ptr_table_store(t, spread(i), (void *)(uintptr_t)(i + 1));
    EXPECT_EQ(t->tbl_max, 511u) << "512 keys without a collision";
    // 512 << 3 shares bucket 4 with key 4 << 3.
    Zorv_ptr_table_store(t, spread(512), (void *)(uintptr_t)513);
    EXPECT_EQ(t->tbl_max, 1023u);
    for (UV i = 0; i <= 512; i++)
        ASSERT_EQ(Zorv_ptr_table_fetch(t, spread(i)), (void *)(uintptr_t)(i + 1)) << i;

    // Many colliding keys are all kept through several doublings.
    std::vector<long> cells(5000);
    // The vector has its full size from the start, so the element addresses used as keys stay put.
    for (long &cell : cells)
        Zorv_ptr_table_store(t, &cell, &cell + 1);
    EXPECT_GT(t->tbl_max, 1023u);
    for (long &cell : cells)
        ASSERT_EQ(Zorv_ptr_table_fetch(t, &cell), &cell + 1);
    EXPECT_EQ(t->tbl_items, 513u + cells.size());
    Zorv_ptr_table_free(t);
}

TEST_F(PtrTableTest, ClearedTablesKeepTheirSizeAndRecycleEntries) {
    ptr_table *t = Zorv_ptr_table_new();
    int keys[3];
    for (int &k : keys)
        Zorv_ptr_table_store(t, &k, &k);
    // Table entries are taken from this free list. Its head is read right before the clear, since
    // other use of the list in between would move it too and the comparison would prove nothing.
    void *const free_entry_before = ZV_body_roots[SVt_IV];
    Zorv_ptr_table_clear(t);
    EXPECT_EQ(t->tbl_items, 0u);
    EXPECT_EQ(t->tbl_max, 511u);
    EXPECT_NE(ZV_body_roots[SVt_IV], free_entry_before) << "entries went back to the free list";
    for (int &k : keys)
        EXPECT_EQ(Zorv_ptr_table_fetch(t, &k), nullptr);
    Zorv_ptr_table_store(t, &keys[0], &keys[1]);
    EXPECT_EQ(Zorv_ptr_table_fetch(t, &keys[0]), &keys[1]);
    Zorv_ptr_table_free(t);
}

} // namespace
