/*
 * Serves reads at absolute offsets from a system file or a memory block. Opening or borrowing a
 * file first closes the previous one, and `owned` decides whether that closes the handle or only
 * forgets it.
 */
#include "ByteSource.h"
#include <algorithm>
#include <cerrno>
#include <cstring>

bool FileSource::Open(const char16_t* path) {
    Close();
    owned = OpenFileForSharedRead(path, file);
    return owned;
}

bool FileSource::OpenNative(const char* path, const OpenOptions& options) {
    Close();
    owned = OpenNativeFileForSharedRead(path, file, options);
    return owned;
}

void FileSource::Borrow(NativeFile borrowed) {
    Close();
    file = borrowed;
    // With no size kept from an open, Size asks the system for the current one.
    file.sizeAtOpen = -1;
    owned = false;
}

void FileSource::Close() {
    if (owned) {
        CloseNativeFile(file);
    }
    file = NativeFile{};
    owned = false;
}

int64_t FileSource::Size() {
    if (!file.IsOpen()) {
        errno = EBADF;
        return -1;
    }
    return NativeFileSizeAtOpen(file);
}

int64_t MemorySource::ReadAt(void* buffer, int64_t count, int64_t offset) {
    // With negative offsets ruled out, the unsigned comparison is exact and `left` is at least 1:
    // length 10, offset 8, count 5 copies 2 bytes.
    if (!buffer || count <= 0 || offset < 0 || static_cast<uint64_t>(offset) >= length) return 0;
    const uint64_t left = length - static_cast<uint64_t>(offset);
    const uint64_t n = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
    std::memcpy(buffer, bytes + offset, static_cast<size_t>(n));
    return static_cast<int64_t>(n);
}

int64_t MemorySource::Size() {
    if (!bytes && length > 0) {
        errno = EINVAL;
        return -1;
    }
    // A block larger than a file offset can name is read as far as one can.
    return static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX));
}
