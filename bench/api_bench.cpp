// The C API's judging call over the public sample files, each kind of source beside the export on
// the same files: Api/path, Api/path16, Api/file, Api/memory and Api/reader against Api/export
// (JudgeMP4HaveDRM). Each iteration judges one corpus file, the files in turn, so the figures are
// times per file and files per second (items_per_second). The Python module's benchmark compares
// its own calls with Api/path. Run them interleaved for ratios:
//   build/bin/tarvix_bench --benchmark_filter=Api/ --benchmark_enable_random_interleaving=true
//       --benchmark_repetitions=10
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "BenchCorpus.h"
#include "Utf.h"
#include "tarvix.h"

namespace {

struct CorpusFile {
    std::string path;
    std::u16string path16;
    std::vector<char> bytes;
    int fd = -1;
};

// Loaded once; descriptors stay open for the process.
const std::vector<CorpusFile>& Corpus() {
    static const std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> out;
        const std::string dir = BenchCorpusDir();
        DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
        if (!d) return out;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name[0] == '.' || name.size() < 4) continue;
            const std::string ext = name.substr(name.rfind('.') + 1);
            if (ext == "md" || ext == "tsv") continue;
            CorpusFile f;
            f.path = dir + "/" + name;
            f.path16 = Utf8ToUtf16(f.path);
            std::ifstream in(f.path, std::ios::binary);
            f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            f.fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
            out.push_back(std::move(f));
        }
        closedir(d);
        std::sort(out.begin(), out.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
        return out;
    }();
    return files;
}

int64_t ReadVector(void* user, void* buffer, size_t count, uint64_t offset) {
    const std::vector<char>& bytes = *static_cast<const std::vector<char>*>(user);
    if (offset >= bytes.size()) return 0;
    const size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
}

int64_t SizeOfVector(void* user) { return static_cast<int64_t>(static_cast<const std::vector<char>*>(user)->size()); }

// The corpus files' diagnostics are dropped, as a host that collects them would not print them.
void Drop(void*, const char*, const char*) {}

enum class Kind { kExport, kPath, kPath16, kFile, kMemory, kReader };

void BM_Api(benchmark::State& state, Kind kind) {
    const std::vector<CorpusFile>& corpus = Corpus();
    if (corpus.empty()) {
        state.SkipWithError("no corpus: set TARVIX_CORPUS_DIR");
        return;
    }
    const tarvix_options options{Drop, nullptr};
    tarvix_result result;
    tarvix_reader reader{ReadVector, SizeOfVector, nullptr};
    size_t i = 0;
    int64_t protectedFiles = 0;
    for (auto _ : state) {
        const CorpusFile& f = corpus[i];
        i = i + 1 == corpus.size() ? 0 : i + 1;
        tarvix_source source;
        switch (kind) {
            case Kind::kExport:
                benchmark::DoNotOptimize(JudgeMP4HaveDRM(reinterpret_cast<const TarvixPathChar*>(f.path16.c_str())));
                continue;
            case Kind::kPath: tarvix_source_path(&source, f.path.c_str()); break;
            case Kind::kPath16:
                tarvix_source_path16(&source, reinterpret_cast<const TarvixPathChar*>(f.path16.c_str()));
                break;
            case Kind::kFile: tarvix_source_file(&source, f.fd); break;
            case Kind::kMemory: tarvix_source_memory(&source, f.bytes.data(), f.bytes.size()); break;
            case Kind::kReader:
                reader.user = const_cast<std::vector<char>*>(&f.bytes);
                tarvix_source_reader(&source, &reader);
                break;
        }
        if (tarvix_judge(&source, &options, &result) != TARVIX_OK) {
            state.SkipWithError("tarvix_judge failed");
            return;
        }
        protectedFiles += result.status == TARVIX_STATUS_PROTECTED;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["corpus_files"] = static_cast<double>(corpus.size());
    if (kind != Kind::kExport)
        state.counters["protected_share"] =
            static_cast<double>(protectedFiles) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

BENCHMARK_CAPTURE(BM_Api, export, Kind::kExport)->Name("Api/export")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Api, path, Kind::kPath)->Name("Api/path")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Api, path16, Kind::kPath16)->Name("Api/path16")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Api, file, Kind::kFile)->Name("Api/file")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Api, memory, Kind::kMemory)->Name("Api/memory")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Api, reader, Kind::kReader)->Name("Api/reader")->Unit(benchmark::kMicrosecond);

}  // namespace
