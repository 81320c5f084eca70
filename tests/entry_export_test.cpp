// The exported call at its boundary: what it answers for paths that cannot be judged. The verdict
// cases of parsed files are tested with the sample descriptions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include "BoxBuilder.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "tarvix.h"

using namespace bb;

namespace {

TEST(Export, UnjudgeablePathsAnswerZero) {
    EXPECT_EQ(JudgeMP4HaveDRM(nullptr), 0);
    EXPECT_EQ(JudgeMP4HaveDRM(u"/nonexistent/tarvix/file.mp4"), 0);
    EXPECT_EQ(JudgeMP4HaveDRM(u""), 0);
    TempFile shortFile(Zeros(19));
    EXPECT_EQ(JudgeMP4HaveDRM(shortFile.Path16().c_str()), 0);
    TempFile noMovie(Box("ftyp", {Str("isom"), U32(0), Str("isom")}));
    EXPECT_EQ(JudgeMP4HaveDRM(noMovie.Path16().c_str()), 0);
}

// Only regular files are judged: a FIFO without a writer must not hold the call, and a directory
// or a device is no movie. Each answers 0 at once.
TEST(Export, WhatIsNoRegularFileAnswersZeroWithoutBlocking) {
    std::string fifo = TempDir() + "/tarvix-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, TempDir(), std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(JudgeMP4HaveDRM(Utf8ToUtf16(path).c_str()), 0);
    }
    std::remove(fifo.c_str());
}

TEST(Export, NonAsciiPathOutsideTheBmpIsJudged) {
    // A folder and a file name with U+00E9, U+65E5 and U+1F600 (a surrogate pair in UTF-16).
    std::string dir = TempDir() + "/tarvix-d\xC3\xA9j\xC3\xA0-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string path = dir + "/prot\xC3\xA9g\xC3\xA9-\xE6\x97\xA5-\xF0\x9F\x98\x80.m4p";
    WriteBytes(path, ProtectedAudioFile());
    std::u16string path16 = Utf8ToUtf16(path);
    EXPECT_EQ(JudgeMP4HaveDRM(path16.c_str()), 1);
    // The same name with its surrogate pair broken names no file.
    std::u16string broken = path16;
    broken.erase(broken.find(char16_t(0xDE00)), 1);
    EXPECT_EQ(JudgeMP4HaveDRM(broken.c_str()), 0);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(Export, SharedLibraryExportsTheCall) {
    void* library = dlopen(TARVIX_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Judge = int32_t (*)(const char16_t*);
    auto judge = reinterpret_cast<Judge>(dlsym(library, "JudgeMP4HaveDRM"));
    ASSERT_NE(judge, nullptr);
    EXPECT_EQ(judge(nullptr), 0);
    TempFile file(ProtectedAudioFile());
    EXPECT_EQ(judge(file.Path16().c_str()), 1);
    // Internal names stay hidden.
    EXPECT_EQ(dlsym(library, "ProtectedTrackVerdict"), nullptr);
    dlclose(library);
}

}  // namespace
