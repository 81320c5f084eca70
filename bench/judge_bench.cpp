// Judges generated files with large sample tables and many movie fragments, and reports the
// time per file and the bytes the judge read from the file; the protection report is measured on
// the same files beside it.
//
// Bytes read are measured, not estimated: the process's read counters in /proc/self/io
// (`rchar`, the bytes that read system calls returned, and `syscr`, their number) are taken
// before and after each call. stdio's buffer refills are included, so the figure is what the
// judge pulled from the file, readahead of the stdio buffer included.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "BoxBuilder.h"
#include "IoCounters.h"
#include "PairedJudge.h"
#include "ProtectionBoxes.h"
#include "ProtectionReport.h"
#include "SampleEntries.h"
#include "TestFiles.h"
#include "Utf.h"
#include "tarvix.h"

using namespace bb;

namespace {

void PutU32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

Bytes Be64(uint64_t v) {
    Bytes out;
    PutU32(out, static_cast<uint32_t>(v >> 32));
    PutU32(out, static_cast<uint32_t>(v));
    return out;
}

// A full box whose payload after version and flags is `body`.
Bytes Full(const char* type, const Bytes& body, uint32_t flags = 0) { return FullBox(type, 0, flags, {body}); }

Bytes Table(uint32_t count, uint32_t wordsPerEntry, uint32_t (*word)(uint32_t i, uint32_t k)) {
    Bytes body;
    body.reserve(4 + static_cast<size_t>(count) * wordsPerEntry * 4);
    PutU32(body, count);
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < wordsPerEntry; ++k) PutU32(body, word(i, k));
    return body;
}

Bytes Tkhd(uint32_t id) {
    return FullBox("tkhd", 0, 7,
                   {U32(0), U32(0), U32(id), U32(0), U32(0), Zeros(8), Zeros(8), Zeros(36), U32(0), U32(0)});
}
Bytes Mdhd(uint32_t timescale, uint32_t duration) {
    return FullBox("mdhd", 0, 0, {U32(0), U32(0), U32(timescale), U32(duration), U16(0x55c4), U16(0)});
}
Bytes Hdlr(const char* handler) { return FullBox("hdlr", 0, 0, {U32(0), Str(handler), Zeros(12), U8(0)}); }
Bytes Mvhd() {
    return FullBox(
        "mvhd", 0, 0,
        {U32(0), U32(0), U32(1000), U32(0), U32(0x10000), U16(0x100), Zeros(10), Zeros(36), Zeros(24), U32(3)});
}

Bytes Trak(uint32_t id, const char* handler, const std::vector<Bytes>& stbl) {
    return Box("trak", {Tkhd(id), Box("mdia", {Mdhd(48000, 0), Hdlr(handler), Box("minf", {Box("stbl", stbl)})})});
}

// A movie of 1,000,000 video samples (sizes listed, a sync sample every 30) and 1,000,000
// sound samples (sizes listed, 20 per chunk), with ordinary headers: about 14 MB of tables.
Bytes LargeMovie() {
    const uint32_t n = 1000000;
    Bytes video = Trak(1, "vide",
                       {Full("stts", Table(1, 2, [](uint32_t, uint32_t k) { return k == 0 ? 1000000u : 1001u; })),
                        Full("stsc", Table(1, 3, [](uint32_t, uint32_t k) { return k == 1 ? 10u : 1u; })),
                        Full("stsz",
                             [] {
                                 Bytes b;
                                 PutU32(b, 0);
                                 Bytes t = Table(1000000, 1, [](uint32_t i, uint32_t) { return 1000 + i % 5000; });
                                 b.insert(b.end(), t.begin(), t.end());
                                 return b;
                             }()),
                        Full("stco", Table(n / 10, 1, [](uint32_t i, uint32_t) { return 4096 + i * 10000; })),
                        Full("stss", Table(n / 30, 1, [](uint32_t i, uint32_t) { return 1 + i * 30; }))});
    Bytes sound = Trak(2, "soun",
                       {Full("stts", Table(1, 2, [](uint32_t, uint32_t k) { return k == 0 ? 1000000u : 1024u; })),
                        Full("stsc", Table(1, 3, [](uint32_t, uint32_t k) { return k == 1 ? 20u : 1u; })),
                        Full("stsz",
                             [] {
                                 Bytes b;
                                 PutU32(b, 0);
                                 Bytes t = Table(1000000, 1, [](uint32_t i, uint32_t) { return 300 + i % 97; });
                                 b.insert(b.end(), t.begin(), t.end());
                                 return b;
                             }()),
                        Full("stco", Table(n / 20, 1, [](uint32_t i, uint32_t) { return 8192 + i * 6000; }))});
    return Cat({Box("ftyp", {Str("isom"), U32(0), Str("isom")}), Box("moov", {Mvhd(), video, sound}),
                Box("mdat", {Zeros(16)})});
}

// A fragmented movie: empty tables, track extends defaults, then 10,000 fragments each with a
// video run of 30 samples (sizes and flags) and a sound run of 47 samples (sizes): 770,000
// samples in all.
Bytes FragmentedMovie() {
    std::vector<Bytes> empty{Full("stts", Table(0, 2, nullptr)), Full("stsc", Table(0, 3, nullptr)),
                             Full("stsz", Cat({U32(0), U32(0)})), Full("stco", Table(0, 1, nullptr))};
    std::vector<Bytes> videoTables = empty;
    videoTables.push_back(Full("stss", Table(0, 1, nullptr)));
    Bytes movie = Box("moov", {Mvhd(), Trak(1, "vide", videoTables), Trak(2, "soun", empty),
                               Box("mvex", {FullBox("trex", 0, 0, {U32(1), U32(1), U32(1001), U32(0), U32(0x10000)}),
                                            FullBox("trex", 0, 0, {U32(2), U32(1), U32(1024), U32(0), U32(0)})})});
    Bytes out = Cat({Box("ftyp", {Str("iso6"), U32(0), Str("iso6")}), movie});
    for (uint32_t f = 0; f < 10000; ++f) {
        Bytes videoRun;
        PutU32(videoRun, 30);
        PutU32(videoRun, 0);  // data offset
        for (uint32_t j = 0; j < 30; ++j) {
            PutU32(videoRun, 2000 + (j * 37) % 900);
            PutU32(videoRun, j == 0 ? 0 : 0x10000);
        }
        Bytes soundRun;
        PutU32(soundRun, 47);
        PutU32(soundRun, 0);
        for (uint32_t j = 0; j < 47; ++j) PutU32(soundRun, 300 + j);
        Bytes moof =
            Box("moof", {FullBox("mfhd", 0, 0, {U32(f + 1)}),
                         Box("traf", {FullBox("tfhd", 0, 0x000001, {U32(1), Be64(uint64_t{f} * 100000)}),
                                      FullBox("trun", 0, 0x000601, {videoRun})}),
                         Box("traf", {FullBox("tfhd", 0, 0x000001, {U32(2), Be64(uint64_t{f} * 100000 + 70000)}),
                                      FullBox("trun", 0, 0x000201, {soundRun})})});
        out.insert(out.end(), moof.begin(), moof.end());
        Bytes mdat = Box("mdat", {Zeros(8)});
        out.insert(out.end(), mdat.begin(), mdat.end());
    }
    return out;
}

// The fragmented movie's shape with common encryption: a protected video entry, two key system
// boxes in the movie, and in each of 10,000 fragments a run of 30 samples with their 8-byte IVs.
Bytes ProtectedFragments() {
    const Bytes kid = Hex("0123456789abcdef0123456789abcdef");
    const Bytes entry = VisualEntry("encv", VisualFields{},
                                    {AvcC(), Sinf({Frma("avc1"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, kid)})})});
    std::vector<Bytes> tables{Stsd({entry}), Full("stts", Table(0, 2, nullptr)), Full("stsc", Table(0, 3, nullptr)),
                              Full("stsz", Cat({U32(0), U32(0)})), Full("stco", Table(0, 1, nullptr))};
    Bytes movie = Box("moov", {Mvhd(), Trak(1, "vide", tables),
                               Box("mvex", {FullBox("trex", 0, 0, {U32(1), U32(1), U32(1001), U32(0), U32(0x10000)})}),
                               Pssh(1, Hex("1077efec-c0b2-4d02-ace3-3c1e52e2fb4b"), {kid}, {}),
                               Pssh(0, Hex("edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"), {}, Fill(40, 1))});
    Bytes out = Cat({Box("ftyp", {Str("iso6"), U32(0), Str("iso6")}), movie});
    for (uint32_t f = 0; f < 10000; ++f) {
        Bytes run;
        PutU32(run, 30);
        PutU32(run, 0);
        for (uint32_t j = 0; j < 30; ++j) PutU32(run, 2000 + (j * 37) % 900);
        Bytes ivs;
        PutU32(ivs, 30);
        for (uint32_t j = 0; j < 30; ++j) {
            PutU32(ivs, f);
            PutU32(ivs, j);
        }
        Bytes moof = Box("moof", {FullBox("mfhd", 0, 0, {U32(f + 1)}),
                                  Box("traf", {FullBox("tfhd", 0, 0x000001, {U32(1), Be64(uint64_t{f} * 100000)}),
                                               FullBox("trun", 0, 0x000201, {run}), FullBox("senc", 0, 0, {ivs})})});
        out.insert(out.end(), moof.begin(), moof.end());
        Bytes mdat = Box("mdat", {Zeros(8)});
        out.insert(out.end(), mdat.begin(), mdat.end());
    }
    return out;
}

// A small movie followed by a media data box of 1 GB whose bytes are a hole of a sparse file.
std::string SparseGigabyteFile(const std::string& path) {
    Bytes head =
        Cat({Box("ftyp", {Str("isom"), U32(0), Str("isom")}),
             Box("moov",
                 {Mvhd(), Trak(1, "vide",
                               {Full("stts", Table(1, 2, [](uint32_t, uint32_t k) { return k == 0 ? 3000u : 1001u; })),
                                Full("stsz", Cat({U32(5000), U32(3000)}))})})});
    const uint64_t total = uint64_t{1} << 30;
    const uint64_t mdatSize = total - head.size();
    Bytes mdat = Cat({U32(1), Str("mdat"), Be64(mdatSize)});
    head.insert(head.end(), mdat.begin(), mdat.end());
    WriteBytes(path, head);
    if (truncate(path.c_str(), static_cast<off_t>(total)) != 0) return "";
    return path;
}

// Runs `once` per iteration and counts the bytes and read calls between its start and end.
template <typename Once>
void MeasureReads(benchmark::State& state, uint64_t fileBytes, Once once) {
    uint64_t bytes = 0, calls = 0, files = 0;
    for (auto _ : state) {
        Io before = ReadIo();
        once();
        const Io read = Between(before, ReadIo());
        bytes += read.bytes;
        calls += read.calls;
        ++files;
    }
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["bytes_read_per_file"] = static_cast<double>(bytes) / static_cast<double>(files);
    state.counters["read_calls_per_file"] = static_cast<double>(calls) / static_cast<double>(files);
}

void Judge(benchmark::State& state, const std::string& path, uint64_t fileBytes) {
    const std::u16string path16 = Utf8ToUtf16(path);
    MeasureReads(state, fileBytes, [&] { benchmark::DoNotOptimize(JudgeMP4HaveDRM(path16.c_str())); });
}

// The protection report of the same file, measured the same way.
void Report(benchmark::State& state, const std::string& path, uint64_t fileBytes) {
    MeasureReads(state, fileBytes, [&] {
        ProtectionReport report;
        int error = 0;
        benchmark::DoNotOptimize(ReadProtectionReportFile(path.c_str(), report, error));
        benchmark::DoNotOptimize(report.tracks.data());
    });
}

struct Fixture {
    std::string path;
    uint64_t size = 0;
};

Fixture Write(const Bytes& bytes, const char* name) {
    Fixture f{TempDir() + "/tarvix-bench-" + name + "-" + std::to_string(getpid()) + ".mp4", bytes.size()};
    WriteBytes(f.path, bytes);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture movie = Write(LargeMovie(), "movie");
    Fixture fragments = Write(FragmentedMovie(), "fragments");
    Fixture encrypted = Write(ProtectedFragments(), "encrypted");
    Fixture sparse{SparseGigabyteFile(TempDir() + "/tarvix-bench-sparse-" + std::to_string(getpid()) + ".mp4"),
                   uint64_t{1} << 30};
    struct File {
        const char* name;
        const Fixture* fixture;
        benchmark::TimeUnit unit;
    };
    const File files[] = {{"Movie2x1MSamples", &movie, benchmark::kMillisecond},
                          {"Fragments10000", &fragments, benchmark::kMillisecond},
                          {"EncryptedFragments10000", &encrypted, benchmark::kMillisecond},
                          {"Sparse1GB", &sparse, benchmark::kMicrosecond}};
    // The judge and the protection report of each file, measured alike.
    for (auto* measure : {&Judge, &Report}) {
        const std::string kind = measure == &Judge ? "Judge/" : "Report/";
        for (const File& f : files) {
            if (f.fixture->path.empty()) continue;
            benchmark::RegisterBenchmark((kind + f.name).c_str(), [measure, f](benchmark::State& s) {
                measure(s, f.fixture->path, f.fixture->size);
            })->Unit(f.unit);
        }
    }
    // The judge of each file beside its floor, in one loop.
    for (const File& f : files) {
        if (f.fixture->path.empty()) continue;
        benchmark::RegisterBenchmark((std::string("Paired/") + f.name).c_str(),
                                     [f](benchmark::State& s) { paired::JudgeBesideFloor(s, f.fixture->path); })
            ->UseManualTime()
            ->Unit(f.unit);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::getenv("TARVIX_BENCH_KEEP")) return 0;  // leave the fixtures for strace and the like
    std::remove(movie.path.c_str());
    std::remove(fragments.path.c_str());
    std::remove(encrypted.path.c_str());
    if (!sparse.path.empty()) std::remove(sparse.path.c_str());
    return 0;
}
