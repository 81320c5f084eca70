#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "BoxBuilder.h"
#include "DeepPaths.h"
#include "FileIO.h"
#include "Mp4StreamReader.h"
#include "ParseHelpers.h"
#include "TestFiles.h"
#include "mmBufReader.h"

using namespace bb;

namespace {

const Bytes kCounting = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Both readers must compose their integer reads alike; the table runs each read on each.
struct ComposedRead {
    const char* name;
    uint64_t (*read)(mmStreamReader&);
    uint64_t expected;
    int64_t bytes;
};

const ComposedRead kComposedReads[] = {
    {"ReadU64BE", [](mmStreamReader& r) { return r.ReadU64BE(); }, 0x0102030405060708ull, 8},
    {"ReadU64LE", [](mmStreamReader& r) { return r.ReadU64LE(); }, 0x0807060504030201ull, 8},
    {"ReadU32BE", [](mmStreamReader& r) { return uint64_t{r.ReadU32BE()}; }, 0x01020304u, 4},
    {"ReadU32LE", [](mmStreamReader& r) { return uint64_t{r.ReadU32LE()}; }, 0x04030201u, 4},
    {"ReadU24BE", [](mmStreamReader& r) { return uint64_t{r.ReadU24BE()}; }, 66051u, 3},
    {"ReadU24LE", [](mmStreamReader& r) { return uint64_t{r.ReadU24LE()}; }, 197121u, 3},
    {"ReadU16BE", [](mmStreamReader& r) { return uint64_t{r.ReadU16BE()}; }, 0x0102u, 2},
    {"ReadU16LE", [](mmStreamReader& r) { return uint64_t{r.ReadU16LE()}; }, 0x0201u, 2},
    {"ReadU8", [](mmStreamReader& r) { return uint64_t{r.ReadU8()}; }, 0x01u, 1},
};

TEST(StreamReaders, ComposedReadsOnBothReaders) {
    TempFile file(kCounting);
    for (const ComposedRead& c : kComposedReads) {
        SCOPED_TRACE(c.name);
        mmBufReader memory(kCounting.data(), static_cast<int32_t>(kCounting.size()));
        EXPECT_EQ(c.read(memory), c.expected);
        EXPECT_EQ(memory.Tell(), c.bytes);

        Mp4StreamReader disk;
        ASSERT_TRUE(disk.Open(file.Path16().c_str()));
        EXPECT_EQ(c.read(disk), c.expected);
        EXPECT_EQ(disk.Tell(), c.bytes);
    }
}

TEST(StreamReaders, FourCCReadsLowByteFirst) {
    Bytes moov = Str("moov");
    mmBufReader r(moov.data(), 4);
    uint32_t code = r.ReadU32LE();
    EXPECT_EQ(code, MakeFourCC("moov"));
    EXPECT_EQ(code & 0xff, 0x6Du);
}

TEST(FileReader, ReadsPastTheEndGiveZeroBits) {
    TempFile file({0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22});
    Mp4StreamReader r;
    ASSERT_TRUE(r.Open(file.Path16().c_str()));
    r.Seek(4);
    EXPECT_EQ(r.ReadU32BE(), 0x11220000u);  // two bytes left: the high half, then 0
    EXPECT_EQ(r.Tell(), 8);                 // moved on as if zeros stood there
    EXPECT_EQ(r.ReadU8(), 0u);
    EXPECT_EQ(r.Tell(), 9);
    uint8_t buf[4] = {9, 9, 9, 9};
    r.Seek(5);
    EXPECT_EQ(r.ReadBytes(buf, 4), 1);
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(r.Tell(), 9);
    // Read back across the end: the real bytes are still there.
    r.Skip(-4);
    EXPECT_EQ(r.ReadU16BE(), 0x2200u);
}

TEST(FileReader, SizeKeepsPositionAndEofTestsEquality) {
    TempFile file(Zeros(10));
    Mp4StreamReader r;
    ASSERT_TRUE(r.Open(file.Path16().c_str()));
    r.Seek(3);
    EXPECT_EQ(r.GetSize(), 10);
    EXPECT_EQ(r.Tell(), 3);
    r.Seek(9);
    EXPECT_EQ(r.IsEOF(), 0);
    r.Seek(10);
    EXPECT_EQ(r.IsEOF(), 1);
    r.Skip(5);  // past the end: position and size differ again
    EXPECT_EQ(r.Tell(), 15);
    EXPECT_EQ(r.IsEOF(), 0);
    r.Skip(-12);
    EXPECT_EQ(r.Tell(), 3);
}

TEST(FileReader, OpenFailureHoldsNoFile) {
    Mp4StreamReader r;
    EXPECT_FALSE(r.Open(u"/nonexistent/dir/file.mp4"));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.ReadU8(), 0u);
    EXPECT_FALSE(r.Open(nullptr));
    // An unpaired surrogate names no file.
    const char16_t bad[] = {u'/', u't', 0xD800, u'x', 0};
    EXPECT_FALSE(r.Open(bad));
}

TEST(FileReader, NativePathsAreBytesAndOnlyRegularFilesOpen) {
    // A name that is not UTF-8 (Latin-1 e-acute) opens by its bytes.
    std::string latin1 = TempDir() + "/tarvix-caf\xE9-" + std::to_string(getpid()) + ".mp4";
    WriteBytes(latin1, {7, 8});
    Mp4StreamReader r;
    ASSERT_TRUE(r.OpenNative(latin1.c_str()));
    EXPECT_EQ(r.ReadU8(), 7u);
    std::remove(latin1.c_str());

    EXPECT_FALSE(r.OpenNative(TempDir().c_str()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(r.OpenNative("/dev/null"));
    EXPECT_EQ(errno, kErrorNotRegularFile);
    EXPECT_STREQ(OpenErrorText(kErrorNotRegularFile), "not a regular file");
    EXPECT_FALSE(r.IsOpen());
}

TEST(FileReader, ANativeOpenRefusesALinkWhenAskedAndTakesPathsOfAnyLength) {
    TempFile target(Bytes{7, 8});
    const std::string link = target.Path() + "-link.mp4";
    ASSERT_EQ(symlink(target.Path().c_str(), link.c_str()), 0);
    OpenOptions refuse;
    refuse.refuseLink = true;
    Mp4StreamReader r;
    EXPECT_TRUE(r.OpenNative(link.c_str()));  // followed unless asked otherwise
    EXPECT_FALSE(r.OpenNative(link.c_str(), refuse));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(r.OpenNative(target.Path().c_str(), refuse));  // a file that is no link opens
    std::remove(link.c_str());

    // A file at the bottom of a chain longer than PATH_MAX: the tool's open takes it a directory at
    // a time, from the root and from the current directory; the export's open is the system's own.
    const std::string top = target.Path() + "-chain";
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    const int topFd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = top;
    const int bottom = MakeDirectoryChain(topFd, "d", PATH_MAX / 2 + 10, path);
    close(topFd);
    ASSERT_GE(bottom, 0);
    ASSERT_TRUE(WriteBytesAt(bottom, "m.mp4", Bytes{9}));
    close(bottom);
    path += "/m.mp4";
    ASSERT_GT(path.size(), size_t{PATH_MAX});
    ASSERT_EQ(path[0], '/');
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (const std::string& name : {path, "/" + path + "//", path.substr(1)}) {
        const bool relative = name[0] != '/';
        if (relative) {
            ASSERT_EQ(chdir("/"), 0);
        }
        NativeFile f;
        const bool opened = OpenNativeFileForSharedRead(name.c_str(), f, refuse);
        const int error = errno;
        CloseNativeFile(f);
        if (relative) {
            ASSERT_EQ(chdir(here), 0);
        }
        if (name.back() == '/') {
            EXPECT_FALSE(opened);  // a slash after a file's name
            EXPECT_EQ(error, ENOTDIR);
        } else {
            EXPECT_TRUE(opened) << name.substr(0, 80) << ": " << std::strerror(error);
        }
    }
    const std::u16string wide(path.begin(), path.end());
    NativeFile f;
    EXPECT_FALSE(OpenFileForSharedRead(wide.c_str(), f));
    EXPECT_EQ(errno, ENAMETOOLONG);
    // A name longer than any the system holds fails as the system's open does.
    const std::string tooLong = top + "/" + std::string(PATH_MAX, 'x');
    EXPECT_FALSE(OpenNativeFileForSharedRead(tooLong.c_str(), f));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(std::system(("rm -rf '" + top + "'").c_str()), 0);
}

TEST(FileReader, EachOpenTakesTheSizeOfTheFileItOpened) {
    // One reader over files of several sizes, in an order where a size left from the previous file
    // would be too large or too small.
    const size_t sizes[] = {70000, 1, 4096, 0, 5, 70000};
    Mp4StreamReader r;
    for (size_t n : sizes) {
        SCOPED_TRACE("size " + std::to_string(n));
        Bytes bytes(n, 0);
        if (n > 0) bytes[n - 1] = 0x5A;
        TempFile tmp(bytes);
        NativeFile f;
        ASSERT_TRUE(OpenNativeFileForSharedRead(tmp.Path().c_str(), f));
        EXPECT_EQ(NativeFileSizeAtOpen(f), static_cast<int64_t>(n));
        EXPECT_EQ(NativeFileSize(f), static_cast<int64_t>(n));
        CloseNativeFile(f);
        EXPECT_EQ(f.sizeAtOpen, -1);
        ASSERT_TRUE(r.OpenNative(tmp.Path().c_str()));
        EXPECT_EQ(r.GetSize(), static_cast<int64_t>(n));
        if (n > 0) {
            r.Seek(static_cast<int64_t>(n) - 1);
            EXPECT_EQ(r.ReadU8(), 0x5Au);
        }
        EXPECT_EQ(r.IsEOF(), 1);
    }
}

TEST(FileReader, ReopenClosesTheFirstFile) {
    TempFile a({1}), b({2});
    Mp4StreamReader r;
    ASSERT_TRUE(r.Open(a.Path16().c_str()));
    ASSERT_TRUE(r.Open(b.Path16().c_str()));
    EXPECT_EQ(r.ReadU8(), 2u);
}

TEST(MemoryReader, ReadTellSkipSeek) {
    Bytes bytes = {0x00, 0x00, 0x00, 0x2A};
    mmBufReader r(bytes.data(), 4);
    EXPECT_EQ(r.ReadU32BE(), 42u);
    EXPECT_EQ(r.Tell(), 4);
    EXPECT_EQ(r.IsEOF(), 1);
    EXPECT_EQ(r.GetSize(), 4);
    EXPECT_EQ(r.Skip(-4), 0);
    EXPECT_EQ(r.ReadU32BE(), 42u);
    r.Seek(2);
    EXPECT_EQ(r.ReadU16BE(), 42u);
}

TEST(MemoryReader, OwnsItsCopy) {
    Bytes* bytes = new Bytes{7, 8};
    mmBufReader r(bytes->data(), 2);
    std::memset(bytes->data(), 0, 2);
    delete bytes;
    EXPECT_EQ(r.ReadU16BE(), 0x0708u);
}

TEST(MemoryReader, OutsideTheBlockDeliversZeros) {
    Bytes bytes = {1, 2, 3};
    mmBufReader r(bytes.data(), 3);
    r.Skip(-2);  // before the start
    EXPECT_EQ(r.Tell(), -2);
    EXPECT_EQ(r.ReadU32BE(), 0x00000102u);  // two bytes outside, then 1, 2
    uint8_t buf[6];
    std::memset(buf, 0xEE, sizeof buf);
    r.Seek(1);
    EXPECT_EQ(r.ReadBytes(buf, 6), 6);
    const uint8_t expected[6] = {2, 3, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf, expected, 6), 0);
    // The high half of a 64-bit position has no effect.
    r.Seek((int64_t{1} << 32) + 1);
    EXPECT_EQ(r.Tell(), 1);
    r.Seek(0x7ffffff0);
    EXPECT_EQ(r.ReadU64BE(), 0u);
    EXPECT_EQ(r.IsEOF(), 1);
}

}  // namespace
