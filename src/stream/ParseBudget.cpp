#include "ParseBudget.h"
#include "TableMemory.h"

namespace {
thread_local ParseBudget* t_current = nullptr;
}

ParseBudget::ParseBudget(int64_t bytes, int64_t inflatedBytes)
    : size(bytes < 0 ? 0 : bytes),
      left(size),
      inflatedLeft(inflatedBytes < 0 ? 0 : inflatedBytes),
      previous(t_current) {
    if (!previous) table_memory::BeginParse();
    t_current = this;
}

ParseBudget::~ParseBudget() { t_current = previous; }

bool ParseBudget::Take(uint64_t bytes) {
    ParseBudget* b = t_current;
    if (!b) return true;
    if (bytes > static_cast<uint64_t>(b->left)) return false;
    b->left -= static_cast<int64_t>(bytes);
    return true;
}

void ParseBudget::Give(uint64_t bytes) {
    ParseBudget* b = t_current;
    if (!b) return;
    const uint64_t room = static_cast<uint64_t>(b->size - b->left);
    b->left += static_cast<int64_t>(bytes < room ? bytes : room);
}

bool ParseBudget::InForce() { return t_current != nullptr; }

int64_t ParseBudget::InflateAllowance() {
    const ParseBudget* b = t_current;
    return b ? b->inflatedLeft : kDefaultInflatedBytes;
}

void ParseBudget::SpendInflated(int64_t bytes) {
    ParseBudget* b = t_current;
    if (!b || bytes <= 0) return;
    b->inflatedLeft = bytes < b->inflatedLeft ? b->inflatedLeft - bytes : 0;
}
