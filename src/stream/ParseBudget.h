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
    // What one parse may inflate in all, over every compressed movie box it meets. Real
    // compressed movies inflate to kilobytes; a file of hundreds of small boxes that each inflate
    // to the most one box may hold would otherwise cost a minute of inflating.
    static constexpr int64_t kDefaultInflatedBytes = int64_t{64} << 20;

    explicit ParseBudget(int64_t bytes = kDefaultBytes, int64_t inflatedBytes = kDefaultInflatedBytes);
    ~ParseBudget();
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;

    // Takes `bytes` from the current thread's budget; false, and nothing taken, when it has not
    // that much left. Always true with no budget in force.
    [[nodiscard]] static bool Take(uint64_t bytes);
    // Gives back what storage freed during the parse had taken (never more than the budget's size).
    static void Give(uint64_t bytes);

    // Whether a budget is in force on the current thread.
    static bool InForce();
    // The bytes the current thread's parse may still inflate; with no budget in force, what one
    // parse may inflate in all.
    static int64_t InflateAllowance();
    // Counts `bytes` inflated against the current thread's budget (nothing with none in force).
    static void SpendInflated(int64_t bytes);

    int64_t Left() const { return left; }
    int64_t InflatedLeft() const { return inflatedLeft; }

private:
    int64_t size;
    int64_t left;
    int64_t inflatedLeft;
    ParseBudget* previous;
};
