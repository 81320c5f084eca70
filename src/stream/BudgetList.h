#pragma once
// Lists and texts that a parse builds item by item (the protection report's tracks, entries and
// key IDs), under the same memory policy as the parse's tables: storage comes from TableMemory
// without exceptions and counts against the parse's budget, and an item or a character that
// cannot be had is refused (false), the list as it was. They read as the standard containers do
// (size(), empty(), operator[], data(), range-for), so their readers need not know them apart.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include "GrowArray.h"
#include "ParseBudget.h"
#include "TableMemory.h"

namespace budget_storage {
// Storage for `count` items of `itemBytes` each that count `charge` each in the budget; null (and
// nothing taken) when the budget or the system has not that much. Either refusal is noted in the
// budget in force (by ParseBudget::Take, or by TableMemory).
inline void* Take(size_t count, size_t itemBytes, size_t charge) {
    if (count > SIZE_MAX / itemBytes || count > SIZE_MAX / charge) return nullptr;
    if (!ParseBudget::Take(static_cast<uint64_t>(count) * charge)) return nullptr;
    void* block = table_memory::Allocate(count * itemBytes);
    if (!block) ParseBudget::Give(static_cast<uint64_t>(count) * charge);
    return block;
}
inline void Give(void* block, size_t count, size_t itemBytes, size_t charge) {
    if (!block) return;
    table_memory::Release(block, count * itemBytes);
    ParseBudget::Give(static_cast<uint64_t>(count) * charge);
}
}  // namespace budget_storage

// A growable list of items that move without throwing. Moved, never copied.
template <typename T>
class BudgetList {
    static_assert(std::is_nothrow_move_constructible<T>::value, "items move without throwing");

public:
    BudgetList() = default;
    ~BudgetList() { Release(); }
    BudgetList(BudgetList&& o) noexcept : items(o.items), count(o.count), capacity(o.capacity) {
        o.items = nullptr;
        o.count = o.capacity = 0;
    }
    BudgetList& operator=(BudgetList&& o) noexcept {
        if (this != &o) {
            Release();
            items = o.items;
            count = o.count;
            capacity = o.capacity;
            o.items = nullptr;
            o.count = o.capacity = 0;
        }
        return *this;
    }
    BudgetList(const BudgetList&) = delete;
    BudgetList& operator=(const BudgetList&) = delete;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* data() { return items; }
    const T* data() const { return items; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T& back() { return items[count - 1]; }
    const T& back() const { return items[count - 1]; }

    // Adds an item at the end; false, and the list unchanged, when there is no room for it.
    [[nodiscard]] bool push_back(T&& value) {
        if (count == capacity && !Grow(count + 1)) return false;
        new (items + count) T(std::move(value));
        ++count;
        return true;
    }
    // Makes room for `n` items in all; false when it cannot.
    [[nodiscard]] bool reserve(size_t n) { return n <= capacity || Grow(n); }
    // `n` items in all: new ones value-initialized, those past `n` removed; false, and the list
    // unchanged, when there is no room.
    [[nodiscard]] bool resize(size_t n) {
        if (n > capacity && !Grow(n)) return false;
        while (count < n) new (items + count++) T();
        truncate(n);
        return true;
    }
    // Removes the items from `n` on.
    void truncate(size_t n) {
        while (count > n) items[--count].~T();
    }
    // Replaces the items with copies of `n` others; false, and the list empty, when there is no room.
    [[nodiscard]] bool assign(const T* from, size_t n) {
        clear();
        if (n > capacity && !Grow(n)) return false;
        for (; count < n; ++count) new (items + count) T(from[count]);
        return true;
    }

    void clear() { truncate(0); }

private:
    static constexpr size_t kCharge = BudgetBytes<T>::value;

    bool Grow(size_t needed) {
        size_t next = capacity < 4 ? 4 : capacity * 2;
        if (next < needed) next = needed;
        T* grown = static_cast<T*>(budget_storage::Take(next, sizeof(T), kCharge));
        if (!grown) return false;
        for (size_t i = 0; i < count; ++i) {
            new (grown + i) T(std::move(items[i]));
            items[i].~T();
        }
        budget_storage::Give(items, capacity, sizeof(T), kCharge);
        items = grown;
        capacity = next;
        return true;
    }
    void Release() {
        clear();
        budget_storage::Give(items, capacity, sizeof(T), kCharge);
        items = nullptr;
        capacity = 0;
    }

    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

template <typename T, typename U>
bool operator==(const BudgetList<T>& a, const std::vector<U>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

// Text of bytes as the file holds them (any byte, 0 too), always followed by a 0 in storage.
// Reads as a std::string_view. Moved, never copied.
class BudgetText {
public:
    BudgetText() = default;
    ~BudgetText() { Release(); }
    BudgetText(BudgetText&& o) noexcept : chars(o.chars), length(o.length), capacity(o.capacity) {
        o.chars = nullptr;
        o.length = o.capacity = 0;
    }
    BudgetText& operator=(BudgetText&& o) noexcept {
        if (this != &o) {
            Release();
            chars = o.chars;
            length = o.length;
            capacity = o.capacity;
            o.chars = nullptr;
            o.length = o.capacity = 0;
        }
        return *this;
    }
    BudgetText(const BudgetText&) = delete;
    BudgetText& operator=(const BudgetText&) = delete;

    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const char* data() const { return chars ? chars : ""; }
    const char* c_str() const { return data(); }
    char operator[](size_t i) const { return chars[i]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + length; }
    std::string_view view() const { return std::string_view(data(), length); }
    operator std::string_view() const { return view(); }

    // Appends `n` bytes; false, and the text unchanged, when there is no room for them.
    [[nodiscard]] bool Append(const char* bytes, size_t n) {
        if (n == 0) return true;
        if (n > SIZE_MAX - 1 - length) return false;
        if (length + n + 1 > capacity && !Grow(length + n + 1)) return false;
        std::memcpy(chars + length, bytes, n);
        length += n;
        chars[length] = '\0';
        return true;
    }
    [[nodiscard]] bool Append(std::string_view text) { return Append(text.data(), text.size()); }
    [[nodiscard]] bool Append(char c) { return Append(&c, 1); }
    // Replaces the text; false, and the text empty, when there is no room.
    [[nodiscard]] bool Assign(std::string_view text) {
        clear();
        return Append(text);
    }
    void clear() {
        length = 0;
        if (chars) chars[0] = '\0';
    }

private:
    bool Grow(size_t needed) {
        size_t next = capacity < 16 ? 16 : capacity * 2;
        if (next < needed) next = needed;
        char* grown = static_cast<char*>(budget_storage::Take(next, 1, 1));
        if (!grown) return false;
        if (length) std::memcpy(grown, chars, length);
        grown[length] = '\0';
        budget_storage::Give(chars, capacity, 1, 1);
        chars = grown;
        capacity = next;
        return true;
    }
    void Release() {
        budget_storage::Give(chars, capacity, 1, 1);
        chars = nullptr;
        length = capacity = 0;
    }

    char* chars = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

// In a list a text counts its size in a 64-bit build (a pointer and two sizes) on every build.
template <>
struct BudgetBytes<BudgetText> {
    static constexpr size_t value = 24;
};
static_assert(sizeof(void*) != 8 || sizeof(BudgetText) == BudgetBytes<BudgetText>::value, "its 64-bit size");
// So does a list in a list.
template <typename T>
struct BudgetBytes<BudgetList<T>> {
    static constexpr size_t value = 24;
};

inline bool operator==(const BudgetText& a, std::string_view b) { return a.view() == b; }
inline bool operator==(std::string_view a, const BudgetText& b) { return a == b.view(); }
inline bool operator!=(const BudgetText& a, std::string_view b) { return a.view() != b; }
inline bool operator==(const BudgetText& a, const BudgetText& b) { return a.view() == b.view(); }
inline bool operator<(const BudgetText& a, const BudgetText& b) { return a.view() < b.view(); }
