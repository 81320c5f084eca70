// The scan of many links to the costliest files, on as many workers: its memory must stay that of
// a few files, not of one file per worker, and every file must come out as `tarvix judge` gives it
// alone, whatever the other workers were doing. The scan runs in a child, whose peak resident memory
// the kernel reports when it ends (wait4).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "MovieBoxes.h"
#include "SampleEntries.h"
#include "TableBoxes.h"
#include "TestFiles.h"

using namespace bb;

namespace {

struct Run {
    bool exited = false;
    int status = -1;
    std::string out;
    double peakMiB = 0;
};

// Runs the tool with `args` in a child (standard error dropped) and reports its peak memory.
Run ToolInChild(const std::vector<std::string>& args) {
    Run run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, 2);
        alarm(300);  // a watchdog for a scan that never ends, not a measure of speed
        std::vector<char*> argv = {const_cast<char*>(TARVIX_TOOL_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARVIX_TOOL_PATH, argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int raw = 0;
    rusage ru{};
    if (wait4(pid, &raw, 0, &ru) != pid) return run;
    run.exited = WIFEXITED(raw);
    run.status = run.exited ? WEXITSTATUS(raw) : -1;
    run.peakMiB = ru.ru_maxrss / 1024.0;  // KiB on Linux
    return run;
}

// The length field of an MPEG-4 descriptor: four bytes of seven bits, the high bit saying more follow.
Bytes DescriptorLength(uint32_t n) {
    return {static_cast<uint8_t>(0x80 | (n >> 21 & 0x7F)), static_cast<uint8_t>(0x80 | (n >> 14 & 0x7F)),
            static_cast<uint8_t>(0x80 | (n >> 7 & 0x7F)), static_cast<uint8_t>(n & 0x7F)};
}

// A sound track whose decoder specific information declares `declared` bytes, which a hole after the
// movie holds: a parse stores them all when its budget allows (200 MB does), a few KB on disk.
Bytes DeclaredDecoderConfigurationHead(uint32_t declared) {
    const Bytes decoderInfo = Cat({U8(0x05), DescriptorLength(declared)});
    const Bytes es = Cat({U8(0x03), U8(0x10), U16(1), U8(0), U8(0x04), U8(0x11), U8(0x40), U8(0x15), U24(0),
                          U32(128000), U32(128000), decoderInfo});
    const Bytes entry = AudioEntry("mp4a", AudioFields{}, {FullBox("esds", 0, 0, {es})});
    return Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(1000, 0), Track(1, "soun", {Stsd({entry})})})});
}

// A video track whose sample size table lists `count` sizes, all in the hole that ends the file: every
// box from the movie down runs to the end of the file (size 0). Its parse takes 4 bytes per sample of
// its budget, and the table box fails when the budget cannot give them.
Bytes SampleSizesOverAHoleHead(uint32_t count) {
    return Cat(
        {Ftyp("isom", {"isom"}),
         BoxWithSize(
             0, "moov",
             {Mvhd(1000, 0),
              BoxWithSize(0, "trak",
                          {Tkhd(1), BoxWithSize(0, "mdia",
                                                {Mdhd(1000, 0), Hdlr("vide"),
                                                 BoxWithSize(0, "minf",
                                                             {BoxWithSize(0, "stbl",
                                                                          {Stsd({VisualEntry("avc1", VisualFields{})}),
                                                                           Stts({}), Stsc({}), Stco({}),
                                                                           Cat({U32(0), Str("stsz"), U8(0), U24(0),
                                                                                U32(0), U32(count)})})})})})})});
}

// A folder of `links` hard links to one sparse file of `length` bytes starting with `head`.
class LinkedFiles {
public:
    LinkedFiles(const Bytes& head, uint64_t length, int links) {
        std::string templ = TempDir() + "/tarvix-hostile-scan-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return;
        dir = buf.data();
        original = dir + "/original.mp4";
        WriteBytes(original, head);
        ok = truncate(original.c_str(), static_cast<off_t>(length)) == 0;
        for (int i = 0; ok && i < links; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/link%02d.mp4", i);
            ok = link(original.c_str(), (dir + name).c_str()) == 0;
        }
    }
    ~LinkedFiles() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    LinkedFiles(const LinkedFiles&) = delete;
    LinkedFiles& operator=(const LinkedFiles&) = delete;

    std::string dir, original;
    bool ok = false;
};

class HostileScan : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(TARVIX_TOOL_PATH).empty()) GTEST_SKIP() << "built without the tool";
    }
};

constexpr double kScanLimitMiB = 512;

// Each file of the folder comes out as `tarvix judge` says of the original, and the scan of all of
// them on 16 workers stays within the limit.
void ExpectScanOfLinksWithinLimit(const LinkedFiles& files) {
    ASSERT_TRUE(files.ok);
    const Run judge = ToolInChild({"judge", files.original});
    ASSERT_TRUE(judge.exited);
    const std::string status = judge.out.substr(0, judge.out.find('\t'));
    ASSERT_FALSE(status.empty());
    const Run scan = ToolInChild({"scan", "--quiet", "--jobs", "16", files.dir});
    ASSERT_TRUE(scan.exited) << "the scan did not end";
    std::fprintf(stderr, "judge %.1f MiB, scan of 17 links on 16 workers %.1f MiB\n", judge.peakMiB, scan.peakMiB);
    size_t lines = 0;
    for (size_t at = 0; at < scan.out.size(); ++lines) {
        const size_t end = scan.out.find('\n', at);
        const std::string line = scan.out.substr(at, end - at);
        EXPECT_EQ(line.substr(0, line.find('\t')), status) << line;
        at = end == std::string::npos ? scan.out.size() : end + 1;
    }
    EXPECT_EQ(lines, 17u);
    EXPECT_LT(scan.peakMiB, kScanLimitMiB);
}

TEST_F(HostileScan, LinksToADecoderConfigurationOf200MBStayWithinTheScansBound) {
    // 200 MB fit in one parse's budget: judged alone the file holds them, and it did once per worker.
    const Bytes head = DeclaredDecoderConfigurationHead(200'000'000);
    LinkedFiles files(head, head.size() + 200'100'000, 16);
    ExpectScanOfLinksWithinLimit(files);
}

TEST_F(HostileScan, LinksToATableTheSharedBoundCannotHoldTwiceComeOutAsJudged) {
    // 40 million sample sizes: 160 MB of the parse's budget each, so no two parses hold them at once.
    // Refused by what the others hold, a parse would fail its table and the file come out unparsed;
    // parsed again alone, it is clear, as judged.
    const uint32_t count = 40'000'000;
    const Bytes head = SampleSizesOverAHoleHead(count);
    LinkedFiles files(head, head.size() + uint64_t{4} * count, 16);
    ExpectScanOfLinksWithinLimit(files);
}

TEST_F(HostileScan, LinksToTablesEachWorkerWouldKeepStayWithinTheScansBound) {
    // 15 million sample sizes: 60 MB, small enough that each worker's thread would keep the freed
    // table for its next file, on top of what the others hold.
    const uint32_t count = 15'000'000;
    const Bytes head = SampleSizesOverAHoleHead(count);
    LinkedFiles files(head, head.size() + uint64_t{4} * count, 16);
    ExpectScanOfLinksWithinLimit(files);
}

}  // namespace
