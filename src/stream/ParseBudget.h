#pragma once
#include <cstddef>
#include <cstdint>

// What one parse may hold in sample tables and track lists, in all. A file's tables are kept
// whole and its fragments append to them, so without a cap a sparse file of a few kilobytes on
// disk (a table or a run declared over gigabytes of hole) would buy gigabytes of memory. The cap
// is far above the tables of any real movie (192 MiB hold some 40 million samples with their
// lists); past it an allocation fails as when memory runs out, and the box that asked fails.
//
// A budget covers the parse on the thread that made it and ends with it; storage taken from no
// budget (outside a parse) is granted as before. Each thread has its own, so calls on several
// threads never share one.
class ParseBudget {
public:
    static constexpr int64_t kDefaultBytes = int64_t{192} << 20;

    explicit ParseBudget(int64_t bytes = kDefaultBytes);
    ~ParseBudget();
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;

    // Takes `bytes` from the current thread's budget; false, and nothing taken, when it has not
    // that much left. Always true with no budget in force.
    [[nodiscard]] static bool Take(uint64_t bytes);
    // Gives back what storage freed during the parse had taken (never more than the budget's size).
    static void Give(uint64_t bytes);

    int64_t Left() const { return left; }

private:
    int64_t size;
    int64_t left;
    ParseBudget* previous;
};
