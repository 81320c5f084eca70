// The exported call at its boundary: what it answers for paths that cannot be judged. The verdict
// cases of parsed files are tested with the sample descriptions.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include "BoxBuilder.h"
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

TEST(Export, SharedLibraryExportsTheCall) {
    void* library = dlopen(TARVIX_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Judge = int32_t (*)(const char16_t*);
    auto judge = reinterpret_cast<Judge>(dlsym(library, "JudgeMP4HaveDRM"));
    ASSERT_NE(judge, nullptr);
    EXPECT_EQ(judge(nullptr), 0);
    // Internal names stay hidden.
    EXPECT_EQ(dlsym(library, "ProtectedTrackVerdict"), nullptr);
    dlclose(library);
}

}  // namespace
