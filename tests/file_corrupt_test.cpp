// Every hostile input kept in tests/corrupt is judged without a crash or a sanitizer finding,
// and with the verdict and walk reason that tests/corrupt/EXPECTED.tsv gives it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "Mp4FileParser.h"
#include "Utf.h"
#include "tarvix.h"

namespace {

// Full paths of the kept inputs, in the unspecified order of readdir. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> CorruptFiles() {
    std::vector<std::string> files;
    std::string dir = TARVIX_CORRUPT_DIR;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "README.md" || name == "EXPECTED.tsv") continue;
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
        // Either verdict passes here, so an input counts even before its expected answer is known;
        // the exact values are checked in EachAnswersAsExpected.
        EXPECT_TRUE(verdict == 0 || verdict == 1);
    }
    if (files.empty()) GTEST_SKIP() << "no corrupt inputs kept yet";
}

struct Expected {
    std::string name;
    int32_t verdict;
    int32_t reason;
};

// The manifest: one line per file, "name TAB verdict TAB reason TAB what it exercises"; lines
// starting with # are comments.
std::vector<Expected> Manifest() {
    // A manifest that cannot be opened gives no lines and so an empty list, which
    // EachAnswersAsExpected rejects.
    std::vector<Expected> out;
    std::ifstream in(std::string(TARVIX_CORRUPT_DIR) + "/EXPECTED.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Expected e{};
        std::string verdict, reason;
        std::getline(fields, e.name, '\t');
        std::getline(fields, verdict, '\t');
        // Reads up to the next tab only, leaving the description unread. A line with too few
        // columns leaves the text empty, and atoi turns that into 0.
        std::getline(fields, reason, '\t');
        e.verdict = std::atoi(verdict.c_str());
        e.reason = std::atoi(reason.c_str());
        out.push_back(e);
    }
    return out;
}

// Sorting puts equal names side by side, so adjacent_find detects a double listing, and makes the
// two lists comparable despite their different orders. The comparison then works both ways: a file
// without a line fails, and so does a line without a file.
TEST(CorruptFiles, EveryFileIsListedOnceWithItsVerdict) {
    std::vector<std::string> listed;
    for (const Expected& e : Manifest()) listed.push_back(std::string(TARVIX_CORRUPT_DIR) + "/" + e.name);
    std::vector<std::string> files = CorruptFiles();
    std::sort(listed.begin(), listed.end());
    std::sort(files.begin(), files.end());
    EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end()) << "a file is listed twice";
    EXPECT_EQ(listed, files) << "tests/corrupt/EXPECTED.tsv must list every file in tests/corrupt, and no other";
}

TEST(CorruptFiles, EachAnswersAsExpected) {
    const std::vector<Expected> manifest = Manifest();
    ASSERT_FALSE(manifest.empty());
    for (const Expected& e : manifest) {
        SCOPED_TRACE(e.name);
        std::u16string path16 = Utf8ToUtf16(std::string(TARVIX_CORRUPT_DIR) + "/" + e.name);
        EXPECT_EQ(JudgeMP4HaveDRM(path16.c_str()), e.verdict);
        // The exported call returns only the verdict, so the file is parsed a second time to get
        // the reason. A new parser for each file keeps a reason from carrying over to the next.
        Mp4FileParser parser;
        parser.ParseFile(path16.c_str());
        EXPECT_EQ(parser.LastReason(), e.reason);
    }
}

}  // namespace
