#include <gtest/gtest.h>
#include <cstring>
#include <thread>
#include "GrowArray.h"
#include "ParseBudget.h"
#include "TableMemory.h"
#include "mmBuffer.h"

namespace {

using table_memory::kKeptFrom;

// Each test starts and ends with nothing kept on its thread.
class TableMemory : public ::testing::Test {
protected:
    void SetUp() override { table_memory::ReleaseKept(); }
    void TearDown() override { table_memory::ReleaseKept(); }
};

#if !defined(_WIN32)
TEST_F(TableMemory, LargeBlocksGivenBackServeTheNextRequestOfTheirSize) {
    const size_t size = kKeptFrom * 4;
    void* first = table_memory::Allocate(size);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xAB, size);
    table_memory::Release(first, size);
    EXPECT_EQ(table_memory::KeptBlocks(), 1u);
    EXPECT_EQ(table_memory::KeptBytes(), size);
    // The same size, or a little less, takes the kept block; much less, or more, does not.
    for (const size_t want : {size, size - size / 8}) {
        void* again = table_memory::Allocate(want);
        EXPECT_EQ(again, first) << want;
        EXPECT_EQ(table_memory::KeptBlocks(), 0u);
        table_memory::Release(again, want);
    }
    void* half = table_memory::Allocate(size / 2);
    void* more = table_memory::Allocate(size + 1);
    EXPECT_NE(half, first);
    EXPECT_NE(more, first);
    EXPECT_EQ(table_memory::KeptBlocks(), 1u);
    table_memory::Release(half, size / 2);
    table_memory::Release(more, size + 1);
}

TEST_F(TableMemory, SmallBlocksAreNeverKept) {
    void* small = table_memory::Allocate(kKeptFrom - 1);
    ASSERT_NE(small, nullptr);
    table_memory::Release(small, kKeptFrom - 1);
    EXPECT_EQ(table_memory::KeptBlocks(), 0u);
}

TEST_F(TableMemory, WhatIsKeptStaysWithinItsBound) {
    // Blocks of a quarter of the bound: four are kept, the fifth makes room by giving back one.
    const size_t size = table_memory::kKeptPerThread / 4;
    void* blocks[5];
    for (void*& b : blocks) ASSERT_NE(b = table_memory::Allocate(size), nullptr);
    for (void* b : blocks) table_memory::Release(b, size);
    EXPECT_EQ(table_memory::KeptBlocks(), 4u);
    EXPECT_LE(table_memory::KeptBytes(), table_memory::kKeptPerThread);
    // A block larger than the whole bound is given back at once.
    void* huge = table_memory::Allocate(table_memory::kKeptPerThread + 1);
    ASSERT_NE(huge, nullptr);
    table_memory::Release(huge, table_memory::kKeptPerThread + 1);
    EXPECT_EQ(table_memory::KeptBlocks(), 4u);
}

TEST_F(TableMemory, BlocksIdleForSomeParsesAreGivenBack) {
    void* block = table_memory::Allocate(kKeptFrom);
    table_memory::Release(block, kKeptFrom);
    for (unsigned i = 1; i < table_memory::kIdleParses; ++i) {
        ParseBudget parse;
        EXPECT_EQ(table_memory::KeptBlocks(), 1u) << i;
    }
    ParseBudget last;
    EXPECT_EQ(table_memory::KeptBlocks(), 0u);
}

TEST_F(TableMemory, AThreadGivesBackWhatItKeptWhenItEnds) {
    size_t keptThere = 0;
    std::thread t([&] {
        void* block = table_memory::Allocate(kKeptFrom * 2);
        table_memory::Release(block, kKeptFrom * 2);
        keptThere = table_memory::KeptBlocks();
    });
    t.join();
    EXPECT_EQ(keptThere, 1u);
    // Each thread keeps its own: nothing of the other thread's is here.
    EXPECT_EQ(table_memory::KeptBlocks(), 0u);
}
#endif

TEST_F(TableMemory, ResizingKeepsTheBytesAcrossEveryKindOfBlock) {
    // Small to small, small to large, large to larger, and a large block that has the room.
    const size_t sizes[] = {100, 1000, kKeptFrom * 2, kKeptFrom * 3};
    uint8_t* block = static_cast<uint8_t*>(table_memory::Allocate(sizes[0]));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < sizes[0]; ++i) block[i] = static_cast<uint8_t>(i * 7);
    for (size_t k = 1; k < sizeof sizes / sizeof sizes[0]; ++k) {
        block = static_cast<uint8_t*>(table_memory::Resize(block, sizes[k - 1], sizes[k]));
        ASSERT_NE(block, nullptr) << sizes[k];
        for (size_t i = 0; i < sizes[0]; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7)) << sizes[k];
        block[sizes[k] - 1] = 1;
    }
    table_memory::Release(block, sizes[3]);
#if !defined(_WIN32)
    // A kept block a little larger than asked for grows into its own room without moving.
    void* kept = table_memory::Allocate(kKeptFrom * 4);
    table_memory::Release(kept, kKeptFrom * 4);
    void* taken = table_memory::Allocate(kKeptFrom * 4 - 100);
    ASSERT_EQ(taken, kept);
    EXPECT_EQ(table_memory::Resize(taken, kKeptFrom * 4 - 100, kKeptFrom * 4), kept);
    table_memory::Release(taken, kKeptFrom * 4);
#endif
}

// The table buffers and lists draw on it: a second table of the same size reuses the first's
// storage, and the parse budget counts what was asked for, as before.
TEST_F(TableMemory, TablesAndListsReuseTheStorageOfEarlierOnes) {
    const int32_t bytes = static_cast<int32_t>(kKeptFrom * 2);
    uint8_t* first;
    {
        mmBuffer table(bytes);
        ASSERT_TRUE(table.Ok());
        first = table.Contiguous();
    }
    {
        ParseBudget budget;
        mmBuffer table(bytes);
        ASSERT_TRUE(table.Ok());
#if !defined(_WIN32)
        EXPECT_EQ(table.Contiguous(), first);
#endif
        EXPECT_EQ(budget.Left(), ParseBudget::kDefaultBytes - bytes);
        GrowArray<uint64_t> list;
        ASSERT_TRUE(list.Reserve(static_cast<uint32_t>(kKeptFrom)));
        EXPECT_EQ(budget.Left(), ParseBudget::kDefaultBytes - bytes - static_cast<int64_t>(kKeptFrom * 8));
    }
    static_cast<void>(first);
}

}  // namespace
