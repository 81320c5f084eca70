// The scan command's parts on their own: its two line forms, the status lists, the progress line's
// cut and the summary's byte counts.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "MiniJson.h"
#include "ScanFormat.h"
#include "StatusLine.h"
#include "TestFiles.h"

namespace {

// Below 1024 the count is printed whole, from there on with one rounded decimal in steps of 1024.
// 6258153 / 1048576 is about 5.97, so the text is "6.0 MiB". The last case is the largest 64-bit
// value, which shows that no unit beyond EiB is needed.
TEST(ScanSummary, BytesInAReadableUnit) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {6258153, "6.0 MiB"},
        {uint64_t{5} << 30, "5.0 GiB"},
        {(uint64_t{3} << 40) + (uint64_t{1} << 39), "3.5 TiB"},
        {~uint64_t{0}, "16.0 EiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ReadableBytes(c.bytes), c.text);
    }
}

// Names map to bits (protected 1, clear 2, unparsed 4, unreadable 8) that are ORed, so
// "clear,unreadable" gives 10 and a repeated name changes nothing. An empty item anywhere, a
// capital letter or an unknown name rejects the whole list.
TEST(ScanNames, StatusLists) {
    struct Case {
        const char* list;
        bool ok;
        unsigned mask;
    } cases[] = {
        {"protected", true, 1u},
        {"clear,unreadable", true, 2u | 8u},
        {"unparsed,unparsed", true, 4u},
        {"protected,clear,unparsed,unreadable", true, 15u},
        {"", false, 0},
        {"protected,", false, 0},
        {",clear", false, 0},
        {"Protected", false, 0},
        {"error", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // 99 lies outside the valid masks 1 to 15, so an accepted list passes only if the parser
        // really wrote its result. After a rejected list the mask is not checked.
        unsigned mask = 99;
        EXPECT_EQ(ParseFileStatusList(c.list, mask), c.ok);
        if (c.ok) {
            EXPECT_EQ(mask, c.mask);
        }
    }
}

// The width counts bytes, not columns: "ab" plus a two-byte character is four bytes, so width 3
// falls back to "ab" and width 4 keeps all of it. The four-byte case splits its literal because a
// "b" straight after \x80 would be read as another hex digit.
TEST(ScanLines, CutsTheProgressLineBetweenCharacters) {
    struct Case {
        const char* what;
        std::string text;
        size_t width;
        std::string cut;
    } cases[] = {
        {"short enough", "abc", 5, "abc"},
        {"exactly", "abcde", 5, "abcde"},
        {"ascii", "abcdef", 4, "abcd"},
        {"before a two-byte character", "ab\xC3\xA9", 3, "ab"},
        {"after a two-byte character", "ab\xC3\xA9z", 4, "ab\xC3\xA9"},
        {"inside a four-byte character",
         "a\xF0\x9F\x98\x80"
         "b",
         3, "a"},
        {"in front of the first", "\xE2\x82\xAC", 2, ""},
        {"nothing", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CutUtf8(c.text, c.width), c.cut);
    }
}

// Builds the input for both line formats. `error` is an errno value with 0 for none, and a
// negative `bytes` stands for a size that is not known.
ScanResult Result(FileStatus status, int verdict, int64_t bytes, int error = 0, std::vector<std::string> schemes = {}) {
    ScanResult r;
    r.status = status;
    r.verdict = verdict;
    r.bytes = bytes;
    r.error = error;
    r.schemes.assign(schemes.begin(), schemes.end());
    return r;
}

// The third field appears only when there is something to tell: the schemes joined with commas, or
// the error text. Without it the line ends right after the path, with no trailing tab.
TEST(ScanLines, TextLineIsStatusTabEscapedPathAndWhy) {
    struct Case {
        const char* what;
        std::string path;
        ScanResult result;
        std::string line;
    } cases[] = {
        {"clear", "/m/a.mp4", Result(FileStatus::kClear, 0, 10), "clear\t/m/a.mp4\n"},
        {"protected with schemes", "/m/p.m4p", Result(FileStatus::kProtected, 1, 10, 0, {"itun", "cenc"}),
         "protected\t/m/p.m4p\titun,cenc\n"},
        {"unreadable says why", "/m/x.mp4", Result(FileStatus::kUnreadable, 0, -1, ENOENT),
         "unreadable\t/m/x.mp4\tNo such file or directory\n"},
        {"tab and newline in the name", "/m/a\tb\nc.mp4", Result(FileStatus::kUnparsed, 0, 0),
         "unparsed\t/m/a\\tb\\nc.mp4\n"},
        {"not UTF-8", "/m/caf\xE9.m4a", Result(FileStatus::kClear, 0, 1), "clear\t/m/caf\\xe9.m4a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatTextLine(c.path, c.result), c.line);
        std::string text = "clear\t/m/before.mp4\n";  // the scan adds each line to what is there
        AppendTextLine(text, c.path, c.result);
        EXPECT_EQ(text, "clear\t/m/before.mp4\n" + c.line);
    }
}

// The line is parsed back instead of compared as text, so field order, value kinds and escaping
// are each checked on their own.
TEST(ScanLines, JsonLineHasTheFieldsInOrderAndRawBytesWhenNeeded) {
    struct Case {
        const char* what;
        std::string path;
        ScanResult result;
        // The lone byte E9 is not valid UTF-8, so it is expected as U+FFFD, the bytes EF BF BD.
        std::string pathText;  // the "path" string as parsed
        bool hex;
    } cases[] = {
        {"clear", "/m/a.mp4", Result(FileStatus::kClear, 0, 1234), "/m/a.mp4", false},
        {"tab stays in the string", "/m/a\tb.mp4", Result(FileStatus::kProtected, 1, 5, 0, {"cenc"}), "/m/a\tb.mp4",
         false},
        {"unreadable", "/m/none.mp4", Result(FileStatus::kUnreadable, 0, -1, ENOENT), "/m/none.mp4", false},
        {"latin-1", "/m/caf\xE9.m4a", Result(FileStatus::kClear, 0, 7), "/m/caf\xEF\xBF\xBD.m4a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line;
        AppendScanJson(line, c.path, c.result, ReasonText(c.result));
        ASSERT_FALSE(line.empty());
        std::string text = "{}";  // a line is added to what is there
        AppendScanJson(text, c.path, c.result, ReasonText(c.result));
        EXPECT_EQ(text, "{}" + line);
        // The JSON form leaves the line end to its caller, unlike the text form above.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        minijson::Value v;
        ASSERT_TRUE(minijson::Parse(line, v)) << line;
        std::vector<std::string> keys = {"schema", "path",   "status", "schemes", "verdict",
                                         "parsed", "reason", "error",  "bytes"};
        // The raw name belongs directly after "path", at index 2, and only when the path is not
        // valid UTF-8.
        if (c.hex) keys.insert(keys.begin() + 2, "pathBytes");
        // The sizes must agree before the next loop indexes both lists together.
        ASSERT_EQ(v.object.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(v.object[i].first, keys[i]);
        EXPECT_EQ(v["schema"].number, "1");
        EXPECT_EQ(v["path"].string, c.pathText);
        EXPECT_EQ(v["status"].string, FileStatusName(c.result.status));
        EXPECT_EQ(v["verdict"].number, std::to_string(c.result.verdict));
        ASSERT_EQ(v["schemes"].kind, minijson::Value::kArray);
        ASSERT_EQ(v["schemes"].array.size(), c.result.schemes.size());
        for (size_t i = 0; i < c.result.schemes.size(); ++i) EXPECT_EQ(v["schemes"][i].string, c.result.schemes[i]);
        if (c.result.bytes >= 0) {
            EXPECT_EQ(v["bytes"].number, std::to_string(c.result.bytes));
        } else {
            EXPECT_EQ(v["bytes"].kind, minijson::Value::kNull);
        }
        if (c.result.status == FileStatus::kUnreadable) {
            EXPECT_EQ(v["error"].string, "No such file or directory");
        } else {
            EXPECT_EQ(v["error"].kind, minijson::Value::kNull);
        }
        if (c.hex) {
            std::string hex;
            // The bytes must be unsigned: as a signed char, E9 would be negative and its shifted
            // value would index in front of the digits. Here it gives "e9".
            for (unsigned char b : c.path) {
                const char* d = "0123456789abcdef";
                hex += d[b >> 4];
                hex += d[b & 15];
            }
            EXPECT_EQ(v["pathBytes"].string, hex);
        }
    }
}

}  // namespace
