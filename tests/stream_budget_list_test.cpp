// The lists and texts a parse builds item by item: their memory counts against the parse's budget
// and is given back, and an item that finds no room (the budget's or the system's) is refused
// with the list as it was.
#include <gtest/gtest.h>
#include <string>
#include "BudgetList.h"
#include "ParseBudget.h"
#include "TableMemory.h"

namespace {

// Lifts the refusals a test asked for, whatever way it ends.
struct RefusalsLifted {
    ~RefusalsLifted() { table_memory::RefuseAfter(-1); }
};

TEST(BudgetList, ItsStorageCountsAgainstTheBudgetAndIsGivenBack) {
    ParseBudget budget(64);
    {
        BudgetList<uint32_t> list;
        size_t pushed = 0;
        while (list.push_back(static_cast<uint32_t>(pushed * 7))) ++pushed;
        // Room for 4, then 8 items (the 4 held while the 8 are taken): 16 items would need 64
        // bytes beside the 32 held.
        EXPECT_EQ(pushed, 8u);
        ASSERT_EQ(list.size(), 8u);
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], i * 7);
        EXPECT_EQ(budget.Left(), 64 - 32);
        EXPECT_TRUE(budget.RefusedAllocation());
        EXPECT_FALSE(budget.AllocationFailed());
        EXPECT_EQ(ParseBudget::Refusals(), 1u);
    }
    EXPECT_EQ(budget.Left(), 64);
}

TEST(BudgetList, ItemsKeepTheirValuesAsTheListGrowsAndMoves) {
    ParseBudget budget;
    BudgetList<BudgetText> texts;
    for (int i = 0; i < 100; ++i) {
        BudgetText t;
        ASSERT_TRUE(t.Append(std::string(static_cast<size_t>(i), 'a' + i % 26)));
        ASSERT_TRUE(texts.push_back(std::move(t)));
    }
    BudgetList<BudgetText> moved = std::move(texts);
    EXPECT_TRUE(texts.empty());
    ASSERT_EQ(moved.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(moved[i], std::string(static_cast<size_t>(i), 'a' + i % 26)) << i;
        EXPECT_EQ(moved[i].c_str()[i], '\0');
    }
    const int64_t held = ParseBudget::kDefaultBytes - budget.Left();
    moved.truncate(10);
    EXPECT_LT(ParseBudget::kDefaultBytes - budget.Left(), held);
}

TEST(BudgetText, ARefusedAppendLeavesTheTextAsItWas) {
    struct Case {
        const char* name;
        int64_t budget;
        int64_t allocationsServed;  // -1: as many as asked
        bool systemRefuses;
    };
    const Case cases[] = {
        {"the budget has no room", 20, -1, false},
        {"the system refuses", ParseBudget::kDefaultBytes, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefusalsLifted lifted;
        ParseBudget budget(c.budget);
        BudgetText text;
        table_memory::RefuseAfter(c.allocationsServed);
        ASSERT_TRUE(text.Append("0123456789"));
        EXPECT_FALSE(text.Append("abcdefghij"));
        EXPECT_EQ(text, "0123456789");
        EXPECT_EQ(text.size(), 10u);
        EXPECT_EQ(budget.AllocationFailed(), c.systemRefuses);
        EXPECT_EQ(budget.RefusedAllocation(), !c.systemRefuses);
        EXPECT_EQ(ParseBudget::Refusals(), 1u);
        table_memory::RefuseAfter(-1);
        EXPECT_TRUE(text.Append('!'));
        EXPECT_EQ(text, "0123456789!");
    }
}

}  // namespace
