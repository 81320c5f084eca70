#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include "ParseBudget.h"
#include "TableMemory.h"

// The bytes an item counts for in the parse's budget: its size as a 64-bit build lays it out, so
// that a 32-bit build runs out of budget on exactly the same input (a pointer counts 8 bytes
// everywhere). A plain value of fixed-width fields has one size on every platform; a record that
// holds a pointer beside other fields says its 64-bit size by specializing this.
template <typename T>
struct BudgetBytes {
    static constexpr size_t value = std::is_pointer<T>::value ? 8 : sizeof(T);
};

// A growable array of plain values that reports allocation failure instead of throwing.
// Used for the track records' lists and for the lists of owned child boxes (raw pointers,
// released by their owner).
template <typename T>
class GrowArray {
    static_assert(std::is_trivially_copyable<T>::value, "GrowArray holds plain values only");

public:
    GrowArray() = default;
    ~GrowArray() { Release(); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    // From here on the array counts its items, and charges the parse's budget for them exactly as
    // it would for holding them, but keeps none: for lists only the parse model shows, when a
    // caller wants no more than the verdict. Such an array has no items to index or iterate, and
    // Extend gives null whether or not it counted the items. Only an empty array can be switched.
    void CountOnly() {
        if (capacity == 0) countOnly = true;
    }
    bool KeepsItems() const { return !countOnly; }

    uint32_t Count() const { return count; }
    bool Empty() const { return count == 0; }
    T& operator[](uint32_t i) { return items[i]; }
    const T& operator[](uint32_t i) const { return items[i]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    // The last item; an array that only counts keeps a copy of the last one appended (or noted).
    T& Last() { return countOnly ? lastItem : items[count - 1]; }
    // For an array that only counts: the value of the last item, written by a caller of Add.
    void NoteLast(const T& value) {
        if (countOnly) lastItem = value;
    }

    // Makes room for at least `n` items; false when the storage cannot be allocated.
    bool Reserve(uint32_t n) {
        if (n <= capacity) return true;
        if (n > kMaxItems) return false;
        const uint64_t more = static_cast<uint64_t>(n - capacity) * kCharge;
        if (!ParseBudget::Take(more)) return false;
        if (countOnly) {
            capacity = n;
            return true;
        }
        void* grown =
            table_memory::Resize(items, static_cast<size_t>(capacity) * sizeof(T), static_cast<size_t>(n) * sizeof(T));
        if (!grown) {
            ParseBudget::Give(more);
            return false;
        }
        items = static_cast<T*>(grown);
        capacity = n;
        return true;
    }

    bool Append(const T& value) {
        if (count == capacity) {
            uint64_t next = capacity < 8 ? 8 : static_cast<uint64_t>(capacity) * 2;
            if (next > kMaxItems) next = kMaxItems;
            if (next <= count || !Reserve(static_cast<uint32_t>(next))) return false;
        }
        if (countOnly) {
            lastItem = value;
        } else {
            items[count] = value;
        }
        ++count;
        return true;
    }

    // For an array that only counts: counts up to `n` more items exactly as `n` single appends
    // would, stopping where one of them finds no room; the number counted. Their values are not
    // known (Last is left as it was). An array that keeps its items counts none.
    uint32_t CountMore(uint32_t n) {
        if (!countOnly) return 0;
        uint32_t done = 0;
        while (done < n) {
            if (count == capacity) {
                uint64_t next = capacity < 8 ? 8 : static_cast<uint64_t>(capacity) * 2;
                if (next > kMaxItems) next = kMaxItems;
                if (next <= count || !Reserve(static_cast<uint32_t>(next))) break;
            }
            const uint32_t take = n - done < capacity - count ? n - done : capacity - count;
            count += take;
            done += take;
        }
        return done;
    }

    // Appends `n` items (each of `values`, or `value` repeated when `values` is null) with the
    // storage Append would grow to for them, one doubling after another, so that the budget and
    // the room left are what `n` single appends leave. False, and nothing appended, when that
    // room cannot be had (where single appends would have stopped part-way).
    bool AppendAll(const T* values, const T& value, uint32_t n) {
        if (n == 0) return true;
        if (n > kMaxItems - count) return false;
        const uint64_t need = static_cast<uint64_t>(count) + n;
        if (need > capacity) {
            uint64_t next = capacity;
            while (next < need) {
                next = next < 8 ? 8 : next * 2;
                if (next > kMaxItems) next = kMaxItems;
            }
            if (!Reserve(static_cast<uint32_t>(next))) return false;
        }
        if (countOnly) {
            lastItem = values ? values[n - 1] : value;
        } else if (values) {
            std::memcpy(items + count, values, static_cast<size_t>(n) * sizeof(T));
        } else {
            for (uint32_t i = 0; i < n; ++i) items[count + i] = value;
        }
        count += n;
        return true;
    }

    // Adds `n` items at the end for the caller to write; null, and nothing added, when the
    // storage cannot be allocated.
    T* Extend(uint32_t n) {
        T* added = nullptr;
        return Add(n, &added) ? added : nullptr;
    }
    // The same, telling whether the items were added: true when they were, with `*added` pointing
    // at them in an array that keeps its items and null in one that only counts (whose caller
    // notes the last value with NoteLast).
    bool Add(uint32_t n, T** added) {
        *added = nullptr;
        if (n > kMaxItems - count || !Reserve(count + n)) return false;
        if (!countOnly) *added = items + count;
        count += n;
        return true;
    }

    bool Insert(uint32_t at, const T& value) {
        if (at > count) return false;
        const T last = count > 0 && at < count ? Last() : value;
        if (!Append(value)) return false;
        if (countOnly) {
            lastItem = last;
            return true;
        }
        std::memmove(items + at + 1, items + at, static_cast<size_t>(count - 1 - at) * sizeof(T));
        items[at] = value;
        return true;
    }

    // Replaces the contents with a copy of another array's.
    // An array that only counts has no items to give one that keeps them: that copy is refused.
    bool CopyFrom(const GrowArray& other) {
        if (other.countOnly && !countOnly && other.count) return false;
        if (!Reserve(other.count)) return false;
        if (other.count && !countOnly) {
            std::memcpy(items, other.items, static_cast<size_t>(other.count) * sizeof(T));
        } else if (other.count) {
            lastItem = other.countOnly ? other.lastItem : other.items[other.count - 1];
        }
        count = other.count;
        return true;
    }

    void Clear() { count = 0; }
    void Release() {
        table_memory::Release(items, static_cast<size_t>(capacity) * sizeof(T));
        ParseBudget::Give(static_cast<uint64_t>(capacity) * kCharge);
        items = nullptr;
        count = capacity = 0;
    }

private:
    static constexpr size_t kCharge = BudgetBytes<T>::value;
    static constexpr uint64_t kMaxItems = (SIZE_MAX / sizeof(T)) < 0xffffffffu ? (SIZE_MAX / sizeof(T)) : 0xffffffffu;
    T* items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool countOnly = false;
    T lastItem{};  // the last item of an array that only counts
};
