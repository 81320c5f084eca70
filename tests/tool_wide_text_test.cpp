// The tool's text between its Windows command line and console (UTF-16) and its own UTF-8: names
// must come through whole, and bytes that are not text must still show, one mark each.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "WideText.h"

namespace {

// Serves both directions: one test feeds wide and expects utf8, the other the reverse. Rows with
// replacement marks hold in one direction only, since the mark does not tell what it replaced.
struct WideCase {
    const char* what;
    std::u16string wide;
    std::string utf8;
};

TEST(WideText, CommandLineUnitsBecomeUtf8) {
    const WideCase cases[] = {
        {"ascii", u"judge", "judge"},
        {"latin letter", u"Bj\u00F6rk.m4p", "Bj\xC3\xB6rk.m4p"},
        {"cjk", u"\u65E5\u672C.m4p", "\xE6\x97\xA5\xE6\x9C\xAC.m4p"},
        {"surrogate pair is one code point", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {"high surrogate alone", std::u16string{u'a', char16_t(0xD83C), u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"low surrogate alone", std::u16string{char16_t(0xDFB5), u'x'}, "\xEF\xBF\xBDx"},
        {"high surrogate at the end", std::u16string{u'x', char16_t(0xD83C)}, "x\xEF\xBF\xBD"},
        {"pair reversed", std::u16string{char16_t(0xDFB5), char16_t(0xD83C)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", u"", ""},
    };
    for (const WideCase& c : cases) {
        // The input is passed as a null-terminated pointer, so a row with a zero unit inside would
        // be cut there.
        EXPECT_EQ(WideToUtf8(c.wide.c_str()), c.utf8) << c.what;
    }
    // A null pointer counts as empty text.
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

TEST(WideText, Utf8BecomesConsoleUnits) {
    // Expected once per byte that belongs to no valid sequence: E0 80 AF gives three. In C3 before
    // z only C3 is replaced, and z survives.
    const char16_t mark = 0xFFFD;
    const WideCase cases[] = {
        {"ascii and tab", u"clear\ta.mp4\n", "clear\ta.mp4\n"},
        {"two, three and four bytes", u"\u00F6\u65E5\U0001F3B5", "\xC3\xB6\xE6\x97\xA5\xF0\x9F\x8E\xB5"},
        {"stray continuation byte", std::u16string{u'a', mark, u'b'},
         "a\x80"
         "b"},
        {"overlong slash", std::u16string{mark, mark}, "\xC0\xAF"},
        {"overlong three bytes", std::u16string{mark, mark, mark}, "\xE0\x80\xAF"},
        {"encoded surrogate", std::u16string{mark, mark, mark}, "\xED\xA0\x80"},
        {"above U+10FFFF", std::u16string{mark, mark, mark, mark}, "\xF4\x90\x80\x80"},
        {"cut off at the end", std::u16string{u'x', mark, mark}, "x\xE6\x97"},
        {"cut off before ascii", std::u16string{mark, u'z'}, "\xC3z"},
        {"largest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const WideCase& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.what;
    }
}

TEST(WideText, ValidTextSurvivesTheRoundTrip) {
    for (const std::string text : {"Bj\xC3\xB6rk", "\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x8E\xB5.m4p", "plain"}) {
        // Only valid text can pass this check, as a replaced byte would come back as EF BF BD.
        EXPECT_EQ(WideToUtf8(Utf8ToWide(text).c_str()), text);
    }
}

TEST(WideText, ArgumentsKeepTheirOrder) {
    // The empty argument stands just before the null to show that an empty string is kept as an
    // argument and does not end the list.
    const char16_t* argv[] = {u"tarvix.exe", u"judge", u"\u65E5\u672C.m4p", u"", nullptr};
    const std::vector<std::string> want = {"tarvix.exe", "judge", "\xE6\x97\xA5\xE6\x9C\xAC.m4p", ""};
    EXPECT_EQ(WideArgsToUtf8(4, argv), want);
    // A count of zero wins even though the list has entries.
    EXPECT_TRUE(WideArgsToUtf8(0, argv).empty());
    // An argument count beyond the list's end stops at its null.
    EXPECT_EQ(WideArgsToUtf8(9, argv), want);
}

}  // namespace
