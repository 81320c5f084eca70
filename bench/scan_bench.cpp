// Scans a generated library with the tool's scan command, in-process, and reports files per
// second for one worker and for all hardware threads, and the bytes read per file.
//
// The library: 20,000 small movie files in 100 folders, and 100 large ones (1 GB each, sparse:
// a media data box whose bytes are a hole, then the movie box at the end). The first scan warms
// the cache, so the figures are those of a warm cache: the program's cost, not the disk's. The
// small files are scanned as one folder, as their hundred folders named one by one, and as those
// folders named ten times over (200,000 files). The scaling figures come from scans of one job and
// of all jobs in turn, paired.
// Bytes read come from the process's read counters in /proc/self/io (`rchar`), which count every
// thread's read system calls.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "BenchCorpus.h"
#include "BoxBuilder.h"
#include "Commands.h"
#include "NeededReads.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "ToolCommon.h"

using namespace bb;

namespace {

constexpr int kSmallFiles = 20000;
constexpr int kSmallFolders = 100;
constexpr int kLargeFiles = 100;
constexpr uint64_t kLargeBytes = uint64_t{1} << 30;

uint64_t ReadBytesSoFar() {
    FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return 0;
    char key[32];
    unsigned long long value, bytes = 0;
    while (std::fscanf(f, "%31s %llu", key, &value) == 2) {
        if (std::strcmp(key, "rchar:") == 0) bytes = value;
    }
    std::fclose(f);
    return bytes;
}

// The movie box of a whole sample file, found among its top-level boxes.
Bytes MovieBoxOf(const Bytes& file) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
        uint32_t size =
            (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
        if (size < 8 || at + size > file.size()) break;
        if (std::memcmp(&file[at + 4], "moov", 4) == 0) return Bytes(file.begin() + at, file.begin() + at + size);
        at += size;
    }
    return {};
}

bool WriteLarge(const std::string& path, const Bytes& moov) {
    Bytes ftyp = AudioFtyp();
    uint64_t mdatSize = kLargeBytes - ftyp.size() - moov.size();
    Bytes head = Cat({ftyp, U32(1), Str("mdat"), U64(mdatSize)});
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              pwrite(fd, moov.data(), moov.size(), static_cast<off_t>(kLargeBytes - moov.size())) ==
                  static_cast<ssize_t>(moov.size());
    close(fd);
    return ok;
}

struct Library {
    std::string root, small, large;
};

// A memory file system where there is one (TARVIX_BENCH_DIR names another folder): a warm cache
// that stays warm. On a disk's file system the machine may page the tree out between two scans,
// and a scan that waits for the disk measures the disk.
std::string BenchDir() {
    const char* dir = std::getenv("TARVIX_BENCH_DIR");
    if (dir && *dir) return dir;
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return TempDir();
}

Library Build() {
    Library lib;
    lib.root = BenchDir() + "/tarvix-scan-bench-" + std::to_string(getpid());
    lib.small = lib.root + "/small";
    lib.large = lib.root + "/large";
    std::filesystem::create_directories(lib.small);
    std::filesystem::create_directories(lib.large);
    const Bytes kinds[] = {ClearVideoFile(), ClearAudioFile(), ProtectedAudioFile(), QuickTimeTwosFile()};
    const char* ext[] = {".mp4", ".m4a", ".m4p", ".mov"};
    for (int d = 0; d < kSmallFolders; ++d) {
        std::string dir = lib.small + "/album" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < kSmallFiles / kSmallFolders; ++i) {
            int k = (d + i) % 4;
            WriteBytes(dir + "/track" + std::to_string(i) + ext[k], kinds[k]);
        }
    }
    Bytes moov = MovieBoxOf(ProtectedAudioFile());
    for (int i = 0; i < kLargeFiles; ++i) WriteLarge(lib.large + "/film" + std::to_string(i) + ".m4v", moov);
    return lib;
}

// Runs `tarvix scan --quiet --jobs N PATH...` with standard output sent to /dev/null.
int RunScanQuietly(const std::vector<std::string>& paths, unsigned jobs) {
    std::string j = std::to_string(jobs);
    std::vector<std::string> args = {"tarvix", "scan", "--quiet", "--jobs", j};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    int status = RunScan(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return status;
}

// User and system time of every thread of the process so far.
double CpuSeconds() {
    rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The peak memory of one scan, in KiB: run in a child process, whose peak is its own.
long PeakKiBOfScan(const std::vector<std::string>& dirs, unsigned jobs) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::string j = std::to_string(jobs);
        std::vector<std::string> args = {"tarvix", "scan", "--quiet", "--jobs", j};
        args.insert(args.end(), dirs.begin(), dirs.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        _exit(RunScan(static_cast<int>(args.size()), argv.data()));
    }
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

// One job and all jobs in turn, so that both see the machine as it is at that moment: the median
// of the pairs' ratios of files per second, with the medians of both rates.
struct Paired {
    double one = 0, all = 0, ratio = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double ScanSeconds(const std::vector<std::string>& paths, unsigned jobs) {
    auto start = std::chrono::steady_clock::now();
    RunScanQuietly(paths, jobs);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Paired PairedRates(const std::vector<std::string>& paths, int files, unsigned all, int pairs) {
    std::vector<double> one, many, ratio;
    for (int i = 0; i < pairs; ++i) {
        const double r1 = files / ScanSeconds(paths, 1);
        const double rn = files / ScanSeconds(paths, all);
        one.push_back(r1);
        many.push_back(rn);
        ratio.push_back(rn / (r1 * all));
    }
    return Paired{Median(one), Median(many), Median(ratio)};
}

constexpr int kRuns = 4;
double g_rate[kRuns][2];  // [run][one, all]
double g_cpu[kRuns][2];   // CPU seconds per file

void Scan(benchmark::State& state, const std::vector<std::string>& paths, int files, unsigned jobs, double* rate,
          double* cpu) {
    uint64_t bytes = 0, scans = 0;
    double seconds = 0, cpuSeconds = 0;
    for (auto _ : state) {
        uint64_t before = ReadBytesSoFar();
        double cpuBefore = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        if (RunScanQuietly(paths, jobs) != 0) state.SkipWithError("the scan failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += CpuSeconds() - cpuBefore;
        bytes += ReadBytesSoFar() - before;
        ++scans;
    }
    state.SetItemsProcessed(static_cast<int64_t>(scans) * files);
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(scans) * files, benchmark::Counter::kIsRate);
    state.counters["bytes_read_per_file"] = static_cast<double>(bytes) / (static_cast<double>(scans) * files);
    state.counters["jobs"] = jobs;
    // When this stays as it is for one job, the threads cost nothing extra: what the wall time
    // then lacks is cores the machine did not have free.
    state.counters["cpu_us_per_file"] = 1e6 * cpuSeconds / (static_cast<double>(scans) * files);
    *cpu = cpuSeconds / (static_cast<double>(scans) * files);
    if (seconds > 0) *rate = static_cast<double>(scans) * files / seconds;
}

// ---------------------------------------------------------------- cold cache
//
// 20,000 copies of the public sample files (the corpus, in turn) in 100 folders on a disk's file
// system, kept from run to run in the build folder. Before each scan the page cache of those files,
// and of those files only, is dropped (posix_fadvise DONTNEED). The floor reads exactly the bytes
// the judge needs from each file (its top-level headers and its movie and fragment boxes, found
// beforehand), cold as well, on as many threads as the scan has jobs; the two run in turn.

constexpr int kColdFiles = 20000;
constexpr int kColdFolders = 100;
constexpr int kColdPairs = 5;

std::string ColdDir() {
    const char* env = std::getenv("TARVIX_BENCH_COLD_DIR");
    if (env && *env) return env;
#ifdef TARVIX_BENCH_COLD_DIR
    return TARVIX_BENCH_COLD_DIR;
#else
    return "";
#endif
}

std::vector<Bytes> CorpusFiles() {
    std::vector<std::string> names;
    const std::string dir = BenchCorpusDir();
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) return {};
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' || name.size() < 4) continue;
        const std::string ext = name.substr(name.rfind('.') + 1);
        if (ext == "md" || ext == "tsv") continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<Bytes> files;
    for (const std::string& n : names) {
        FILE* f = std::fopen((dir + "/" + n).c_str(), "rb");
        if (!f) continue;
        Bytes b;
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + got);
        std::fclose(f);
        if (!b.empty()) files.push_back(std::move(b));
    }
    return files;
}

// The library's file names, made (once: a marker file says it is complete) when missing.
std::vector<std::string> ColdLibrary(const std::string& root) {
    std::vector<std::string> paths;
    for (int i = 0; i < kColdFiles; ++i) {
        paths.push_back(root + "/album" + std::to_string(i % kColdFolders) + "/track" + std::to_string(i) + ".mp4");
    }
    const std::string marker = root + "/complete";
    struct stat st;
    if (stat(marker.c_str(), &st) == 0) return paths;
    const std::vector<Bytes> corpus = CorpusFiles();
    if (corpus.empty()) return {};
    for (int d = 0; d < kColdFolders; ++d) std::filesystem::create_directories(root + "/album" + std::to_string(d));
    for (int i = 0; i < kColdFiles; ++i) WriteBytes(paths[static_cast<size_t>(i)], corpus[i % corpus.size()]);
    // Written back to the disk, so that their pages can be dropped.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    WriteBytes(marker, Bytes{'1'});
    return paths;
}

void DropCache(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

double FloorSeconds(const std::vector<std::string>& paths, const std::vector<Needed>& needed, unsigned threads) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<uint8_t> buffer;
        for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
            const size_t largest = LargestNeeded(needed[i]);
            if (buffer.size() < largest) buffer.resize(largest);
            ReadNeeded(paths[i], needed[i], buffer);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ColdScans(unsigned all) {
    const std::string root = ColdDir();
    const std::vector<std::string> paths = root.empty() ? std::vector<std::string>{} : ColdLibrary(root);
    if (paths.empty()) {
        std::printf("cold cache: skipped (no corpus, or no folder for the library)\n");
        return;
    }
    std::vector<Needed> needed;
    uint64_t neededBytes = 0;
    for (const std::string& p : paths) {
        needed.push_back(NeededReads(p));
        neededBytes += static_cast<uint64_t>(needed.back().bytes);
    }
    std::vector<std::string> folders;
    for (int d = 0; d < kColdFolders; ++d) folders.push_back(root + "/album" + std::to_string(d));
    for (unsigned jobs : {1u, all}) {
        std::vector<double> scan, floor, ratio;
        uint64_t scanBytes = 0;
        for (int i = 0; i < kColdPairs; ++i) {
            DropCache(paths);
            const uint64_t before = ReadBytesSoFar();
            const double s = ScanSeconds(folders, jobs);
            scanBytes = ReadBytesSoFar() - before;
            DropCache(paths);
            const double f = FloorSeconds(paths, needed, jobs);
            scan.push_back(s);
            floor.push_back(f);
            ratio.push_back(s / f);
        }
        std::printf(
            "cold cache, %d corpus-sized files, %u jobs, %d pairs: scan %.0f files/s (%.0f bytes read a file), floor "
            "%.0f files/s (%.0f bytes a file); the median pair's scan takes %.2f x the floor's time, the goal is "
            "1.20\n",
            kColdFiles, jobs, kColdPairs, kColdFiles / Median(scan), static_cast<double>(scanBytes) / kColdFiles,
            kColdFiles / Median(floor), static_cast<double>(neededBytes) / kColdFiles, Median(ratio));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    unsigned threads = std::thread::hardware_concurrency();
    if (const char* only = std::getenv("TARVIX_BENCH_COLD_ONLY"); only && *only == '1') {
        ColdScans(threads ? threads : 1);  // the cold-cache scans alone
        return 0;
    }
    Library lib = Build();
    unsigned all = std::thread::hardware_concurrency();
    if (all == 0) all = 1;
    // Memory must not grow with the tree. Measured first: a child inherits the resident memory of
    // this process, and the in-process scans below leave the allocator holding some. The trees: a
    // tenth of the small files, all of them, and all of them ten times over (the same folders
    // named ten times).
    std::vector<std::string> tenth, whole, tenTimes;
    for (int d = 0; d < kSmallFolders; ++d) {
        std::string dir = lib.small + "/album" + std::to_string(d);
        if (d < kSmallFolders / 10) tenth.push_back(dir);
        whole.push_back(dir);
    }
    for (int k = 0; k < 10; ++k) tenTimes.insert(tenTimes.end(), whole.begin(), whole.end());
    for (unsigned jobs : {1u, all}) {
        std::printf("peak memory with %u jobs: %ld KiB for %d files, %ld KiB for %d, %ld KiB for %d\n", jobs,
                    PeakKiBOfScan(tenth, jobs), kSmallFiles / 10, PeakKiBOfScan(whole, jobs), kSmallFiles,
                    PeakKiBOfScan(tenTimes, jobs), kSmallFiles * 10);
    }
    RunScanQuietly({lib.root}, all);  // warm the cache
    // The small files as one folder, as its hundred folders named one by one (as a shell pattern
    // names them), and those folders named ten times over: 200,000 files, a scan long enough that
    // starting and ending the threads weigh little, so its rate is the rate the scan keeps up.
    struct Run {
        const char* name;
        std::vector<std::string> paths;
        int files;
    } runs[kRuns] = {{"Scan/Small20000", {lib.small}, kSmallFiles},
                     {"Scan/Small20000NamedFolders", whole, kSmallFiles},
                     {"Scan/Small200000", tenTimes, kSmallFiles * 10},
                     {"Scan/Large100x1GB", {lib.large}, kLargeFiles}};
    for (int r = 0; r < kRuns; ++r) {
        for (int a = 0; a < 2; ++a) {
            unsigned jobs = a ? all : 1;
            std::string name = std::string(runs[r].name) + "/jobs:" + std::to_string(jobs);
            const Run& run = runs[r];
            double* rate = &g_rate[r][a];
            double* cpu = &g_cpu[r][a];
            benchmark::RegisterBenchmark(
                name.c_str(),
                [&run, jobs, rate, cpu](benchmark::State& s) { Scan(s, run.paths, run.files, jobs, rate, cpu); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(2.0);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const struct {
        const Run& run;
        int pairs;
    } paired[] = {{runs[0], 15}, {runs[2], 5}};
    for (const auto& p : paired) {
        const Paired rates = PairedRates(p.run.paths, p.run.files, all, p.pairs);
        std::printf(
            "%s, %d pairs of one job then %u: %.0f files/s with one, %.0f with %u; the median pair reaches "
            "%.2f x (%u x one job's rate), the goal is 0.70\n",
            p.run.name, p.pairs, all, rates.one, rates.all, all, rates.ratio, all);
    }
    for (int r = 0; r < kRuns; ++r) {
        if (g_rate[r][0] <= 0 || g_rate[r][1] <= 0) continue;
        double ideal = g_rate[r][0] * all;
        std::printf(
            "%s: %u jobs reach %.0f files/s = %.2f x (%u x the %.0f files/s of one job); "
            "CPU per file %.1f us with %u jobs, %.1f us with one\n",
            runs[r].name, all, g_rate[r][1], g_rate[r][1] / ideal, all, g_rate[r][0], 1e6 * g_cpu[r][1], all,
            1e6 * g_cpu[r][0]);
    }
    ColdScans(all);
    if (!std::getenv("TARVIX_BENCH_KEEP")) std::filesystem::remove_all(lib.root);
    return 0;
}
