#pragma once
// Reading the protection report's lists and texts in tests: an item looked up past the end fails
// the test (as std::vector's at() would) instead of reading outside the list, and texts print.
#include <gtest/gtest.h>
#include <cstddef>
#include <ostream>
#include "BudgetList.h"

template <typename T>
const T& At(const BudgetList<T>& list, size_t i) {
    if (i < list.size()) return list[i];
    ADD_FAILURE() << "no item " << i << " in a list of " << list.size();
    static const T blank{};
    return blank;
}

inline std::ostream& operator<<(std::ostream& os, const BudgetText& text) { return os << text.view(); }
