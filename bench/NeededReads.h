#pragma once
// The pieces of a file the judge must read, found once by walking its top-level headers: each
// header, and the movie and fragment boxes whole. Reading exactly these with one pread each is
// the floor no judge can go below.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

inline uint32_t NeededBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Needed {
    std::vector<std::pair<int64_t, int64_t>> reads;  // offset, length
    int64_t bytes = 0;
    int topLevel = 0;
    int movieOrFragment = 0;
};

inline Needed NeededReads(const std::string& path) {
    Needed n;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return n;
    struct stat st;
    fstat(fd, &st);
    const int64_t size = st.st_size;
    int64_t at = 0;
    while (at + 8 <= size) {
        uint8_t h[16];
        if (pread(fd, h, 16, at) < 8) break;
        int64_t boxSize = NeededBe32(h);
        int64_t header = 8;
        if (boxSize == 1) {
            boxSize = static_cast<int64_t>((uint64_t{NeededBe32(h + 8)} << 32) | NeededBe32(h + 12));
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        if (boxSize < header) break;
        ++n.topLevel;
        if (!std::memcmp(h + 4, "moov", 4) || !std::memcmp(h + 4, "moof", 4)) {
            ++n.movieOrFragment;
            n.reads.push_back({at, std::min(boxSize, size - at)});
        } else {
            n.reads.push_back({at, header});
        }
        at += boxSize;
    }
    close(fd);
    for (auto& r : n.reads) n.bytes += r.second;
    return n;
}

// Opens the file, takes its size, reads each needed piece into `buffer` (as large as the largest
// piece) and closes it.
inline void ReadNeeded(const std::string& path, const Needed& needed, std::vector<uint8_t>& buffer) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    fstat(fd, &st);
    for (auto& r : needed.reads) {
        if (pread(fd, buffer.data(), static_cast<size_t>(r.second), r.first) < 0) break;
    }
    close(fd);
}

inline size_t LargestNeeded(const Needed& needed) {
    int64_t largest = 0;
    for (auto& r : needed.reads) largest = std::max(largest, r.second);
    return static_cast<size_t>(largest);
}
