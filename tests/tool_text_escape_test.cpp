// File names as the tool writes them: one name is one line, and its bytes can be recovered; and the
// JSON strings they end up in.
#include <gtest/gtest.h>
#include <string>
#include "JsonWriter.h"
#include "TextEscape.h"

namespace {

// One input with the results that three functions must give for it. The line form keeps every byte
// recoverable, while the JSON form gives up invalid bytes.
struct NameCase {
    const char* what;
    std::string bytes;
    // What IsValidUtf8 must return. Where it is true, json equals bytes; where it is false, the
    // two differ.
    bool utf8;
    // Valid UTF-8 can change here too, and a multi-byte character is escaped byte by byte: U+0085
    // is C2 85 and becomes \xc2\x85.
    std::string line;  // EscapeForLine
    // Each bad byte gets its own U+FFFD (EF BF BD), so the cut sequence E6 97 gives two. JSON
    // quoting is not part of this text; JsonWriter adds it.
    std::string json;  // LossyUtf8
};

TEST(TextEscape, NamesAsLinesAndAsJsonStrings) {
    // Some literals are split after a hex escape because \x takes every hex digit that follows:
    // \x85 directly before b would be read as one oversized escape.
    const NameCase cases[] = {
        {"plain", "dir/a.mp4", true, "dir/a.mp4", "dir/a.mp4"},
        {"utf-8 kept", "d\xC3\xA9j\xC3\xA0-\xF0\x9F\x98\x80", true, "d\xC3\xA9j\xC3\xA0-\xF0\x9F\x98\x80",
         "d\xC3\xA9j\xC3\xA0-\xF0\x9F\x98\x80"},
        {"newline and tab", "a\nclear\tb.mp4", true, "a\\nclear\\tb.mp4", "a\nclear\tb.mp4"},
        {"backslash doubled", "a\\n", true, "a\\\\n", "a\\n"},
        {"other controls", std::string("a\x01\x7f\r", 4), true, "a\\x01\\x7f\\r", std::string("a\x01\x7f\r", 4)},
        // Line ends to some readers (Python's splitlines among them): NEL, CSI, U+2028, U+2029.
        {"c1 controls",
         "a\xC2\x85"
         "b\xC2\x9B\xC2\x80\xC2\x9F",
         true, "a\\xc2\\x85b\\xc2\\x9b\\xc2\\x80\\xc2\\x9f",
         "a\xC2\x85"
         "b\xC2\x9B\xC2\x80\xC2\x9F"},
        {"line and paragraph separators",
         "1\xE2\x80\xA8"
         "2\xE2\x80\xA9"
         "3",
         true,
         "1\\xe2\\x80\\xa8"
         "2\\xe2\\x80\\xa9"
         "3",
         "1\xE2\x80\xA8"
         "2\xE2\x80\xA9"
         "3"},
        {"next to them, kept", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA", true, "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA",
         "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA"},
        {"latin-1 byte", "caf\xE9.mp4", false, "caf\\xe9.mp4", "caf\xEF\xBF\xBD.mp4"},
        {"overlong slash", "\xC0\xAF", false, "\\xc0\\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", false, "\\xed\\xa0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut sequence", "x\xE6\x97", false, "x\\xe6\\x97", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8);
        EXPECT_EQ(EscapeForLine(c.bytes), c.line);
        EXPECT_EQ(LossyUtf8(c.bytes), c.json);
        // Checked apart from the table, so that a wrong expected line cannot hide a raw newline.
        EXPECT_EQ(EscapeForLine(c.bytes).find('\n'), std::string::npos);
        std::string after = "x\t";  // appended, not written over
        AppendEscapedForLine(after, c.bytes);
        EXPECT_EQ(after, "x\t" + c.line);
    }
    // The length is explicit because the bytes begin with a NUL, where construction from a plain
    // pointer would stop and give an empty string.
    EXPECT_EQ(HexOf(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(TextEscape, JsonStringsEscapeWhatJsonNeedsAndCopyTheRest) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"", "\"\""},
        {"dir/a.mp4", "\"dir/a.mp4\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b\\", "\"a\\\\b\\\\\""},
        {"\n\r\tx", "\"\\n\\r\\tx\""},
        {std::string("a\0b\x01\x1f\x7f", 6), "\"a\\u0000b\\u0001\\u001f\\u007f\""},
        {"d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80", "\"d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A new writer for each case: a reused one would keep the earlier text and put a comma
        // before the next string.
        JsonWriter j;
        j.String(c.text);
        EXPECT_EQ(j.Text(), c.json);
    }
    // Into a buffer of the caller's, after what it holds.
    std::string buffer = "before\n";
    JsonWriter into(buffer);
    into.BeginObject();
    into.Key("k");
    into.String("v\"");
    // The string before left a finished value, so this key writes the separating comma itself; the
    // value after a key gets none.
    into.Key("n");
    into.Int(-3);
    into.EndObject();
    EXPECT_EQ(buffer, "before\n{\"k\": \"v\\\"\", \"n\": -3}");
    EXPECT_EQ(into.Text(), buffer);
}

}  // namespace
