#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "Waiting.h"

class ParseBudget;

// One bound on what the parses of several threads hold at once, for a program that parses many
// files side by side (the scan): each parse keeps its own budget, so a file is judged as it is
// judged alone, and what it takes is also drawn from here.
//
// A parse that its own budget allows but this one cannot serve is refused as if memory had run
// out, and its Draw says so: its outcome then depends on what the other threads held, and the
// caller throws it away, ends the draw and parses the file again under a Draw that reserves a
// whole parse's budget up front. That reservation waits until the others have given back enough,
// and no new draw begins while it waits, so it is granted once the running parses end. Under it
// nothing is refused but what the parse's own budget refuses: the outcome is the lone parse's.
class SharedParseBudget {
public:
    // Never less than one parse's budget, so that a reservation can always be granted.
    explicit SharedParseBudget(int64_t bytes);
    SharedParseBudget(const SharedParseBudget&) = delete;
    SharedParseBudget& operator=(const SharedParseBudget&) = delete;

    int64_t Free() const { return free.load(); }

    // A draw takes at least this much at a time and serves the parse's small draws from it, so that
    // parses of small files on many threads do not all write one shared count for each list.
    static constexpr int64_t kDrawChunk = int64_t{256} << 10;

    // The draws of the parses begun on this thread while it lives go to the shared budget; what
    // they took and still hold when they end is held until the Draw ends (the parsed boxes keep it
    // until they are freed). Waits first while a reservation is waiting.
    class Draw {
    public:
        // `reserve`: taken whole up front, waiting for it; the parse then draws on it alone.
        explicit Draw(SharedParseBudget& shared, int64_t reserve = 0);
        ~Draw();
        Draw(const Draw&) = delete;
        Draw& operator=(const Draw&) = delete;

        // A parse under this draw was refused what its own budget allowed.
        bool Refused() const { return refused; }

    private:
        friend class ParseBudget;
        bool Take(int64_t bytes);
        void Give(int64_t bytes);

        SharedParseBudget& shared;
        int64_t reserved;   // taken up front
        int64_t held = 0;   // taken from the shared budget (beyond the reservation) and not given back
        int64_t inUse = 0;  // of `held`, what the parse holds; the rest serves its next draws
        int64_t reservedUsed = 0;
        bool refused = false;
        Draw* previous;
    };

private:
    bool TryTake(int64_t bytes);
    void GiveBack(int64_t bytes);
    void TakeWaiting(int64_t bytes);
    void WaitForReservations();

    std::atomic<int64_t> free;
    std::atomic<int> reservationsWaiting{0};
    WaitMutex mutex;
    WaitCondition changed;
};

// What one parse may hold in sample tables and track lists, in all. A file's tables are kept
// whole and its fragments append to them, so without a cap a sparse file of a few kilobytes on
// disk (a table or a run declared over gigabytes of hole) would buy gigabytes of memory. The cap
// is far above the tables of any real movie (192 MiB hold some 40 million samples with their
// lists); past it an allocation fails as when memory runs out, and the box that asked fails.
//
// A budget covers the parse on the thread that made it and ends with it; storage taken from no
// budget (outside a parse) is granted as before. A caller that judges a file makes one budget for
// the parse and the protection report together, so that both draw on it and what ran out under it
// can be told afterwards; a parse begun under a budget in force draws on that one. Each thread has its own, so calls on several
// threads never share one. A parse begun while a SharedParseBudget::Draw is in force on its thread
// also draws what it takes from that shared budget (see there).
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
    // that much left (or the shared budget it draws on has not). Always true with no budget in force.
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
    // Gives the current thread's budget its whole allowance for inflating again, for a second
    // reader of the same file (the protection report after the parse), which inflates the file's
    // compressed movies anew: each is bounded as one parse is. Nothing with none in force.
    static void RestartInflating();

    int64_t Left() const { return left; }
    int64_t InflatedLeft() const { return inflatedLeft; }

    // Notes in the current thread's budget that the system refused an allocation (nothing with
    // none in force). Storage that comes through TableMemory is noted there; other allocations of
    // the parse note it where they fail.
    static void NoteAllocationFailed();
    // Memory ran out under this budget: the system refused an allocation, or the shared budget
    // the parse draws on had no room left for one (the other parses held it).
    bool AllocationFailed() const { return allocationFailed; }
    // This budget refused an allocation it had no room for: the rule that bounds what one file
    // may make a parse hold, whatever memory the system has. Not memory running out.
    bool RefusedAllocation() const { return refusedAllocation; }
    // How many allocations were refused (by the system or by the budget) under the current thread's
    // budget so far; 0 with none in force. A reader that stops short where one is refused compares
    // this before and after.
    static uint64_t Refusals();
    // The budget in force on the current thread, or null.
    static const ParseBudget* Current();

private:
    uint64_t refusals = 0;
    bool allocationFailed = false;
    bool refusedAllocation = false;
    int64_t size;
    int64_t left;
    int64_t inflatedSize;
    int64_t inflatedLeft;
    ParseBudget* previous;
    SharedParseBudget::Draw* draw;  // in force on the thread when the parse began, if any
};
