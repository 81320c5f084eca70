// What a judge costs against what it must read.
//
//  - Corpus/threads:N   files judged per second over the public sample files, on one and on all
//                       threads (TARVIX_CORPUS_DIR, else the folder the build was configured with).
//  - Judge/<file>       per call on a 200 MB-style file (movie box at the end) and on a file of 600
//                       fragments, with the bytes and read calls each call took (/proc/self/io) and
//                       its minor page faults (getrusage).
//  - Floor/<file>       the same file opened, its size taken, each top-level header and each movie
//                       and fragment box read with exactly one pread, and closed: what no judge can
//                       go below.
//  - CorpusOwnTables    the same on all threads, each host thread with a table of open files and
//                       credentials of its own: the kernel's shared objects out of the way, what is
//                       left is the library's own scaling.
//  - CorpusReads        bytes and read calls per corpus file against what the judge needs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "BenchCorpus.h"
#include "BoxBuilder.h"
#include "IoCounters.h"
#include "NeededReads.h"
#include "PairedJudge.h"
#include "TestFiles.h"
#include "Utf.h"
#include "tarvix.h"

using namespace bb;

namespace {

long MinorFaults() {
    struct rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

struct Fixture {
    std::string path;
    std::u16string path16;
    Needed needed;
};

Fixture Make(const std::string& path) {
    Fixture f{path, Utf8ToUtf16(path), NeededReads(path)};
    return f;
}

void PutU32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

Bytes Table(uint32_t count, uint32_t words, uint32_t (*word)(uint32_t i, uint32_t k)) {
    Bytes body;
    PutU32(body, count);
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < words; ++k) PutU32(body, word(i, k));
    return body;
}

Bytes Tkhd(uint32_t id) {
    return FullBox("tkhd", 0, 7,
                   {U32(0), U32(0), U32(id), U32(0), U32(0), Zeros(8), Zeros(8), Zeros(36), U32(0), U32(0)});
}
Bytes Mvhd() {
    return FullBox(
        "mvhd", 0, 0,
        {U32(0), U32(0), U32(1000), U32(0), U32(0x10000), U16(0x100), Zeros(10), Zeros(36), Zeros(24), U32(3)});
}
Bytes Stsd(const char* format) {
    // One sample entry of the given format with the common 8 bytes and a little of its body.
    return FullBox("stsd", 0, 0, {U32(1), Box(format, {Zeros(6), U16(1), Zeros(70)})});
}
Bytes Trak(uint32_t id, const char* handler, const char* format, const std::vector<Bytes>& tables) {
    std::vector<Bytes> stbl{Stsd(format)};
    stbl.insert(stbl.end(), tables.begin(), tables.end());
    return Box("trak",
               {Tkhd(id), Box("mdia", {FullBox("mdhd", 0, 0, {U32(0), U32(0), U32(48000), U32(0), U16(0x55c4), U16(0)}),
                                       FullBox("hdlr", 0, 0, {U32(0), Str(handler), Zeros(12), U8(0)}),
                                       Box("minf", {Box("stbl", stbl)})})});
}

// ftyp, a 200 MB media data box (a hole of a sparse file), then a movie box of about 0.5 MB:
// a video track and a sound track of 60,000 samples each, sizes listed.
std::string Write200MB(const std::string& path) {
    auto sizes = [](uint32_t i, uint32_t) { return 1000 + i % 4000; };
    Bytes video = Trak(1, "vide", "avc1",
                       {FullBox("stts", 0, 0, {Table(1, 2, [](uint32_t, uint32_t k) { return k ? 1001u : 60000u; })}),
                        FullBox("stsc", 0, 0, {Table(1, 3, [](uint32_t, uint32_t k) { return k == 1 ? 10u : 1u; })}),
                        FullBox("stsz", 0, 0, {U32(0), Table(60000, 1, sizes)}),
                        FullBox("stco", 0, 0, {Table(6000, 1, [](uint32_t i, uint32_t) { return 4096 + i * 30000; })}),
                        FullBox("stss", 0, 0, {Table(2000, 1, [](uint32_t i, uint32_t) { return 1 + i * 30; })})});
    Bytes sound =
        Trak(2, "soun", "mp4a",
             {FullBox("stts", 0, 0, {Table(1, 2, [](uint32_t, uint32_t k) { return k ? 1024u : 60000u; })}),
              FullBox("stsc", 0, 0, {Table(1, 3, [](uint32_t, uint32_t k) { return k == 1 ? 20u : 1u; })}),
              FullBox("stsz", 0, 0, {U32(0), Table(60000, 1, sizes)}),
              FullBox("stco", 0, 0, {Table(3000, 1, [](uint32_t i, uint32_t) { return 8192 + i * 60000; })})});
    Bytes head = Box("ftyp", {Str("isom"), U32(0), Str("isom")});
    const uint64_t mdatSize = 200ull << 20;
    Bytes mdatHeader = Cat({U32(1), Str("mdat"), U64(mdatSize)});
    head.insert(head.end(), mdatHeader.begin(), mdatHeader.end());
    Bytes movie = Box("moov", {Mvhd(), video, sound});
    WriteBytes(path, head);
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return "";
    const off_t at = static_cast<off_t>(head.size() - 16 + mdatSize);
    const bool ok = pwrite(fd, movie.data(), movie.size(), at) == static_cast<ssize_t>(movie.size());
    close(fd);
    return ok ? path : "";
}

// ftyp, a movie box with two empty tracks and their extends defaults, then 600 pairs of a
// fragment (a video run of 30 sizes and flags, a sound run of 47 sizes) and 64 KiB of media data.
std::string Write600Fragments(const std::string& path) {
    std::vector<Bytes> empty{FullBox("stts", 0, 0, {U32(0)}), FullBox("stsc", 0, 0, {U32(0)}),
                             FullBox("stsz", 0, 0, {U32(0), U32(0)}), FullBox("stco", 0, 0, {U32(0)})};
    std::vector<Bytes> videoTables = empty;
    videoTables.push_back(FullBox("stss", 0, 0, {U32(0)}));
    Bytes out = Cat({Box("ftyp", {Str("iso6"), U32(0), Str("iso6")}),
                     Box("moov", {Mvhd(), Trak(1, "vide", "encv", videoTables), Trak(2, "soun", "mp4a", empty),
                                  Box("mvex", {FullBox("trex", 0, 0, {U32(1), U32(1), U32(1001), U32(0), U32(0x10000)}),
                                               FullBox("trex", 0, 0, {U32(2), U32(1), U32(1024), U32(0), U32(0)})})})});
    const Bytes mdat = Box("mdat", {Zeros(64 * 1024)});
    for (uint32_t f = 0; f < 600; ++f) {
        Bytes videoRun, soundRun;
        PutU32(videoRun, 30);
        PutU32(videoRun, 0);
        for (uint32_t j = 0; j < 30; ++j) {
            PutU32(videoRun, 2000 + (j * 37) % 900);
            PutU32(videoRun, j == 0 ? 0 : 0x10000);
        }
        PutU32(soundRun, 47);
        PutU32(soundRun, 0);
        for (uint32_t j = 0; j < 47; ++j) PutU32(soundRun, 300 + j);
        Bytes moof = Box("moof", {FullBox("mfhd", 0, 0, {U32(f + 1)}),
                                  Box("traf", {FullBox("tfhd", 0, 0x000001, {U32(1), U64(uint64_t{f} * 70000)}),
                                               FullBox("trun", 0, 0x000601, {videoRun})}),
                                  Box("traf", {FullBox("tfhd", 0, 0x000001, {U32(2), U64(uint64_t{f} * 70000 + 40000)}),
                                               FullBox("trun", 0, 0x000201, {soundRun})})});
        out.insert(out.end(), moof.begin(), moof.end());
        out.insert(out.end(), mdat.begin(), mdat.end());
    }
    WriteBytes(path, out);
    return path;
}

std::vector<Fixture> LoadCorpus() {
    std::vector<Fixture> files;
    const std::string dir = BenchCorpusDir();
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name[0] == '.' || name.size() < 4) continue;
        const std::string ext = name.substr(name.rfind('.') + 1);
        if (ext == "md" || ext == "tsv") continue;
        files.push_back(Make(dir + "/" + name));
    }
    closedir(d);
    std::sort(files.begin(), files.end(), [](const Fixture& a, const Fixture& b) { return a.path < b.path; });
    return files;
}

struct Files {
    Fixture large, fragments;
    std::vector<Fixture> corpus;
    bool kept = false;
    Files() {
        // TARVIX_BENCH_FIXTURES names a folder where the files are written and kept under fixed
        // names, for measuring the tool on them (bench/process.sh).
        const char* keep = std::getenv("TARVIX_BENCH_FIXTURES");
        kept = keep && *keep;
        const std::string stem = kept ? std::string(keep) + "/tarvix-read-cost"
                                      : TempDir() + "/tarvix-read-cost-" + std::to_string(getpid());
        large = Make(Write200MB(stem + "-200mb.mp4"));
        fragments = Make(Write600Fragments(stem + "-600frag.mp4"));
        corpus = LoadCorpus();
    }
    ~Files() {
        if (kept || std::getenv("TARVIX_BENCH_KEEP")) return;
        std::remove(large.path.c_str());
        std::remove(fragments.path.c_str());
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void JudgeOne(benchmark::State& state, const Fixture& f) {
    uint64_t bytes = 0, calls = 0, faults = 0, n = 0;
    // The counters are taken over calls of their own: reading them between timed calls would
    // leave each timed call a cold cache, which the floor's tight loop does not have.
    for (int i = 0; i < 16; ++i) {
        const Io before = ReadIo();
        const long faultsBefore = MinorFaults();
        benchmark::DoNotOptimize(JudgeMP4HaveDRM(f.path16.c_str()));
        faults += static_cast<uint64_t>(MinorFaults() - faultsBefore);
        const Io io = Between(before, ReadIo());
        bytes += io.bytes;
        calls += io.calls;
        ++n;
    }
    for (auto _ : state) benchmark::DoNotOptimize(JudgeMP4HaveDRM(f.path16.c_str()));
    const double d = static_cast<double>(n ? n : 1);
    state.counters["bytes_read"] = static_cast<double>(bytes) / d;
    state.counters["read_calls"] = static_cast<double>(calls) / d;
    state.counters["page_faults"] = static_cast<double>(faults) / d;
    state.counters["needed_bytes"] = static_cast<double>(f.needed.bytes);
    state.counters["top_level_boxes"] = f.needed.topLevel;
    state.counters["movie_or_fragment_boxes"] = f.needed.movieOrFragment;
}

void Floor(benchmark::State& state, const Fixture& f) {
    std::vector<uint8_t> buffer(LargestNeeded(f.needed));
    for (auto _ : state) {
        ReadNeeded(f.path, f.needed, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["needed_bytes"] = static_cast<double>(f.needed.bytes);
    state.counters["read_calls"] = static_cast<double>(f.needed.reads.size());
}

void BM_Judge200MB(benchmark::State& s) { JudgeOne(s, TheFiles().large); }
void BM_Floor200MB(benchmark::State& s) { Floor(s, TheFiles().large); }
void BM_Judge600Fragments(benchmark::State& s) { JudgeOne(s, TheFiles().fragments); }
// The same files, each judged beside its floor in one loop (PairedJudge.h).
void BM_Paired200MB(benchmark::State& s) { paired::JudgeBesideFloor(s, TheFiles().large.path); }
void BM_Paired600Fragments(benchmark::State& s) { paired::JudgeBesideFloor(s, TheFiles().fragments.path); }
void BM_Floor600Fragments(benchmark::State& s) { Floor(s, TheFiles().fragments); }

// Each iteration judges one corpus file, the files in turn; every thread starts at its own file.
void BM_Corpus(benchmark::State& state) {
    const std::vector<Fixture>& corpus = TheFiles().corpus;
    if (corpus.empty()) {
        state.SkipWithError("no corpus: set TARVIX_CORPUS_DIR");
        return;
    }
    size_t i = static_cast<size_t>(state.thread_index()) * 7 % corpus.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(JudgeMP4HaveDRM(corpus[i].path16.c_str()));
        if (++i == corpus.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// A host's threads share the process's table of open files, whose lock every open and close takes,
// and one set of credentials, whose count every open and close moves. A host may give each thread
// its own (the scan's workers do); the library cannot do it for the host.
void BM_CorpusOwnTables(benchmark::State& state) {
    if (unshare(CLONE_FILES) != 0) {
        state.SkipWithError("unshare(CLONE_FILES) failed");
        return;
    }
    // Setting the flag to the value it has changes nothing but gives the thread a copy.
    const int keepCaps = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    if (keepCaps < 0 || prctl(PR_SET_KEEPCAPS, keepCaps, 0, 0, 0) != 0) {
        state.SkipWithError("no credentials of its own");
        return;
    }
    BM_Corpus(state);
}

// Bytes and read calls of one judge of every corpus file, against what the file needs: the
// counters are the worst ratios over the files, and the files over the limits.
void BM_CorpusReads(benchmark::State& state) {
    const std::vector<Fixture>& corpus = TheFiles().corpus;
    if (corpus.empty()) {
        state.SkipWithError("no corpus: set TARVIX_CORPUS_DIR");
        return;
    }
    double worstBytes = 0, worstCalls = 0, bytesOver = 0, callsOver = 0, totalBytes = 0, totalNeeded = 0,
           totalCalls = 0;
    for (auto _ : state) {
        worstBytes = worstCalls = bytesOver = callsOver = totalBytes = totalNeeded = totalCalls = 0;
        for (const Fixture& f : corpus) {
            const Io before = ReadIo();
            benchmark::DoNotOptimize(JudgeMP4HaveDRM(f.path16.c_str()));
            const Io io = Between(before, ReadIo());
            const double bytes = static_cast<double>(io.bytes);
            const double calls = static_cast<double>(io.calls);
            const double bytesAllowed = 1.2 * static_cast<double>(f.needed.bytes) + 4096.0 * f.needed.topLevel;
            const double callsAllowed = 2.0 * f.needed.topLevel + f.needed.movieOrFragment;
            worstBytes = std::max(worstBytes, bytesAllowed > 0 ? bytes / bytesAllowed : 0);
            worstCalls = std::max(worstCalls, callsAllowed > 0 ? calls / callsAllowed : 0);
            bytesOver += bytes > bytesAllowed;
            callsOver += calls > callsAllowed;
            totalBytes += bytes;
            totalNeeded += static_cast<double>(f.needed.bytes);
            totalCalls += calls;
        }
    }
    state.counters["files"] = static_cast<double>(corpus.size());
    state.counters["worst_bytes_vs_allowed"] = worstBytes;
    state.counters["worst_calls_vs_allowed"] = worstCalls;
    state.counters["files_over_bytes"] = bytesOver;
    state.counters["files_over_calls"] = callsOver;
    state.counters["bytes_read_vs_needed"] = totalNeeded > 0 ? totalBytes / totalNeeded : 0;
    state.counters["read_calls_per_file"] = totalCalls / static_cast<double>(corpus.size());
}

const int kAllThreads = [] {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 1 ? static_cast<int>(n) : 2;
}();

}  // namespace

BENCHMARK(BM_Judge200MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor200MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Judge600Fragments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired200MB)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired600Fragments)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor600Fragments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Corpus)->Threads(1)->Threads(kAllThreads)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorpusOwnTables)->Threads(1)->Threads(kAllThreads)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorpusReads)->Iterations(1)->Unit(benchmark::kMillisecond);
