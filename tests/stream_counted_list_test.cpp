// Lists that only count their items (a parse for the verdict alone): they must count, charge the
// budget and stop exactly where a list that keeps its items would, and remember the last item.
#include <gtest/gtest.h>
#include <vector>
#include "GrowArray.h"
#include "ParseBudget.h"

namespace {

// Budget bytes an item of the lists below counts for.
constexpr int64_t kItem = 8;

TEST(CountedList, CountingMoreCountsAsSingleAppendsWould) {
    struct Case {
        const char* name;
        uint32_t before;  // items appended one at a time first
        int64_t budget;
        uint32_t more;
    };
    const Case cases[] = {
        {"nothing more", 0, ParseBudget::kDefaultBytes, 0},
        {"the first item", 0, ParseBudget::kDefaultBytes, 1},
        {"up to the first storage", 0, ParseBudget::kDefaultBytes, 8},
        {"one past the first storage", 0, ParseBudget::kDefaultBytes, 9},
        {"after a few, across doublings", 3, ParseBudget::kDefaultBytes, 1000},
        {"from a full storage", 8, ParseBudget::kDefaultBytes, 100000},
        {"the budget ends at the first doubling", 0, 8 * kItem, 9},
        {"the budget ends part-way", 5, 50 * kItem, 200},
        {"no budget for the first item", 0, kItem, 3},
        {"the budget ends exactly at the last item", 0, (8 + 16 + 32) * kItem, 56},
        {"the budget ends one item short", 0, (8 + 16 + 32) * kItem, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t counted = 0, appended = 0;
        int64_t leftCounted = 0, leftAppended = 0;
        uint32_t countCounted = 0, countAppended = 0;
        bool nextCounted = false, nextAppended = false;
        uint64_t lastCounted = 0, lastAppended = 0;
        {
            ParseBudget budget(c.budget);
            GrowArray<uint64_t> list;
            list.CountOnly();
            for (uint32_t i = 0; i < c.before; ++i) ASSERT_TRUE(list.Append(100 + i));
            counted = list.CountMore(c.more);
            leftCounted = budget.Left();
            countCounted = list.Count();
            if (list.Count() > 0) lastCounted = list.Last();
            nextCounted = list.Append(7);
        }
        {
            ParseBudget budget(c.budget);
            GrowArray<uint64_t> list;
            list.CountOnly();
            for (uint32_t i = 0; i < c.before; ++i) ASSERT_TRUE(list.Append(100 + i));
            if (list.Count() > 0) lastAppended = list.Last();
            for (uint32_t i = 0; i < c.more && list.Append(5); ++i) ++appended;
            leftAppended = budget.Left();
            countAppended = list.Count();
            nextAppended = list.Append(7);
        }
        EXPECT_EQ(counted, appended);
        EXPECT_EQ(countCounted, countAppended);
        EXPECT_EQ(countCounted, c.before + counted);
        EXPECT_EQ(leftCounted, leftAppended);
        EXPECT_EQ(nextCounted, nextAppended);  // the same room left for the next item
        // Counted items have no values: the last one appended stays the last one known.
        EXPECT_EQ(lastCounted, lastAppended);
    }
}

TEST(CountedList, AListThatKeepsItsItemsCountsNoneWithoutValues) {
    ParseBudget budget;
    GrowArray<uint64_t> list;
    ASSERT_TRUE(list.Append(1));
    EXPECT_EQ(list.CountMore(10), 0u);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Last(), 1u);
}

// The same calls on a list that keeps its items and on one that only counts them, with the
// caller writing (or noting) the values it adds: both know the same count and the same last item.
TEST(CountedList, RemembersTheLastItemAsAKeptListHasIt) {
    enum class Call { kAppend, kAdd, kAppendAll, kInsertFirst, kClearThenAppend, kCopy };
    struct Step {
        Call call;
        uint64_t value;
        uint32_t n = 1;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"appends", {{Call::kAppend, 11}, {Call::kAppend, 12}}},
        {"added items noted by the caller", {{Call::kAppend, 11}, {Call::kAdd, 40, 3}, {Call::kAdd, 50, 1}}},
        {"added as the first items", {{Call::kAdd, 9, 5}}},
        {"appended all at once", {{Call::kAppend, 3}, {Call::kAppendAll, 70, 20}}},
        {"an item inserted before the last", {{Call::kAppend, 3}, {Call::kAppend, 4}, {Call::kInsertFirst, 99}}},
        {"an item inserted into an empty list", {{Call::kInsertFirst, 98}}},
        {"cleared and appended again", {{Call::kAdd, 1, 4}, {Call::kClearThenAppend, 21}}},
        {"copied from a kept list", {{Call::kAppend, 5}, {Call::kCopy, 33, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseBudget budget;
        GrowArray<uint64_t> kept, counted;
        counted.CountOnly();
        for (GrowArray<uint64_t>* list : {&kept, &counted}) {
            for (const Step& s : c.steps) {
                switch (s.call) {
                    case Call::kAppend: ASSERT_TRUE(list->Append(s.value)); break;
                    case Call::kAdd: {
                        uint64_t* added = reinterpret_cast<uint64_t*>(1);
                        ASSERT_TRUE(list->Add(s.n, &added));
                        EXPECT_EQ(added == nullptr, list == &counted);
                        if (added) {
                            for (uint32_t i = 0; i < s.n; ++i) added[i] = s.value + i;
                        } else {
                            list->NoteLast(s.value + s.n - 1);
                        }
                        break;
                    }
                    case Call::kAppendAll: {
                        std::vector<uint64_t> values(s.n);
                        for (uint32_t i = 0; i < s.n; ++i) values[i] = s.value + i;
                        ASSERT_TRUE(list->AppendAll(values.data(), 0, s.n));
                        break;
                    }
                    case Call::kInsertFirst: ASSERT_TRUE(list->Insert(0, s.value)); break;
                    case Call::kClearThenAppend:
                        list->Clear();
                        ASSERT_TRUE(list->Append(s.value));
                        break;
                    case Call::kCopy: {
                        GrowArray<uint64_t> from;
                        for (uint32_t i = 0; i < s.n; ++i) ASSERT_TRUE(from.Append(s.value + i));
                        ASSERT_TRUE(list->CopyFrom(from));
                        break;
                    }
                }
            }
        }
        ASSERT_EQ(counted.Count(), kept.Count());
        ASSERT_GT(kept.Count(), 0u);
        EXPECT_EQ(counted.Last(), kept.Last());
    }
}

TEST(CountedList, AnAddWithoutRoomAddsNothing) {
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "kept" : "counted");
        ParseBudget budget(4 * kItem);
        GrowArray<uint64_t> list;
        if (!keeps) list.CountOnly();
        uint64_t* added = reinterpret_cast<uint64_t*>(1);
        ASSERT_TRUE(list.Add(4, &added));
        if (added) added[3] = 8;
        list.NoteLast(8);
        EXPECT_FALSE(list.Add(1, &added));
        EXPECT_EQ(added, nullptr);
        EXPECT_EQ(list.Count(), 4u);
        EXPECT_EQ(list.Last(), 8u);
        EXPECT_EQ(budget.Left(), 0);
        EXPECT_TRUE(list.Add(0, &added));
    }
}

// An array that only counts has no values to give: copying it into one that keeps its items is
// refused and leaves that one as it was; into another that counts, the count and last item go.
TEST(CountedList, ACountedListIsNotCopiedIntoOneThatKeepsItems) {
    GrowArray<uint64_t> counted;
    counted.CountOnly();
    for (uint64_t v : {5u, 6u, 7u}) ASSERT_TRUE(counted.Append(v));
    GrowArray<uint64_t> kept;
    ASSERT_TRUE(kept.Append(1));
    EXPECT_FALSE(kept.CopyFrom(counted));
    ASSERT_EQ(kept.Count(), 1u);
    EXPECT_EQ(kept[0], 1u);
    GrowArray<uint64_t> other;
    other.CountOnly();
    ASSERT_TRUE(other.CopyFrom(counted));
    EXPECT_EQ(other.Count(), 3u);
    EXPECT_EQ(other.Last(), 7u);
}

}  // namespace
