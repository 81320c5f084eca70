#pragma once
// The path of a file in flight, with room for a usual path inside itself. The ring of a scan holds
// thousands of paths: a heap block for each was made by the walk, freed long after and cold, and
// at the end of a scan freeing them one by one kept its last milliseconds waiting. A longer path
// takes a heap block as a string would.
#include <cstddef>
#include <string>
#include <string_view>

class ScanPath {
public:
    // Room for the bytes of most paths and their NUL. A slot of the ring takes about 200 bytes with
    // it, as much as a slot with a string and the string's block took.
    static constexpr size_t kInPlace = 104;

    ScanPath() noexcept { room[0] = '\0'; }
    ScanPath(std::string_view path) : ScanPath() { assign(path); }
    ScanPath(const ScanPath& other) : ScanPath() { assign(other.view()); }
    ScanPath(ScanPath&& other) noexcept;
    ScanPath& operator=(const ScanPath& other) { return assign(other.view()); }
    ScanPath& operator=(ScanPath&& other) noexcept;
    ScanPath& operator=(std::string_view path) { return assign(path); }
    ~ScanPath() { Release(); }

    // Keeps the room already taken when the new path fits in it. Throws std::bad_alloc as a
    // string does when a long path cannot get its block.
    ScanPath& assign(std::string_view path) { return Join(path, {}); }
    // `dir` and `name` with a '/' between them, unless `dir` ends with one; `dir` alone when `name`
    // is empty.
    ScanPath& Join(std::string_view dir, std::string_view name);

    const char* c_str() const noexcept { return data; }
    size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }
    std::string_view view() const noexcept { return {data, length}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(data, length); }
    bool operator==(std::string_view other) const noexcept { return view() == other; }

private:
    bool InPlace() const noexcept { return data == room; }
    void Release() noexcept;

    char* data = room;
    size_t length = 0;
    size_t capacity = kInPlace;  // bytes of `data`, the NUL included
    char room[kInPlace];
};
