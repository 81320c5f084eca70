#pragma once
// What a process has read so far, from the kernel's counters of the calling thread (or the process
// where the kernel has no per-thread file), and the reads between two readings less the counters'
// own.
#include <cstdint>
#include <cstdio>
#include <cstring>

struct Io {
    uint64_t bytes = 0;
    uint64_t calls = 0;
};

inline Io ReadIo() {
    Io io;
    FILE* f = std::fopen("/proc/thread-self/io", "r");
    if (!f) f = std::fopen("/proc/self/io", "r");
    if (!f) return io;
    char key[32];
    unsigned long long value;
    while (std::fscanf(f, "%31s %llu", key, &value) == 2) {
        if (std::strcmp(key, "rchar:") == 0) io.bytes = value;
        if (std::strcmp(key, "syscr:") == 0) io.calls = value;
    }
    std::fclose(f);
    return io;
}

// What taking the counters itself adds between two readings (its own reads of the file).
inline Io CounterCost() {
    static const Io cost = [] {
        const Io a = ReadIo();
        const Io b = ReadIo();
        return Io{b.bytes - a.bytes, b.calls - a.calls};
    }();
    return cost;
}

// The judge's own reads between two readings.
inline Io Between(const Io& before, const Io& after) {
    const Io cost = CounterCost();
    return Io{after.bytes - before.bytes - cost.bytes, after.calls - before.calls - cost.calls};
}
