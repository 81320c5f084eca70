// The file reader's own buffer: every read it serves must give what a memory reader over the
// same bytes gives, wherever the buffer happens to stand, and fetch no more than the walk needs.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "ByteOrder.h"
#include "ByteSource.h"
#include "FileIO.h"
#include "Mp4StreamReader.h"
#include "TestFiles.h"
#include "mmBufReader.h"

using namespace bb;

namespace {

constexpr int64_t kSmall = Mp4StreamReader::kSmallRead;

// Bytes that differ from their neighbours, so that a read from a wrong offset shows.
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + 1) & 0xff);
    return b;
}

// Every fetch of the file reader, counted.
struct Fetches {
    int calls = 0;
    int64_t bytes = 0;
};
Fetches g_fetches;

int64_t CountingReadAt(NativeFile file, void* buffer, int64_t count, int64_t offset) {
    g_fetches.calls += 1;
    int64_t got = ReadNativeFileAt(file, buffer, count, offset);
    if (got > 0) g_fetches.bytes += got;
    return got;
}

enum class Op { kSeek, kSkip, kU8, kU16BE, kU16LE, kU24BE, kU32BE, kU32LE, kU64BE, kU64LE, kBytes, kWillRead };

struct Step {
    Op op;
    int64_t arg = 0;
};

struct ReaderCase {
    const char* name;
    std::vector<Step> steps;
};

const int64_t kFileSize = 3 * kSmall + 123;

const ReaderCase kReaderCases[] = {
    {"words inside the first fetch", {{Op::kU32BE}, {Op::kU32LE}, {Op::kU64BE}, {Op::kU16BE}, {Op::kU8}}},
    {"words across a fetch boundary",
     {{Op::kSeek, kSmall - 2},
      {Op::kU32BE},
      {Op::kSeek, kSmall - 1},
      {Op::kU16BE},
      {Op::kSeek, 2 * kSmall - 3},
      {Op::kU64BE},
      {Op::kSeek, kSmall - 1},
      {Op::kU24BE},
      {Op::kU16LE}}},
    {"every width at every offset near a boundary",
     {{Op::kSeek, kSmall - 9}, {Op::kU64LE}, {Op::kU32LE}, {Op::kU24BE}, {Op::kU16BE}, {Op::kU8}, {Op::kU64BE}}},
    {"skip backwards into and before the buffer",
     {{Op::kSeek, 100},
      {Op::kU32BE},
      {Op::kSkip, -8},
      {Op::kU32BE},
      {Op::kSeek, 3 * kSmall},
      {Op::kU32BE},
      {Op::kSkip, -3 * kSmall},
      {Op::kU64BE},
      {Op::kSkip, -1000000},
      {Op::kU32BE}}},
    {"block reads across the buffer and larger than it",
     {{Op::kSeek, 10}, {Op::kBytes, 20}, {Op::kBytes, kSmall}, {Op::kBytes, 2 * kSmall + 50}, {Op::kU32BE}}},
    {"block read straight after a buffered word", {{Op::kU32BE}, {Op::kBytes, kFileSize - 4}, {Op::kU8}}},
    {"at and after the end",
     {{Op::kSeek, kFileSize - 2},
      {Op::kU32BE},
      {Op::kU8},
      {Op::kU64BE},
      {Op::kSeek, kFileSize},
      {Op::kU16BE},
      {Op::kSeek, kFileSize - 5},
      {Op::kBytes, 40},
      {Op::kSkip, -40},
      {Op::kU64LE}}},
    {"seek beyond the end and back",
     {{Op::kSeek, kFileSize + 100000}, {Op::kU32BE}, {Op::kBytes, 9}, {Op::kSeek, 7}, {Op::kU32BE}}},
    {"announced region read in pieces",
     {{Op::kSeek, 40},
      {Op::kWillRead, 2 * kSmall},
      {Op::kBytes, 30},
      {Op::kU32BE},
      {Op::kBytes, kSmall + 7},
      {Op::kU64BE},
      {Op::kBytes, kSmall},
      {Op::kU32LE}}},
    {"announced region across the end of the buffer, read twice",
     {{Op::kSeek, 100},
      {Op::kU32BE},
      {Op::kSeek, kSmall - 96},
      {Op::kWillRead, 2000},
      {Op::kBytes, 2000},
      {Op::kSkip, -2000},
      {Op::kU64BE},
      {Op::kBytes, 100},
      {Op::kSeek, kSmall},
      {Op::kU32LE}}},
    {"announced region longer than the file",
     {{Op::kWillRead, 10 * kFileSize}, {Op::kBytes, kFileSize + 9}, {Op::kU8}}},
    {"negative moves that would leave the file are refused",
     {{Op::kSeek, 5}, {Op::kSkip, -6}, {Op::kU8}, {Op::kSeek, -1}, {Op::kU8}}},
};

uint64_t Apply(mmStreamReader& r, const Step& s, Bytes& block, int32_t& got) {
    switch (s.op) {
        case Op::kSeek: return static_cast<uint64_t>(r.Seek(s.arg));
        case Op::kSkip: return static_cast<uint64_t>(r.Skip(s.arg));
        case Op::kU8: return r.ReadU8();
        case Op::kU16BE: return r.ReadU16BE();
        case Op::kU16LE: return r.ReadU16LE();
        case Op::kU24BE: return r.ReadU24BE();
        case Op::kU32BE: return r.ReadU32BE();
        case Op::kU32LE: return r.ReadU32LE();
        case Op::kU64BE: return r.ReadU64BE();
        case Op::kU64LE: return r.ReadU64LE();
        case Op::kBytes:
            block.assign(static_cast<size_t>(s.arg), 0xEE);
            got = r.ReadBytes(block.data(), static_cast<int32_t>(s.arg));
            return 0;
        case Op::kWillRead:
            if (auto* file = dynamic_cast<Mp4StreamReader*>(&r)) file->WillRead(s.arg);
            return 0;
    }
    return 0;
}

// The same reads through a file, and through a block of memory attached as the reader's source.
enum class Origin { kFile, kMemory };

class SourceReaderBuffer : public testing::TestWithParam<Origin> {};

TEST_P(SourceReaderBuffer, ReadsAgreeWithAMemoryReaderOverTheSameBytes) {
    const Bytes bytes = Pattern(static_cast<size_t>(kFileSize));
    TempFile tmp(bytes);
    MemorySource block(bytes.data(), bytes.size());
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(c.name);
        Mp4StreamReader disk;
        if (GetParam() == Origin::kFile) {
            ASSERT_TRUE(disk.Open(tmp.Path16().c_str()));
        } else {
            ASSERT_TRUE(disk.Attach(&block));
        }
        mmBufReader memory(bytes.data(), static_cast<int32_t>(bytes.size()));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& s = c.steps[i];
            const int64_t before = disk.Tell();
            Bytes diskBlock, memoryBlock;
            int32_t diskGot = 0, memoryGot = 0;
            const uint64_t diskValue = Apply(disk, s, diskBlock, diskGot);
            const uint64_t memoryValue = Apply(memory, s, memoryBlock, memoryGot);
            if (s.op == Op::kSeek || s.op == Op::kSkip) {
                // A move the file cannot take fails and leaves the position; the memory reader
                // wraps instead, so only the file reader's result is checked here.
                const int64_t target = s.op == Op::kSeek ? s.arg : before + s.arg;
                EXPECT_EQ(static_cast<int64_t>(diskValue), target < 0 ? -1 : 0);
                EXPECT_EQ(disk.Tell(), target < 0 ? before : target);
                if (target < 0) memory.Seek(before);
                continue;
            }
            EXPECT_EQ(diskValue, memoryValue);
            if (s.op == Op::kBytes) {
                // The file reader tells how many bytes the file held; the rest is left as it was.
                const int64_t held = std::max<int64_t>(0, std::min<int64_t>(s.arg, kFileSize - before));
                EXPECT_EQ(diskGot, held);
                EXPECT_EQ(0, std::memcmp(diskBlock.data(), memoryBlock.data(), static_cast<size_t>(held)));
                for (int64_t k = held; k < s.arg; ++k) ASSERT_EQ(diskBlock[static_cast<size_t>(k)], 0xEE);
            }
            EXPECT_EQ(disk.Tell(), memory.Tell());
            // The file reader's end is one position, not everything after it.
            EXPECT_EQ(disk.IsEOF(), memory.Tell() == kFileSize ? 1 : 0);
        }
        EXPECT_EQ(disk.GetSize(), kFileSize);
        EXPECT_FALSE(disk.ReadFailed());
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, SourceReaderBuffer, testing::Values(Origin::kFile, Origin::kMemory),
                         [](const testing::TestParamInfo<Origin>& info) {
                             return info.param == Origin::kFile ? "File" : "Memory";
                         });

// A source that answers as it is told to, and counts how often its size is asked.
struct ScriptedSource final : ByteSource {
    Bytes bytes;
    int64_t failFrom = -1;  // reads at or after this offset fail
    int64_t extra = 0;      // a read claims this many bytes more than it was asked for
    int64_t size = 0;
    int sizeCalls = 0;
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override {
        if (failFrom >= 0 && offset + count > failFrom) return -1;
        MemorySource inner(bytes.data(), bytes.size());
        const int64_t got = inner.ReadAt(buffer, count, offset);
        return got + extra;
    }
    int64_t Size() override {
        sizeCalls += 1;
        return size;
    }
};

TEST(SourceReader, SizeIsAskedOnceAndAFailedSizeHoldsNothing) {
    ScriptedSource source;
    source.bytes = Pattern(100);
    source.size = 100;
    Mp4StreamReader r;
    ASSERT_TRUE(r.Attach(&source));
    EXPECT_EQ(r.GetSize(), 100);
    r.Seek(96);
    EXPECT_EQ(r.ReadU32BE(), LoadU32BE(source.bytes.data() + 96));
    EXPECT_EQ(r.GetSize(), 100);
    EXPECT_EQ(source.sizeCalls, 1);

    source.size = -1;
    errno = 0;
    EXPECT_FALSE(r.Attach(&source));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSize(), 0);
    EXPECT_FALSE(r.Attach(nullptr));
    EXPECT_EQ(errno, EINVAL);
}

TEST(SourceReader, AFailedOrOverlongFetchReadsAsZerosAndIsNoted) {
    struct Case {
        const char* name;
        int64_t failFrom;
        int64_t extra;
    };
    const Case cases[] = {{"the source fails", 50, 0}, {"the source claims more than it was asked", -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source;
        source.bytes = Pattern(200);
        source.size = 200;
        source.failFrom = c.failFrom;
        source.extra = c.extra;
        Mp4StreamReader r;
        ASSERT_TRUE(r.Attach(&source));
        r.Seek(100);
        EXPECT_EQ(r.ReadU32BE(), 0u);
        uint8_t block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(r.ReadBytes(block, 8), 0);
        EXPECT_TRUE(r.ReadFailed());
        // Attaching again starts clean.
        source.failFrom = -1;
        source.extra = 0;
        ASSERT_TRUE(r.Attach(&source));
        EXPECT_FALSE(r.ReadFailed());
        EXPECT_EQ(r.ReadU8(), source.bytes[0]);
    }
}

// What each access pattern of the walk may cost in fetches from the file.
struct FetchCase {
    const char* name;
    std::vector<Step> steps;
    int calls;
    int64_t maxBytes;
};

const int64_t kBig = 40 * kSmall;

const FetchCase kFetchCases[] = {
    {"a box header costs one small fetch", {{Op::kU32BE}, {Op::kU32LE}}, 1, kSmall},
    {"headers around skipped media data",
     {{Op::kU32BE},
      {Op::kU32LE},
      {Op::kSkip, 3 * kSmall},
      {Op::kU32BE},
      {Op::kU32LE},
      {Op::kSkip, 10 * kSmall},
      {Op::kU32BE},
      {Op::kU32LE}},
     3,
     3 * kSmall},
    {"moves only, no reads", {{Op::kSeek, 5 * kSmall}, {Op::kSkip, -kSmall}, {Op::kSkip, 30 * kSmall}}, 0, 0},
    {"a word read twice after a skip back", {{Op::kU64BE}, {Op::kSkip, -8}, {Op::kU64BE}, {Op::kU32BE}}, 1, kSmall},
    // A movie box after the media data: its header's fetch takes the rest of the file with it.
    {"the end of the file comes whole with the header before it",
     {{Op::kSeek, kBig - 30000}, {Op::kU32BE}, {Op::kU32LE}, {Op::kWillRead, 29992}, {Op::kBytes, 20000}, {Op::kU64BE}},
     1,
     30000},
    {"further from the end, a header still costs one small fetch",
     {{Op::kSeek, kBig - Mp4StreamReader::kTailRead - 1}, {Op::kU32BE}, {Op::kU32LE}},
     1,
     kSmall},
    {"an announced box is fetched whole",
     {{Op::kSeek, 100},
      {Op::kU32BE},
      {Op::kU32LE},
      {Op::kWillRead, 10 * kSmall},
      {Op::kU32BE},
      {Op::kSkip, 400},
      {Op::kBytes, 3 * kSmall},
      {Op::kU64BE},
      {Op::kBytes, 5 * kSmall},
      {Op::kU32BE}},
     2,
     11 * kSmall + 200},
    {"a box announced across the buffer's end is completed once and read again for free",
     {{Op::kSeek, 100},
      {Op::kU32BE},
      {Op::kSeek, kSmall - 96},
      {Op::kWillRead, 2000},
      {Op::kBytes, 2000},
      {Op::kSkip, -2000},
      {Op::kBytes, 1500},
      {Op::kSeek, kSmall + 4},
      {Op::kU64BE}},
     2,
     kSmall + 2000 - 196 + Mp4StreamReader::kNextHeader},
    // A fragment is followed by the header of its media data, which the walk reads next.
    {"the header after an announced box comes in the same fetch",
     {{Op::kSeek, 5 * kSmall},
      {Op::kU32BE},
      {Op::kU32LE},
      {Op::kWillRead, 6000},
      {Op::kBytes, 6000},
      {Op::kU32BE},
      {Op::kU32LE},
      {Op::kSkip, 5 * kSmall},
      {Op::kU32BE}},
     3,
     8 + 6000 + Mp4StreamReader::kNextHeader + kSmall},
    // The protection report reads the file again from its start after the walk.
    {"a second pass finds the pieces the walk fetched last",
     {{Op::kU32BE},
      {Op::kU32LE},
      {Op::kSeek, kBig - 30000},
      {Op::kU32BE},
      {Op::kSeek, 0},
      {Op::kU64BE},
      {Op::kSeek, kBig - 20000},
      {Op::kBytes, 100},
      {Op::kSeek, 8},
      {Op::kU32BE}},
     2,
     kSmall + 30000},
    // The last four pieces fetched (the current one among them) are kept: a second pass finds
    // each of them, and only the piece used longest ago is fetched again.
    {"a second pass finds the last four pieces fetched",
     {{Op::kU32BE},
      {Op::kSeek, 5 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 10 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 15 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 20 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 5 * kSmall + 8},
      {Op::kU64BE},
      {Op::kSeek, 10 * kSmall + 8},
      {Op::kU64BE},
      {Op::kSeek, 15 * kSmall + 8},
      {Op::kU64BE},
      {Op::kSeek, 20 * kSmall + 8},
      {Op::kU64BE},
      {Op::kSeek, 8},
      {Op::kU64BE}},
     6,
     6 * kSmall},
    {"the bytes before an announced box stay with it",
     {{Op::kU32BE},
      {Op::kSeek, 200},
      {Op::kWillRead, 6000},
      {Op::kBytes, 6000},
      {Op::kSeek, 0},
      {Op::kU64BE},
      {Op::kSeek, 150},
      {Op::kBytes, 3000}},
     2,
     200 + 6000 + Mp4StreamReader::kNextHeader},
    // The protection report's second pass goes back before the movie box: from then on the box
    // is no longer announced, refills stay small, and none near the end takes the rest of the file.
    {"a seek back before an announced box ends it",
     {{Op::kSeek, 8 * kSmall},
      {Op::kWillRead, 24 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 0},
      {Op::kU32BE},
      {Op::kSeek, 26 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, kBig - 30000},
      {Op::kU32BE}},
     4,
     Mp4StreamReader::kLargeRead + 3 * kSmall},
    // A seek back to the start of the box or anywhere inside it (the merge reading runs again)
    // keeps it announced: the next refill still takes a large piece of it.
    {"a seek inside an announced box keeps it",
     {{Op::kSeek, 2 * kSmall},
      {Op::kWillRead, 24 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 2 * kSmall},
      {Op::kU32BE},
      {Op::kSeek, 19 * kSmall},
      {Op::kU32BE},
      {Op::kSkip, kSmall},
      {Op::kU32BE},
      {Op::kSkip, kSmall},
      {Op::kU32BE}},
     2,
     Mp4StreamReader::kLargeRead + 7 * kSmall},
    {"a large block goes straight to its destination", {{Op::kSeek, 10}, {Op::kBytes, 8 * kSmall}}, 1, 8 * kSmall},
    {"nothing is fetched at or after the end",
     {{Op::kSeek, kBig}, {Op::kU32BE}, {Op::kBytes, 100}, {Op::kSeek, kBig + 99}, {Op::kU64BE}, {Op::kU8}},
     0,
     0},
};

TEST(FileReaderBuffer, FetchesWhatTheWalkNeeds) {
    const Bytes bytes = Pattern(static_cast<size_t>(kBig));
    TempFile tmp(bytes);
    for (const FetchCase& c : kFetchCases) {
        SCOPED_TRACE(c.name);
        Mp4StreamReader disk(CountingReadAt);
        ASSERT_TRUE(disk.Open(tmp.Path16().c_str()));
        g_fetches = Fetches{};
        Bytes block;
        int32_t got = 0;
        for (const Step& s : c.steps) Apply(disk, s, block, got);
        EXPECT_EQ(g_fetches.calls, c.calls);
        EXPECT_LE(g_fetches.bytes, c.maxBytes);
    }
}

TEST(FileReaderBuffer, SizeIsTakenOnceAtOpen) {
    Bytes bytes = Pattern(100);
    TempFile tmp(bytes);
    Mp4StreamReader r;
    ASSERT_TRUE(r.Open(tmp.Path16().c_str()));
    // The file grows meanwhile; the reader keeps the size it opened with.
    bytes.resize(300, 1);
    WriteBytes(tmp.Path(), bytes);
    EXPECT_EQ(r.GetSize(), 100);
    r.Seek(100);
    EXPECT_EQ(r.IsEOF(), 1);
    EXPECT_EQ(r.ReadU8(), 0u);
}

TEST(FileReaderBuffer, UnopenedReaderReadsNothing) {
    Mp4StreamReader r(CountingReadAt);
    g_fetches = Fetches{};
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(r.ReadU32BE(), 0u);
    EXPECT_EQ(r.ReadBytes(b, 4), 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(r.Tell(), -1);
    EXPECT_EQ(r.Seek(0), -1);
    EXPECT_EQ(r.Skip(1), -1);
    EXPECT_EQ(r.GetSize(), 0);
    EXPECT_EQ(g_fetches.calls, 0);
}

}  // namespace
