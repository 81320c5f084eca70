// The public sample corpus, read where it lies: only the two protected files are judged protected.
#include "Corpus.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "Utf.h"
#include "tarvix.h"

namespace {

namespace fs = std::filesystem;

// Unlike a plain directory_iterator, the form with an error code does not throw when the folder
// cannot be opened: the list just stays empty, and the test's assertion reports it.
std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(CorpusDir(), error)) {
        const std::string extension = item.path().extension().string();
        if (item.is_regular_file() && extension != ".md" && extension != ".tsv") files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Corpus, OnlyTheDrmsFilesAreProtected) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    int protectedFiles = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        // rfind at position 0 is a prefix test. Files with encv or enca entries, such as
        // cenc-encv-cmaf-init.cmfv, are thus expected to answer 0. The expected value doubles as
        // the increment of the count, which fails if a drms file is absent.
        const int32_t expected = name.rfind("drms-", 0) == 0 ? 1 : 0;
        protectedFiles += expected;
        EXPECT_EQ(JudgeMP4HaveDRM(Utf8ToUtf16(file.string()).c_str()), expected) << name;
    }
    EXPECT_EQ(protectedFiles, 2);
}

}  // namespace
