#include "ScanPath.h"
#include <cstring>
#include <new>

ScanPath::ScanPath(ScanPath&& other) noexcept : ScanPath() { *this = std::move(other); }

ScanPath& ScanPath::operator=(ScanPath&& other) noexcept {
    if (this == &other) return *this;
    if (other.InPlace()) {
        // Fits here too: this path's room is at least the in-place room.
        std::memcpy(data, other.data, other.length + 1);
        length = other.length;
    } else {
        Release();
        data = other.data;
        capacity = other.capacity;
        length = other.length;
        other.data = other.room;
        other.capacity = kInPlace;
    }
    other.length = 0;
    other.data[0] = '\0';
    return *this;
}

void ScanPath::Release() noexcept {
    if (!InPlace()) delete[] data;
    data = room;
    capacity = kInPlace;
}

ScanPath& ScanPath::Join(std::string_view dir, std::string_view name) {
    const bool slash = !name.empty() && (dir.empty() || dir.back() != '/');
    const size_t need = dir.size() + (slash ? 1 : 0) + name.size();
    // Built in a new block before the old one goes: `dir` may be this path's own bytes.
    char* to = need < capacity ? data : new char[need + 1];
    if (!dir.empty()) std::memmove(to, dir.data(), dir.size());
    size_t at = dir.size();
    if (slash) to[at++] = '/';
    if (!name.empty()) std::memcpy(to + at, name.data(), name.size());
    to[need] = '\0';
    if (to != data) {
        Release();
        data = to;
        capacity = need + 1;
    }
    length = need;
    return *this;
}
