#include "TableMemory.h"
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "ParseBudget.h"

namespace table_memory {
namespace {

// A large block starts with a header that records its real size; the caller sees what follows.
constexpr size_t kHeader = 16;
static_assert(kHeader % alignof(std::max_align_t) == 0 || alignof(std::max_align_t) % kHeader == 0,
              "the header keeps malloc's alignment");

bool Large(size_t bytes) { return bytes >= kKeptFrom; }

uint8_t* Base(void* block) { return static_cast<uint8_t*>(block) - kHeader; }
size_t RealSize(void* block) {
    size_t size;
    std::memcpy(&size, Base(block), sizeof size);
    return size;
}
void* Stamp(void* base, size_t size) {
    std::memcpy(base, &size, sizeof size);
    return static_cast<uint8_t*>(base) + kHeader;
}

void* AllocateLarge(size_t bytes) {
    if (bytes > SIZE_MAX - kHeader) return nullptr;
    void* base = std::malloc(bytes + kHeader);
    return base ? Stamp(base, bytes) : nullptr;
}

#if defined(_WIN32)
// No blocks are kept: a DLL's per-thread objects are not reliably given back as threads end.
void* TakeKept(size_t) { return nullptr; }
void Keep(void* block) { std::free(Base(block)); }
void Idle() {}
size_t CountKept() { return 0; }
size_t BytesKept() { return 0; }
void GiveBackAll() {}
#else
constexpr int kSlots = 16;

std::atomic<size_t> g_keptInProcess{0};

struct Slot {
    void* block;      // as the caller sees it
    size_t size;      // its real size
    uint64_t keptAt;  // the parse count when it was given back
};

// Plain data, so that it stays usable while the thread ends (see Closer).
struct Kept {
    Slot slots[kSlots];
    int count;
    size_t bytes;
    uint64_t parses;
    bool closed;
};
thread_local Kept t_kept;

void Drop(Kept& k, int i) {
    std::free(Base(k.slots[i].block));
    k.bytes -= k.slots[i].size;
    g_keptInProcess.fetch_sub(k.slots[i].size, std::memory_order_relaxed);
    k.slots[i] = k.slots[--k.count];
}

void GiveBackAll() {
    Kept& k = t_kept;
    while (k.count > 0) Drop(k, k.count - 1);
}

// Gives back what the thread keeps when it ends; blocks released after that are freed at once.
struct Closer {
    bool armed = false;
    ~Closer() {
        GiveBackAll();
        t_kept.closed = true;
    }
};
thread_local Closer t_closer;

void* TakeKept(size_t bytes) {
    Kept& k = t_kept;
    int best = -1;
    for (int i = 0; i < k.count; ++i) {
        const size_t size = k.slots[i].size;
        if (size < bytes || size - bytes > bytes / 4) continue;
        if (best < 0 || size < k.slots[best].size) best = i;
    }
    if (best < 0) return nullptr;
    void* block = k.slots[best].block;
    k.bytes -= k.slots[best].size;
    g_keptInProcess.fetch_sub(k.slots[best].size, std::memory_order_relaxed);
    k.slots[best] = k.slots[--k.count];
    return block;
}

void Keep(void* block) {
    Kept& k = t_kept;
    const size_t size = RealSize(block);
    bool kept = false;
    if (!k.closed && size <= kKeptPerThread) {
        t_closer.armed = true;  // makes sure the thread gives its blocks back as it ends
        // Room is made by giving back the smallest blocks, never a larger one for a smaller.
        while (k.count > 0 && (k.count == kSlots || k.bytes + size > kKeptPerThread)) {
            int smallest = 0;
            for (int i = 1; i < k.count; ++i) {
                if (k.slots[i].size < k.slots[smallest].size) smallest = i;
            }
            if (k.slots[smallest].size > size) break;
            Drop(k, smallest);
        }
        if (k.count < kSlots && k.bytes + size <= kKeptPerThread) {
            size_t inProcess = g_keptInProcess.load(std::memory_order_relaxed);
            while (inProcess + size <= kKeptPerProcess &&
                   !g_keptInProcess.compare_exchange_weak(inProcess, inProcess + size, std::memory_order_relaxed)) {}
            if (inProcess + size <= kKeptPerProcess) {
                k.slots[k.count++] = Slot{block, size, k.parses};
                k.bytes += size;
                kept = true;
            }
        }
    }
    if (!kept) std::free(Base(block));
}

void Idle() {
    Kept& k = t_kept;
    k.parses += 1;
    for (int i = k.count - 1; i >= 0; --i) {
        if (k.parses - k.slots[i].keptAt >= kIdleParses) Drop(k, i);
    }
}

size_t CountKept() { return static_cast<size_t>(t_kept.count); }
size_t BytesKept() { return t_kept.bytes; }
#endif

}  // namespace

void* AllocateBlock(size_t bytes) {
    if (!Large(bytes)) return std::malloc(bytes);
    if (void* kept = TakeKept(bytes)) return kept;
    return AllocateLarge(bytes);
}

void* ResizeBlock(void* block, size_t oldBytes, size_t newBytes) {
    if (!block) return AllocateBlock(newBytes);
    const bool wasLarge = Large(oldBytes);
    if (!wasLarge && !Large(newBytes)) return std::realloc(block, newBytes);
    if (wasLarge && Large(newBytes)) {
        const size_t real = RealSize(block);
        if (real >= newBytes) return block;
        if (newBytes > SIZE_MAX - kHeader) return nullptr;
        // A table that grows once grows again (the fragment merge appends run after run): the
        // block at least doubles, so that the next growths find the room already and the bytes
        // written are not copied at each of them. Where twice is not to be had, what was asked.
        if (real <= (SIZE_MAX - kHeader) / 2 && real * 2 > newBytes) {
            if (void* base = std::realloc(Base(block), real * 2 + kHeader)) return Stamp(base, real * 2);
        }
        void* base = std::realloc(Base(block), newBytes + kHeader);
        return base ? Stamp(base, newBytes) : nullptr;
    }
    // From one kind of block to the other: moved.
    void* moved = AllocateBlock(newBytes);
    if (!moved) return nullptr;
    std::memcpy(moved, block, oldBytes < newBytes ? oldBytes : newBytes);
    Release(block, oldBytes);
    return moved;
}

namespace {
// Allocations the calling thread may still make before they are refused; negative: no limit.
thread_local int64_t t_allowed = -1;

bool Refused() {
    if (t_allowed < 0) return false;
    if (t_allowed == 0) return true;
    --t_allowed;
    return false;
}
}  // namespace

// What the system refuses is noted in the parse's budget: the parse ran out of memory.
void* Allocate(size_t bytes) {
    void* block = Refused() ? nullptr : AllocateBlock(bytes);
    if (!block) ParseBudget::NoteAllocationFailed();
    return block;
}

void* Resize(void* block, size_t oldBytes, size_t newBytes) {
    void* resized = Refused() ? nullptr : ResizeBlock(block, oldBytes, newBytes);
    if (!resized) ParseBudget::NoteAllocationFailed();
    return resized;
}

void RefuseAfter(int64_t allocations) { t_allowed = allocations < 0 ? -1 : allocations; }

void Release(void* block, size_t bytes) {
    if (!block) return;
    if (!Large(bytes)) {
        std::free(block);
        return;
    }
    Keep(block);
}

void BeginParse() { Idle(); }
size_t KeptBlocks() { return CountKept(); }
size_t KeptBytes() { return BytesKept(); }
void ReleaseKept() { GiveBackAll(); }

}  // namespace table_memory
