#include <gtest/gtest.h>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>
#include "TextConv.h"

namespace {

constexpr size_t kField = 260;

// Runs a test body under a locale and restores the previous one afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) {
        const char* previous = setlocale(LC_ALL, nullptr);
        saved = previous ? previous : "C";
        active = setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { setlocale(LC_ALL, saved.c_str()); }
    bool Active() const { return active; }

private:
    std::string saved;
    bool active = false;
};

// Sets up the first UTF-8 locale the machine has; the test skips when there is none.
#define REQUIRE_UTF8_LOCALE(scope)                                             \
    LocaleScope scope("C.UTF-8");                                              \
    if (!scope.Active()) {                                                     \
        if (!setlocale(LC_ALL, "C.utf8") && !setlocale(LC_ALL, "en_US.UTF-8")) \
            GTEST_SKIP() << "no UTF-8 locale on this machine";                 \
    }

// Converts into a field first filled with garbage; returns the text part and checks that the
// rest of the field is zero.
std::u16string Convert(const char* text, size_t fieldChars = kField) {
    std::u16string field(fieldChars, u'\xAAAA');
    ConvertTextToField(text, field.data(), fieldChars);
    size_t end = field.find(u'\0');
    EXPECT_NE(end, std::u16string::npos) << "field not terminated";
    if (end == std::u16string::npos) return field;
    for (size_t i = end; i < fieldChars; ++i) EXPECT_EQ(field[i], 0) << "at " << i;
    return field.substr(0, end);
}

}  // namespace

TEST(TextConv, AsciiInTheCLocaleFillsTheRestWithZeros) {
    LocaleScope scope("C");
    ASSERT_TRUE(scope.Active());
    EXPECT_EQ(Convert("Hello"), u"Hello");
    EXPECT_EQ(Convert("ab\0cd"), u"ab");
    EXPECT_EQ(Convert(""), u"");
    EXPECT_EQ(Convert(nullptr), u"");
}

// The C locale's encoding is ASCII: bytes above 0x7F are no characters of it.
TEST(TextConv, HighBytesInTheCLocaleBecomeReplacementCharacters) {
    LocaleScope scope("C");
    ASSERT_TRUE(scope.Active());
    EXPECT_EQ(Convert("caf\xC3\xA9!"), u"caf\uFFFD\uFFFD!");
}

struct Utf8Case {
    const char* text;
    std::u16string expected;
};
const Utf8Case kUtf8Cases[] = {
    {"caf\xC3\xA9", u"caf\u00E9"},
    {"\xE2\x82\xAC"
     "5",
     u"\u20AC"
     "5"},
    {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // above U+FFFF: a surrogate pair
    {"a\xFF"
     "b",
     u"a\uFFFD"
     "b"},                            // invalid byte, then go on
    {"a\xE2\x82", u"a\uFFFD\uFFFD"},  // sequence cut off by the end
    {"\xC0\xAF"
     "x",
     u"\uFFFD\uFFFD"
     "x"},                                    // overlong form
    {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    {"\x80\xE2\x82\xAC", u"\uFFFD\u20AC"},    // stray continuation byte
};

TEST(TextConv, Utf8LocaleDecodesAndReplacesEachUndecodableByte) {
    REQUIRE_UTF8_LOCALE(scope);
    for (const Utf8Case& c : kUtf8Cases) EXPECT_EQ(Convert(c.text), c.expected) << c.text;
}

// The Windows API DLL and tool read texts as UTF-8 whatever the code page: the same answers as a
// UTF-8 locale, in any locale.
std::u16string ConvertUtf8(const std::string& text, size_t fieldChars = kField) {
    std::u16string field(fieldChars, u'\xAAAA');
    ConvertUtf8TextToField(text.c_str(), field.data(), fieldChars);
    size_t end = field.find(u'\0');
    EXPECT_NE(end, std::u16string::npos) << "field not terminated";
    if (end == std::u16string::npos) return field;
    for (size_t i = end; i < fieldChars; ++i) EXPECT_EQ(field[i], 0) << "at " << i;
    return field.substr(0, end);
}

TEST(TextConv, Utf8ConversionIgnoresTheLocale) {
    LocaleScope scope("C");
    ASSERT_TRUE(scope.Active());
    for (const Utf8Case& c : kUtf8Cases) EXPECT_EQ(ConvertUtf8(c.text), c.expected) << c.text;
    EXPECT_EQ(ConvertUtf8("a\xF0\x9F\x98\x80", 3), u"a");  // never half a pair
    EXPECT_EQ(ConvertUtf8(std::string(400, 'y')), std::u16string(259, u'y'));
    char16_t guard = u'G';
    ConvertUtf8TextToField("abc", &guard, 0);
    EXPECT_EQ(guard, u'G');
}

// Every string of up to three bytes drawn from the bytes where UTF-8's rules change (and a
// sample of longer ones) reads the same as through a UTF-8 locale's mbrtowc.
TEST(TextConv, Utf8ConversionMatchesTheUtf8Locale) {
    REQUIRE_UTF8_LOCALE(scope);
    const unsigned char edges[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                   0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};
    std::vector<std::string> texts;
    for (unsigned char a : edges) {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (unsigned char b : edges) {
            texts.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
            for (unsigned char c : edges)
                texts.push_back(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        }
    }
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int k = 0; k < 6; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += static_cast<char>(edges[(seed >> 16) % sizeof(edges)]);
        }
        texts.push_back(text);
    }
    size_t differ = 0;
    for (const std::string& text : texts) {
        if (Convert(text.c_str()) == ConvertUtf8(text) || ++differ > 5) continue;
        std::string hex;
        for (unsigned char byte : text) hex += " " + std::to_string(byte);
        ADD_FAILURE() << "the conversions differ on the bytes" << hex;
    }
    EXPECT_EQ(differ, 0u) << "of " << texts.size();
}

TEST(TextConv, KeepsTheFieldTerminatedAndNeverSplitsAPair) {
    REQUIRE_UTF8_LOCALE(scope);
    EXPECT_EQ(Convert("abcdef", 4), u"abc");
    EXPECT_EQ(Convert("a\xF0\x9F\x98\x80", 3), u"a");  // the pair needs two units, one is left
    EXPECT_EQ(Convert("a\xF0\x9F\x98\x80", 4), u"a\xD83D\xDE00");
    EXPECT_EQ(Convert("x", 1), u"");

    std::string longest(259, 'x');
    EXPECT_EQ(Convert(longest.c_str()), std::u16string(259, u'x'));
    std::string tooLong(400, 'y');
    EXPECT_EQ(Convert(tooLong.c_str()), std::u16string(259, u'y'));
}

TEST(TextConv, EmptyFieldIsNotTouched) {
    char16_t guard = u'G';
    ConvertTextToField("abc", &guard, 0);
    EXPECT_EQ(guard, u'G');
    ConvertTextToField("abc", nullptr, 10);  // must not crash
}
