#include "ParseBudget.h"
#include "TableMemory.h"

namespace {
thread_local ParseBudget* t_current = nullptr;
}

ParseBudget::ParseBudget(int64_t bytes) : size(bytes < 0 ? 0 : bytes), left(size), previous(t_current) {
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
