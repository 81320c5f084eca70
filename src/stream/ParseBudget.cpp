/*
 * Counts the memory and inflated bytes a parse may use, and lets parses on several threads share
 * one pool of memory. The static calls act on the calling thread's innermost ParseBudget; with
 * none in force, Take grants everything uncounted. A budget keeps the Draw that was current when
 * it was built, so that Draw must come first and outlive it. Take checks the budget's own limit,
 * then asks the Draw, which tries its reservation, then bytes it holds, then the pool.
 */
#include "ParseBudget.h"
#include <cstddef>
#include "TableMemory.h"

namespace {
// Both pointers work as stacks: each object saves the one it found and restores it, so destruction
// must run in reverse order on the same thread.
thread_local ParseBudget* t_current = nullptr;
thread_local SharedParseBudget::Draw* t_draw = nullptr;
}  // namespace

ParseBudget::ParseBudget(int64_t bytes, int64_t inflatedBytes)
    : size(bytes < 0 ? 0 : bytes),
      left(size),
      inflatedSize(inflatedBytes < 0 ? 0 : inflatedBytes),
      inflatedLeft(inflatedSize),
      previous(t_current),
      draw(t_draw) {
    if (!previous) table_memory::BeginParse();
    t_current = this;
}

ParseBudget::~ParseBudget() { t_current = previous; }

bool ParseBudget::Take(uint64_t bytes) {
    ParseBudget* b = t_current;
    if (!b) return true;
    // Compared unsigned, before the cast, so a request above INT64_MAX is refused instead of
    // turning negative.
    if (bytes > static_cast<uint64_t>(b->left)) {
        b->refusedAllocation = true;
        ++b->refusals;
        return false;
    }
    if (b->draw && !b->draw->Take(static_cast<int64_t>(bytes))) {
        // What the other parses hold left no room: memory ran out, whatever this file holds.
        b->allocationFailed = true;
        ++b->refusals;
        return false;
    }
    b->left -= static_cast<int64_t>(bytes);
    return true;
}

void ParseBudget::NoteAllocationFailed() {
    if (ParseBudget* b = t_current) {
        b->allocationFailed = true;
        ++b->refusals;
    }
}

void ParseBudget::RestartInflating() {
    if (ParseBudget* b = t_current) b->inflatedLeft = b->inflatedSize;
}

uint64_t ParseBudget::Refusals() { return t_current ? t_current->refusals : 0; }

const ParseBudget* ParseBudget::Current() { return t_current; }

void ParseBudget::Give(uint64_t bytes) {
    ParseBudget* b = t_current;
    if (!b) return;
    // What is taken now caps the return: with size 100 and left 70, giving 50 returns 30.
    const uint64_t room = static_cast<uint64_t>(b->size - b->left);
    const int64_t back = static_cast<int64_t>(bytes < room ? bytes : room);
    b->left += back;
    if (b->draw) b->draw->Give(back);
}

SharedParseBudget::SharedParseBudget(int64_t bytes)
    : free(bytes < ParseBudget::kDefaultBytes ? ParseBudget::kDefaultBytes : bytes) {}

bool SharedParseBudget::TryTake(int64_t bytes) {
    int64_t have = free.load();
    while (have >= bytes) {
        // A failed exchange reloads `have`, so the loop tests the new amount and `free` never
        // drops below zero.
        if (free.compare_exchange_weak(have, have - bytes)) return true;
    }
    return false;
}

void SharedParseBudget::GiveBack(int64_t bytes) {
    if (bytes <= 0) return;
    free.fetch_add(bytes);
    // The bytes are added before this test, and a waiter counts itself before trying to take, so
    // one of them sees the other. Passing through the mutex keeps the notification from falling
    // between a waiter's check and its sleep.
    if (reservationsWaiting.load() > 0) {
        { WaitLock lock(mutex); }
        changed.NotifyAll();
    }
}

void SharedParseBudget::TakeWaiting(int64_t bytes) {
    WaitLock lock(mutex);
    reservationsWaiting.fetch_add(1);
    // Each waiting reservation looks again whenever something is given back.
    changed.Wait(mutex, [&] { return TryTake(bytes); });
    reservationsWaiting.fetch_sub(1);
    lock.Unlock();
    changed.NotifyAll();  // draws held back at their start may go on
}

void SharedParseBudget::WaitForReservations() {
    if (reservationsWaiting.load() == 0) return;
    WaitLock lock(mutex);
    changed.Wait(mutex, [&] { return reservationsWaiting.load() == 0; });
}

SharedParseBudget::Draw::Draw(SharedParseBudget& s, int64_t reserve)
    : shared(s), reserved(reserve < 0 ? 0 : reserve), previous(t_draw) {
    if (reserved > 0) {
        shared.TakeWaiting(reserved);
    } else {
        shared.WaitForReservations();
    }
    t_draw = this;
}

SharedParseBudget::Draw::~Draw() {
    t_draw = previous;
    shared.GiveBack(held + reserved);
}

bool SharedParseBudget::Draw::Take(int64_t bytes) {
    // A request is never split: with 10 reserved bytes left, one for 20 goes wholly to the shared
    // part.
    if (reservedUsed + bytes <= reserved) {
        reservedUsed += bytes;
        return true;
    }
    if (inUse + bytes <= held) {
        inUse += bytes;
        return true;
    }
    // Only the shortfall: holding 100 with 90 in use, a request for 30 needs 20 more.
    const int64_t need = inUse + bytes - held;
    int64_t got = need < kDrawChunk ? kDrawChunk : need;
    if (!shared.TryTake(got)) {
        // Less than a chunk is left: just what is needed, if that much is.
        if (got == need || !shared.TryTake(need)) {
            refused = true;
            return false;
        }
        got = need;
    }
    held += got;
    inUse += bytes;
    return true;
}

void SharedParseBudget::Draw::Give(int64_t bytes) {
    // Given back where it came from: the reservation first (which it was taken from first).
    const int64_t fromReserve = bytes < reservedUsed ? bytes : reservedUsed;
    reservedUsed -= fromReserve;
    const int64_t fromShared = bytes - fromReserve < inUse ? bytes - fromReserve : inUse;
    inUse -= fromShared;
    // A chunk stays for the next draws; more goes back to the others.
    if (held - inUse > 2 * kDrawChunk) {
        // With three chunks idle, two go back and one stays.
        const int64_t back = held - inUse - kDrawChunk;
        held -= back;
        shared.GiveBack(back);
    }
}

bool ParseBudget::InForce() { return t_current != nullptr; }

int64_t ParseBudget::InflateAllowance() {
    const ParseBudget* b = t_current;
    return b ? b->inflatedLeft : kDefaultInflatedBytes;
}

void ParseBudget::SpendInflated(int64_t bytes) {
    ParseBudget* b = t_current;
    if (!b || bytes <= 0) return;
    // Overspending stops at zero: 25 spent from 10 leaves 0.
    b->inflatedLeft = bytes < b->inflatedLeft ? b->inflatedLeft - bytes : 0;
}
