// Every hostile input kept in tests/corrupt is judged without a crash or a sanitizer finding.
#include <gtest/gtest.h>
#include <dirent.h>
#include <string>
#include <vector>
#include "Utf.h"
#include "tarvix.h"

namespace {

std::vector<std::string> CorruptFiles() {
    std::vector<std::string> files;
    std::string dir = TARVIX_CORRUPT_DIR;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "README.md") continue;
            files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

TEST(CorruptFiles, NeverCrash) {
    std::vector<std::string> files = CorruptFiles();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::u16string path16 = Utf8ToUtf16(path);
        int32_t verdict = JudgeMP4HaveDRM(path16.c_str());
        EXPECT_TRUE(verdict == 0 || verdict == 1);
    }
    if (files.empty()) GTEST_SKIP() << "no corrupt inputs kept yet";
}

}  // namespace
