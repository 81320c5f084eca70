// The C API's line of a judged file, in the text form and the two JSON forms the tool's judge and
// scan write, and names escaped for a line: what a host needs to write the tool's lines itself.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "MovieBoxes.h"
#include "tarvix.h"

using namespace bb;

namespace {

// A result as a caller fills one (a scan of its own, a result kept from an earlier call).
tarvix_result Filled(tarvix_status status, std::vector<const char*> schemes, int64_t size, const char* errorText = "") {
    tarvix_result r;
    // Zeroing first also ends the strings: strncpy below writes at most one byte less than a field
    // holds, so the last byte stays 0.
    std::memset(&r, 0, sizeof r);
    r.status = status;
    // Only the first scheme counts here. {"cenc", "drms"} gives 0 although drms is in the list,
    // and an unparsed file with drms gives 0 because of its status. The list is tested for being
    // empty before its first entry is read.
    r.verdict = status == TARVIX_STATUS_PROTECTED && !schemes.empty() && std::strcmp(schemes[0], "drms") == 0;
    r.parsed = status == TARVIX_STATUS_PROTECTED || status == TARVIX_STATUS_CLEAR;
    // Both unparsed and unreadable get reason 1, the number that the expected JSON lines below
    // contain.
    r.reason = r.parsed ? 0 : 1;
    r.size = size;
    r.scheme_count = static_cast<int32_t>(schemes.size());
    // There is no check against the number of slots, so a caller must pass no more than
    // TARVIX_MAX_SCHEMES.
    for (size_t i = 0; i < schemes.size(); ++i) std::strncpy(r.schemes[i], schemes[i], TARVIX_SCHEME_SIZE - 1);
    std::strncpy(r.error_text, errorText, TARVIX_ERROR_TEXT_SIZE - 1);
    return r;
}

// The line both ways (the caller's buffer, the library's block); they must agree.
std::string LineOf(const tarvix_result& result, const char* path, tarvix_line_form form) {
    char* text = nullptr;
    size_t length = 0;
    EXPECT_EQ(tarvix_result_line_alloc(&result, path, form, &text, &length), TARVIX_OK);
    const std::string allocated = text ? std::string(text, length) : std::string();
    tarvix_free(text);
    size_t needed = 0;
    // Asks for the length only, so being too small is the expected answer. The length must agree
    // with that of the allocated text.
    EXPECT_EQ(tarvix_result_line(&result, path, form, nullptr, 0, &needed), TARVIX_ERROR_TOO_SMALL);
    EXPECT_EQ(needed, length);
    // One byte more than the length, for the closing 0. The filling is not zero, so that byte has
    // to be written by the call.
    std::vector<char> buffer(needed + 1, 'x');
    EXPECT_EQ(tarvix_result_line(&result, path, form, buffer.data(), buffer.size(), &needed), TARVIX_OK);
    EXPECT_EQ(std::string(buffer.data()), allocated);
    return allocated;
}

// One result with the three lines it must give. The closing brace is left off `judgeJson`, so that
// one string serves both JSON forms.
struct LineCase {
    const char* what;
    tarvix_result result;
    const char* path;
    const char* text;
    const char* judgeJson;  // the scan's line is the same with "bytes" after "error"
    // Text rather than a number, because a size of -1 is written as null.
    const char* bytes;
};

TEST(CApiLine, EachFormWritesTheToolsLineOfAResult) {
    const LineCase cases[] = {
        {"clear", Filled(TARVIX_STATUS_CLEAR, {}, 1958), "a.mp4", "clear\ta.mp4",
         R"({"schema": 1, "path": "a.mp4", "status": "clear", "schemes": [], "verdict": 0, "parsed": true, "reason": 0, "error": null)",
         "1958"},
        {"protected by two schemes", Filled(TARVIX_STATUS_PROTECTED, {"cenc", "drms"}, 70), "m/b.m4a",
         "protected\tm/b.m4a\tcenc,drms",
         R"({"schema": 1, "path": "m/b.m4a", "status": "protected", "schemes": ["cenc", "drms"], "verdict": 0, "parsed": true, "reason": 0, "error": null)",
         "70"},
        {"unreadable, with the reason's text", Filled(TARVIX_STATUS_UNREADABLE, {}, -1, "No such file or directory"),
         "gone.mp4", "unreadable\tgone.mp4\tNo such file or directory",
         R"({"schema": 1, "path": "gone.mp4", "status": "unreadable", "schemes": [], "verdict": 0, "parsed": false, "reason": 1, "error": "No such file or directory")",
         "null"},
        {"unparsed keeps the schemes the report read", Filled(TARVIX_STATUS_UNPARSED, {"drms"}, 20), "c.m4a",
         "unparsed\tc.m4a\tdrms",
         R"({"schema": 1, "path": "c.m4a", "status": "unparsed", "schemes": ["drms"], "verdict": 0, "parsed": false, "reason": 1, "error": null)",
         "20"},
        {"a name with a tab and a byte that is not UTF-8", Filled(TARVIX_STATUS_CLEAR, {}, 5), "a\tb\xff",
         "clear\ta\\tb\\xff",
         "{\"schema\": 1, \"path\": \"a\\tb\xEF\xBF\xBD\", \"pathBytes\": \"610962ff\", \"status\": \"clear\", "
         "\"schemes\": [], \"verdict\": 0, \"parsed\": true, \"reason\": 0, \"error\": null",
         "5"},
        {"a comma in a scheme does not split it", Filled(TARVIX_STATUS_PROTECTED, {"a,b"}, 9), "d",
         "protected\td\ta\\x2cb",
         R"({"schema": 1, "path": "d", "status": "protected", "schemes": ["a,b"], "verdict": 0, "parsed": true, "reason": 0, "error": null)",
         "9"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LineOf(c.result, c.path, TARVIX_LINE_TEXT), c.text);
        EXPECT_EQ(LineOf(c.result, c.path, TARVIX_LINE_JUDGE_JSON), std::string(c.judgeJson) + "}");
        // The size is the last member. For the first case the line ends in `"error": null,
        // "bytes": 1958}`, where the judge's form closes right after null.
        EXPECT_EQ(LineOf(c.result, c.path, TARVIX_LINE_SCAN_JSON),
                  std::string(c.judgeJson) + ", \"bytes\": " + c.bytes + "}");
    }
}

// Results filled by hand show the formatting; this one shows that what tarvix_judge fills in can
// be passed on unchanged. The path in the line is the argument, not the name of the source.
TEST(CApiLine, AJudgedResultGivesItsOwnLine) {
    const Bytes file = Cat({Ftyp("isom", {"mp41"}), Movie({Mvhd(600, 1200), Track(1, "soun")})});
    tarvix_source source;
    tarvix_source_memory(&source, file.data(), file.size());
    tarvix_result judged;
    ASSERT_EQ(tarvix_judge(&source, nullptr, &judged), TARVIX_OK);
    EXPECT_EQ(LineOf(judged, "in memory", TARVIX_LINE_TEXT), "clear\tin memory");
    const std::string scan = LineOf(judged, "in memory", TARVIX_LINE_SCAN_JSON);
    EXPECT_NE(scan.find("\"bytes\": " + std::to_string(file.size()) + "}"), std::string::npos) << scan;

    tarvix_source_path(&source, "/nonexistent/tarvix/line.mp4");
    ASSERT_EQ(tarvix_judge(&source, nullptr, &judged), TARVIX_OK);
    // The reason is taken from the result and not spelled out, since its wording comes from the
    // system.
    EXPECT_EQ(LineOf(judged, "x", TARVIX_LINE_TEXT), std::string("unreadable\tx\t") + judged.error_text);
    EXPECT_NE(LineOf(judged, "x", TARVIX_LINE_SCAN_JSON).find("\"bytes\": null}"), std::string::npos);
}

TEST(CApiLine, AResultOutOfShapeIsReadNoFurtherThanItsFields) {
    // A count beyond the room holds the schemes there are room for; a scheme without its 0 is
    // read up to the end of its field, never past it.
    tarvix_result r = Filled(TARVIX_STATUS_PROTECTED, {}, 1);
    // Far more than the array holds. The writer must stop at TARVIX_MAX_SCHEMES, and the scheme
    // fields are filled to their last byte, so none of them has a 0 to stop at.
    r.scheme_count = 1000;
    for (auto& scheme : r.schemes) std::memset(scheme, 'z', TARVIX_SCHEME_SIZE);
    std::memset(r.error_text, 'e', sizeof r.error_text);
    // The full size of the field, one character more than a properly ended scheme can have.
    const std::string field(TARVIX_SCHEME_SIZE, 'z');
    std::string expected = "protected\tp\t" + field;
    // Starts at 1 because the first scheme stands above without a comma.
    for (int i = 1; i < TARVIX_MAX_SCHEMES; ++i) expected += "," + field;
    // The error text is full of e by now and yet does not appear: a protected line does not carry
    // it.
    EXPECT_EQ(LineOf(r, "p", TARVIX_LINE_TEXT), expected);
    r.status = TARVIX_STATUS_UNREADABLE;
    // A negative count is read as no schemes. The status is now unreadable, so the error text
    // takes their place, read up to the end of its field and no further.
    r.scheme_count = -3;
    EXPECT_EQ(LineOf(r, "p", TARVIX_LINE_TEXT), "unreadable\tp\t" + std::string(TARVIX_ERROR_TEXT_SIZE, 'e'));
}

TEST(CApiLine, WrongArgumentsAreRefused) {
    const tarvix_result clear = Filled(TARVIX_STATUS_CLEAR, {}, 1);
    tarvix_result badStatus = clear;
    const int outOfRange = 4;
    // The number is copied in as raw bytes, as a C caller could store it, because it is not one of
    // the enumeration's values.
    std::memcpy(&badStatus.status, &outOfRange, sizeof outOfRange);
    tarvix_line_form badForm;
    const int unknownForm = 7;
    std::memcpy(&badForm, &unknownForm, sizeof unknownForm);
    char buffer[64];
    // Neither this value nor the pointer below is zero to begin with, so the checks at the end can
    // tell that the refused calls cleared them.
    size_t length = 99;
    char* text = buffer;
    struct Case {
        const char* what;
        // The calls run while the array is being initialised, in the order written, so this holds
        // a finished answer and the loop only compares. The last row decides what `length` and
        // `text` hold at the end.
        tarvix_error got;
    } cases[] = {
        {"null result", tarvix_result_line(nullptr, "p", TARVIX_LINE_TEXT, buffer, sizeof buffer, &length)},
        {"null path", tarvix_result_line(&clear, nullptr, TARVIX_LINE_TEXT, buffer, sizeof buffer, &length)},
        {"null length", tarvix_result_line(&clear, "p", TARVIX_LINE_TEXT, buffer, sizeof buffer, nullptr)},
        {"room but no buffer", tarvix_result_line(&clear, "p", TARVIX_LINE_TEXT, nullptr, 10, &length)},
        {"unknown form", tarvix_result_line(&clear, "p", badForm, buffer, sizeof buffer, &length)},
        {"unknown status", tarvix_result_line(&badStatus, "p", TARVIX_LINE_TEXT, buffer, sizeof buffer, &length)},
        {"null block pointer", tarvix_result_line_alloc(&clear, "p", TARVIX_LINE_TEXT, nullptr, &length)},
        {"alloc: unknown form", tarvix_result_line_alloc(&clear, "p", badForm, &text, &length)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, TARVIX_ERROR_ARGUMENT);
    }
    // A refused call leaves a length of 0 and a null block, so a caller that ignores the error
    // code finds nothing to read or free.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(text, nullptr);
}

TEST(CApiLine, NamesAreEscapedSoThatTheyStayOneLine) {
    const struct {
        // A std::string, since one case has a zero byte inside and needs its length given; the
        // escaped form never has one and can be a plain C string.
        std::string bytes;
        const char* escaped;
    } cases[] = {
        {"plain/name.mp4", "plain/name.mp4"},
        {"tr\xC3\xA4"
         "ck",
         "tr\xC3\xA4"
         "ck"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"back\\slash", "back\\\\slash"},
        {"\xFF\xC3", "\\xff\\xc3"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"next\xC2\x85line", "next\\xc2\\x85line"},  // a C1 control that some readers end lines at
        {"sep\xE2\x80\xA8", "sep\\xe2\\x80\\xa8"},   // the line separator U+2028
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        size_t length = 0;
        EXPECT_EQ(tarvix_escape_line(c.bytes.data(), c.bytes.size(), nullptr, 0, &length), TARVIX_ERROR_TOO_SMALL);
        // The length counts the characters written, not the bytes taken in. The two stray bytes FF
        // and C3 become four characters each, so it is 8, while a complete UTF-8 letter keeps its
        // two bytes.
        EXPECT_EQ(length, std::strlen(c.escaped));
        std::vector<char> buffer(length + 1, 'x');
        ASSERT_EQ(tarvix_escape_line(c.bytes.data(), c.bytes.size(), buffer.data(), buffer.size(), &length), TARVIX_OK);
        EXPECT_STREQ(buffer.data(), c.escaped);
    }
    size_t length = 5;
    char one[1];
    // Null is accepted for a length of 0. The single byte of room is just enough for the closing
    // 0.
    EXPECT_EQ(tarvix_escape_line(nullptr, 0, one, sizeof one, &length), TARVIX_OK);  // nothing to escape
    EXPECT_EQ(length, 0u);
    // With a length of 3 there would be bytes to read, so null is a wrong argument even though the
    // buffer is valid.
    EXPECT_EQ(tarvix_escape_line(nullptr, 3, one, sizeof one, &length), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_escape_line("abc", 3, one, sizeof one, nullptr), TARVIX_ERROR_ARGUMENT);
    // "abc" needs 4 bytes with its 0 and there is 1. That byte is set to 0, so the buffer still
    // holds a proper, empty string.
    EXPECT_EQ(tarvix_escape_line("abc", 3, one, sizeof one, &length), TARVIX_ERROR_TOO_SMALL);
    EXPECT_EQ(one[0], '\0');
}

}  // namespace
