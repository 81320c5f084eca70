#pragma once
// The judge of a file measured side by side with its floor: each iteration judges the file and
// reads exactly the bytes the judge needs (NeededReads.h), in turn, so that both see the same
// machine at the same moment. The iteration time is the judge's; the counters give both medians,
// their ratio and the judge's time per sample.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#include "NeededReads.h"
#include "Utf.h"
#include "tarvix.h"

namespace paired {

inline uint64_t Be64At(const uint8_t* p) { return (uint64_t{NeededBe32(p)} << 32) | NeededBe32(p + 4); }

// The samples the boxes in [p, end) declare: each sample size table's count in the movie box and
// each track run's count in the fragments.
inline uint64_t DeclaredSamples(const uint8_t* p, const uint8_t* end) {
    uint64_t samples = 0;
    while (end - p >= 8) {
        uint64_t size = NeededBe32(p);
        uint64_t header = 8;
        if (size == 1 && end - p >= 16) {
            size = Be64At(p + 8);
            header = 16;
        } else if (size == 0) {
            size = static_cast<uint64_t>(end - p);
        }
        if (size < header || size > static_cast<uint64_t>(end - p)) break;
        const uint8_t* body = p + header;
        const uint64_t length = size - header;
        const std::string type(reinterpret_cast<const char*>(p + 4), 4);
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" || type == "moof" ||
            type == "traf") {
            samples += DeclaredSamples(body, body + length);
        } else if ((type == "stsz" || type == "stz2") && length >= 12) {
            samples += NeededBe32(body + 8);
        } else if (type == "trun" && length >= 8) {
            samples += NeededBe32(body + 4);
        }
        p += size;
    }
    return samples;
}

// The samples of the file's movie and fragment boxes.
inline uint64_t CountSamples(const std::string& path, const Needed& needed) {
    uint64_t samples = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<uint8_t> box;
    for (auto& r : needed.reads) {
        if (r.second <= 16) continue;  // a header alone
        box.resize(static_cast<size_t>(r.second));
        if (pread(fd, box.data(), box.size(), r.first) != static_cast<ssize_t>(box.size())) continue;
        samples += DeclaredSamples(box.data(), box.data() + box.size());
    }
    close(fd);
    return samples;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Register with ->UseManualTime().
inline void JudgeBesideFloor(benchmark::State& state, const std::string& path) {
    using Clock = std::chrono::steady_clock;
    const Needed needed = NeededReads(path);
    if (needed.reads.empty()) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    const uint64_t samples = CountSamples(path, needed);
    const std::u16string path16 = Utf8ToUtf16(path);
    std::vector<uint8_t> buffer(LargestNeeded(needed));
    std::vector<double> judge, floor;
    bool floorFirst = false;
    for (auto _ : state) {
        // The two go first by turns, so that neither always finds the other's traces in the caches.
        const auto t0 = Clock::now();
        if (floorFirst) ReadNeeded(path, needed, buffer);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(JudgeMP4HaveDRM(path16.c_str()));
        const auto t2 = Clock::now();
        if (!floorFirst) ReadNeeded(path, needed, buffer);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(buffer.data());
        const double j = std::chrono::duration<double>(t2 - t1).count();
        judge.push_back(j);
        floor.push_back(std::chrono::duration<double>(floorFirst ? t1 - t0 : t3 - t2).count());
        state.SetIterationTime(j);
        floorFirst = !floorFirst;
    }
    const double j = Median(judge), f = Median(floor);
    state.counters["judge_us"] = j * 1e6;
    state.counters["floor_us"] = f * 1e6;
    state.counters["vs_floor"] = f > 0 ? j / f : 0;
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["ns_per_sample"] = samples ? j * 1e9 / static_cast<double>(samples) : 0;
    state.counters["needed_bytes"] = static_cast<double>(needed.bytes);
    state.counters["boxes_read"] = needed.movieOrFragment;
}

}  // namespace paired
