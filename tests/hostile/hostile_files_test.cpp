// Hostile files made at test time and run through the tool in a child process, whose CPU time and
// peak resident memory the kernel reports when it ends (wait4): a FIFO with no writer, a small
// compressed movie that inflates to gigabytes, sparse files of gigabytes with huge track runs, and
// the generator's catalogue (HostileFiles.h: huge runs, many compressed movies, many tracks,
// millions of fragments, a decoder configuration over a hole), each judged, inspected and reported
// on. The limits are far below what these files cost before and far above what they cost now, so
// that a loaded machine still passes; under the sanitizers they are scaled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "FragmentBoxes.h"
#include "HostileFiles.h"
#include "MovieBoxes.h"
#include "SampleEntries.h"
#include "TableBoxes.h"
#include "TestFiles.h"

using namespace bb;

namespace {

struct ChildUsage {
    bool exited = false;  // false: killed, by the watchdog or a crash
    int status = -1;
    std::string out;        // the start of what it wrote
    uint64_t outBytes = 0;  // all it wrote
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs the tool with `args` and reports what the child cost; its standard output is read as it
// comes and kept up to `keep` bytes (the rest is counted only). A watchdog alarm in the child ends
// one that never returns (a judge that blocks); it is not a measure of speed.
ChildUsage RunInChild(const std::vector<std::string>& args, unsigned watchdogSeconds = 120, size_t keep = 1 << 16) {
    ChildUsage usage;
    if (std::string(TARVIX_TOOL_PATH).empty()) return usage;
    std::vector<char*> argv{const_cast<char*>(TARVIX_TOOL_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return usage;
    const pid_t pid = fork();
    if (pid < 0) return usage;
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, 2);
        alarm(watchdogSeconds);
        execv(TARVIX_TOOL_PATH, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = read(pipeFds[0], buf.data(), buf.size())) > 0) {
        usage.outBytes += static_cast<uint64_t>(n);
        if (usage.out.size() < keep)
            usage.out.append(buf.data(), std::min(static_cast<size_t>(n), keep - usage.out.size()));
    }
    close(pipeFds[0]);
    int raw = 0;
    rusage ru{};
    if (wait4(pid, &raw, 0, &ru) != pid) return usage;
    usage.exited = WIFEXITED(raw);
    usage.status = usage.exited ? WEXITSTATUS(raw) : -1;
    usage.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    usage.peakMiB = ru.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
    // Shown with the results, so that a run records what the files cost.
    testing::Test::RecordProperty("cpuSeconds", std::to_string(usage.cpuSeconds));
    testing::Test::RecordProperty("peakMiB", std::to_string(usage.peakMiB));
    std::string line;
    for (const std::string& a : args) line += " " + a;
    std::fprintf(stderr, "tarvix%s: %.2f s CPU, %.1f MiB peak\n", line.c_str(), usage.cpuSeconds, usage.peakMiB);
    return usage;
}

// Runs `tarvix judge PATH`.
ChildUsage JudgeInChild(const std::string& path, unsigned watchdogSeconds = 120) {
    return RunInChild({"judge", path}, watchdogSeconds);
}

// A file holding `head`, extended with a hole to `totalBytes`: gigabytes that cost no disk.
class SparseFile {
public:
    SparseFile(const Bytes& head, uint64_t totalBytes) {
        path = TempDir() + "/tarvix-hostile-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".mp4";
        WriteBytes(path, head);
        ok = truncate(path.c_str(), static_cast<off_t>(totalBytes)) == 0;
    }
    ~SparseFile() { std::remove(path.c_str()); }
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;

    std::string path;
    bool ok = false;

private:
    static inline int counter = 0;
};

constexpr double kPeakLimitMiB = 512;

// What judging costs before any file asks for anything: the peak of the judge on a small
// ordinary movie, measured from the same test process. The limits are on what a file adds to
// it: a child's peak also counts the memory of the process it was forked from, and a
// sanitizer's run-time alone takes tens of MiB.
double IdlePeakMiB() {
    TempFile small(Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(1000, 0), Track(1, "vide")})}));
    return JudgeInChild(small.Path()).peakMiB;
}

// Judges `path` in a child and checks the line it printed and what it cost: CPU time, and the
// peak memory it added to that of the judge on a small movie.
void ExpectJudgedWithin(const std::string& path, const std::string& verdict, double addedPeakMiB, double cpuSeconds) {
    const ChildUsage usage = JudgeInChild(path);
    ASSERT_TRUE(usage.exited) << "the judge did not return";
    EXPECT_EQ(usage.out, verdict + "\t" + path + "\n");
    EXPECT_LT(usage.peakMiB - IdlePeakMiB(), addedPeakMiB);
    EXPECT_LT(usage.cpuSeconds, cpuSeconds);
}

// A fragmented movie of one video track with empty tables, then the header of a fragment whose
// one run declares `count` samples with the per-sample fields of `flags`. The run's records,
// and the rest of the fragment, are the hole that follows. With `syncTable` the track lists its
// sync samples, and `defaultFlags` 0 makes every fragment sample one.
Bytes HugeRunHead(uint32_t flags, uint32_t count, uint32_t recordSize, bool syncTable = false,
                  uint32_t defaultFlags = 0x10000) {
    const uint64_t records = uint64_t{count} * recordSize;
    std::vector<Bytes> tables = {Stts({}), Stsc({}), Stsz(0, 0), Stco({})};
    if (syncTable) tables.push_back(Stss({1}));
    const Bytes movie = Movie({Mvhd(1000, 0), Track(1, "vide", tables), Mvex({Trex(1, 1, 512, 1, defaultFlags)})});
    const Bytes runHead = Cat({U32(static_cast<uint32_t>(16 + records)), Str("trun"), U8(0), U24(flags), U32(count)});
    const Bytes traf = Cat({U32(static_cast<uint32_t>(8 + Tfhd(0, 1).size() + runHead.size() + records)), Str("traf"),
                            Tfhd(0, 1), runHead});
    const uint64_t moofSize = 8 + Mfhd(1).size() + 8 + Tfhd(0, 1).size() + runHead.size() + records;
    return Cat({Ftyp("iso6", {"iso6"}), movie, U32(static_cast<uint32_t>(moofSize)), Str("moof"), Mfhd(1), traf});
}

// The files are judged by the tool; a build without it has nothing to run them with.
class HostileFiles : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(TARVIX_TOOL_PATH).empty()) GTEST_SKIP() << "built without the tool";
    }
};

TEST_F(HostileFiles, FifoWithoutWriterDoesNotHoldTheJudge) {
    const std::string fifo = TempDir() + "/tarvix-hostile-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ChildUsage usage = JudgeInChild(fifo, 30);
    std::remove(fifo.c_str());
    ASSERT_TRUE(usage.exited) << "the judge did not return";
    EXPECT_EQ(usage.status, 1);  // reported as a path that cannot be judged
    EXPECT_EQ(usage.out, "unreadable\t" + fifo + "\tnot a regular file\n");
    EXPECT_LT(usage.cpuSeconds, 5.0);
    EXPECT_LT(usage.peakMiB - IdlePeakMiB(), kPeakLimitMiB);
}

TEST_F(HostileFiles, CompressedMovieBombFailsWithinTheInflateCap) {
    // Two megabytes of zlib that inflate to 2 GiB; inflated whole, and copied, they once cost
    // 4 GB. The inflate stops at its cap and the movie does not parse.
    const uint64_t inflated = uint64_t{2} << 30;
    const Bytes file =
        Cat({Ftyp("qt  ", {"qt  "}),
             Movie({Box("cmov", {Box("dcom", {Str("zlib")}),
                                 Box("cmvd", {U32(static_cast<uint32_t>(inflated)), DeflatedZeros(inflated)})})})});
    TempFile temp(file);
    const ChildUsage usage = JudgeInChild(temp.Path());
    ASSERT_TRUE(usage.exited);
    EXPECT_EQ(usage.out, "unparsed\t" + temp.Path() + "\n");
    EXPECT_LT(usage.peakMiB - IdlePeakMiB(), kPeakLimitMiB);
    EXPECT_LT(usage.cpuSeconds, 20.0);
}

TEST_F(HostileFiles, HugeTrackRunOnASparseFileCostsNoMoreThanItsTables) {
    // 2^28 - 1 samples whose records (one duration each, all 0) fill a gigabyte of the hole of a
    // 5 GiB file. The merged tables stay a few entries (one duration, one constant size), so the
    // judge needs a few megabytes; holding the records whole once took gigabytes.
    const uint32_t count = 0x0fffffffu;
    SparseFile file(HugeRunHead(0x000100, count, 4), uint64_t{5} << 30);
    ASSERT_TRUE(file.ok);
    ExpectJudgedWithin(file.path, "clear", 128.0, 20.0);
}

TEST_F(HostileFiles, SyncSamplesOfAHugeRecordlessRunStopAtTheParseBudget) {
    // A run of 2^28 - 1 samples with no records at all, each a sync sample of a track that lists
    // them: every one adds an entry to the sync table, 1 GiB in all, for a file of a few bytes on
    // disk. The parse's budget for tables stops the appends long before.
    SparseFile file(HugeRunHead(0, 0x0fffffffu, 0, true, 0), uint64_t{5} << 30);
    ASSERT_TRUE(file.ok);
    ExpectJudgedWithin(file.path, "clear", kPeakLimitMiB, 20.0);
}

TEST_F(HostileFiles, TableDeclaredOverAHoleFailsWithoutTakingItsSize) {
    // Every box from the movie down to the time-to-sample table runs to the end of the file (size
    // 0), so the table's payload is the 1.5 GB hole after it. Kept whole it would take 1.5 GB; the
    // parse's budget refuses it and the table box fails, as when memory runs out.
    const Bytes head = Cat(
        {Ftyp("isom", {"isom"}),
         BoxWithSize(0, "moov",
                     {Mvhd(1000, 0),
                      BoxWithSize(0, "trak",
                                  {Tkhd(1), BoxWithSize(0, "mdia",
                                                        {Mdhd(1000, 0), Hdlr("soun"),
                                                         BoxWithSize(0, "minf",
                                                                     {BoxWithSize(0, "stbl",
                                                                                  {FullBox("stsd", 0, 0, {U32(0)}),
                                                                                   BoxWithSize(0, "stts")})})})})})});
    SparseFile file(head, 1'500'000'000);
    ASSERT_TRUE(file.ok);
    ExpectJudgedWithin(file.path, "unparsed", 64.0, 20.0);
}

TEST_F(HostileFiles, DecoderConfigurationsDeclaredOverAHoleStayWithinTheParseBudget) {
    // Two sound tracks whose decoder specific information each declares 2^28 - 1 bytes. Such
    // bytes are read past the esds box, as far as the file holds them, and here the file holds
    // them: a hole of 700 MB follows the movie. Stored whole they would take over 512 MiB; the
    // parse's budget refuses them, and nothing is stored.
    const Bytes decoderInfo = {0x05, 0xFF, 0xFF, 0xFF, 0x7F};
    const Bytes es = Cat({U8(0x03), U8(0x10), U16(1), U8(0), U8(0x04), U8(0x11), U8(0x40), U8(0x15), U24(0),
                          U32(128000), U32(128000), decoderInfo});
    const Bytes entry = AudioEntry("mp4a", AudioFields{}, {FullBox("esds", 0, 0, {es})});
    const Bytes head =
        Cat({Ftyp("isom", {"isom"}),
             Movie({Mvhd(1000, 0), Track(1, "soun", {Stsd({entry})}), Track(2, "soun", {Stsd({entry})})})});
    SparseFile file(head, 700'000'000);
    ASSERT_TRUE(file.ok);
    ExpectJudgedWithin(file.path, "clear", 128.0, 20.0);
}

// The generator's files, each judged, inspected and reported on in a child: every command answers
// within 10 s of CPU and 512 MiB more than it needs for a small movie. Under the sanitizers, whose
// run-times multiply both, the limits are scaled and the files that cost seconds even when all is
// well are left out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr double kCpuLimitSeconds = kSanitized ? 50 : 10;
constexpr double kAddedPeakLimitMiB = kSanitized ? 2 * 512 : 512;

class GeneratedHostileFiles : public testing::TestWithParam<hostile::HostileFile> {
protected:
    void SetUp() override {
        if (std::string(TARVIX_TOOL_PATH).empty()) GTEST_SKIP() << "built without the tool";
        if (kSanitized && GetParam().heavy)
            GTEST_SKIP() << GetParam().name << " costs seconds even when all is well: left out under the sanitizers";
    }
};

TEST_P(GeneratedHostileFiles, EveryCommandAnswersWithinTheLimits) {
    const hostile::HostileFile& f = GetParam();
    const std::string path = TempDir() + "/tarvix-hostile-" + std::to_string(getpid()) + "-" + f.name + ".mp4";
    ASSERT_TRUE(hostile::Write(f, path)) << path;
    const double idle = IdlePeakMiB();
    const std::vector<std::vector<std::string>> commands = {
        {"judge", path}, {"inspect", "--json", path}, {"protection", "--json", path}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const ChildUsage usage = RunInChild(command);
        ASSERT_TRUE(usage.exited) << "the command did not return";
        if (command[0] == "judge") {
            // The status and the path; a protected file's schemes follow.
            EXPECT_EQ(usage.out.substr(0, usage.out.find_first_of(f.verdict == "protected" ? "\t\n" : "\n",
                                                                  f.verdict.size() + 1 + path.size())),
                      f.verdict + "\t" + path);
        } else {
            EXPECT_EQ(usage.out.substr(0, 1), "{");  // a JSON line about the file, whatever it holds
        }
        if (command[0] == "inspect" && !f.inspectUnbounded.empty()) {
            std::fprintf(stderr, "NOTE: %s: inspect --json is not held to the limits yet: %s\n", f.name.c_str(),
                         f.inspectUnbounded.c_str());
            continue;
        }
        EXPECT_LT(usage.cpuSeconds, kCpuLimitSeconds);
        EXPECT_LT(usage.peakMiB - idle, kAddedPeakLimitMiB);
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, GeneratedHostileFiles, testing::ValuesIn(hostile::Catalogue()),
                         [](const testing::TestParamInfo<hostile::HostileFile>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
