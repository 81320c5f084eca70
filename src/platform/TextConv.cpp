#include "TextConv.h"
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Reads one character of the UTF-8 bytes at `text` (`length` of them, at least one) as a UTF-8
// locale's mbrtowc does: its number of bytes, with the code point in `codePoint`; 0 when the bytes
// are no character (a byte that cannot lead, a missing continuation byte, an overlong form, a
// surrogate) or are cut off by the end. As there, the old forms of five and six bytes and those of
// four above U+10FFFF are read whole, as one character the caller marks as not one.
size_t ReadUtf8Character(const unsigned char* text, size_t length, uint32_t& codePoint) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t size;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below
        if (lead == 0xED) high = 0x9F;  // the surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        size = 4;
        if (lead == 0xF0) low = 0x90;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
        size = 5;
        if (lead == 0xF8) low = 0x88;
    } else if (lead >= 0xFC && lead <= 0xFD) {
        size = 6;
        if (lead == 0xFC) low = 0x84;
    } else {
        return 0;
    }
    if (length < size) return 0;
    if (text[1] < low || text[1] > high) return 0;
    uint32_t value = lead & (0x7F >> size);
    for (size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    codePoint = value;
    return size;
}

// Writes one code point into the field as UTF-16 at `out`, which it moves on; false, with nothing
// written, when a surrogate pair would not fit in the room left, so that no half pair is left.
bool StoreInField(uint32_t codePoint, char16_t* field, size_t room, size_t& out) {
    if (codePoint <= 0xFFFF) {
        field[out++] = static_cast<char16_t>(codePoint);
        return true;
    }
    if (room - out < 2) return false;
    codePoint -= 0x10000;
    field[out++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
    field[out++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    return true;
}

}  // namespace

void ConvertUtf8TextToField(const char* text, char16_t* field, size_t fieldChars) {
    if (!field || fieldChars == 0) return;
    const size_t room = fieldChars - 1;
    size_t out = 0;
    if (text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        const size_t length = strlen(text);
        size_t position = 0;
        while (position < length && out < room) {
            uint32_t codePoint = kReplacement;
            size_t step = ReadUtf8Character(bytes + position, length - position, codePoint);
            if (step == 0) {
                codePoint = kReplacement;  // one byte marked, the next read afresh
                step = 1;
            }
            if (codePoint > 0x10FFFF) codePoint = kReplacement;
            if (!StoreInField(codePoint, field, room, out)) break;
            position += step;
        }
    }
    while (out < fieldChars) field[out++] = 0;
}

#if defined(_WIN32)
#include "WinApi.h"

TextLocaleScope::TextLocaleScope() = default;
TextLocaleScope::~TextLocaleScope() = default;

#if defined(TARVIX_TEXT_UTF8)
// The C API DLL and the tool read the texts as UTF-8, as the other systems' UTF-8 locales do, so
// that a title reads the same there and here whatever the ANSI code page.
void ConvertTextToField(const char* text, char16_t* field, size_t fieldChars) {
    ConvertUtf8TextToField(text, field, fieldChars);
}
#else
void ConvertTextToField(const char* text, char16_t* field, size_t fieldChars) {
    if (!field || fieldChars == 0) return;
    memset(field, 0, fieldChars * sizeof(char16_t));
    if (!text || !*text) return;
    size_t length = strlen(text);
    int bytes = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    int room = fieldChars - 1 > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(fieldChars - 1);
    if (room == 0) return;  // 0 would ask for the needed size instead of converting
    // char16_t and wchar_t are both UTF-16 code units on Windows. Every ANSI code page yields at
    // most one unit per byte, so the texts of the user data (at most 259 bytes) always fit.
    int written = MultiByteToWideChar(kAnsiCodePage, 0, text, bytes, reinterpret_cast<wchar_t*>(field), room);
    // A text that does not fit fails the call, which may have written part of it.
    if (written <= 0) memset(field, 0, fieldChars * sizeof(char16_t));
}
#endif

#else
#include <langinfo.h>
#include <locale.h>
#include <cwchar>
#include <initializer_list>

TextLocaleScope::TextLocaleScope() {
    // The plain locale's character set is ASCII ("ANSI_X3.4-1968" in glibc), one byte a character.
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || (std::strcmp(codeset, "ANSI_X3.4-1968") != 0 && std::strcmp(codeset, "US-ASCII") != 0)) return;
    for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        locale_t locale = newlocale(LC_CTYPE_MASK, utf8, static_cast<locale_t>(0));
        if (!locale) continue;
        made = locale;
        previous = uselocale(locale);
        return;
    }
}

TextLocaleScope::~TextLocaleScope() {
    if (!made) return;
    uselocale(static_cast<locale_t>(previous));
    freelocale(static_cast<locale_t>(made));
}

void ConvertTextToField(const char* text, char16_t* field, size_t fieldChars) {
    if (!field || fieldChars == 0) return;
    const size_t room = fieldChars - 1;
    size_t out = 0;
    if (text) {
        const size_t length = strlen(text);
        size_t position = 0;
        std::mbstate_t state{};
        while (position < length && out < room) {
            wchar_t wide = 0;
            size_t step = std::mbrtowc(&wide, text + position, length - position, &state);
            uint32_t codePoint;
            if (step == static_cast<size_t>(-1) || step == static_cast<size_t>(-2) || step == 0) {
                // Not a character of the encoding, or cut off by the end of the text: mark this
                // one byte and start afresh at the next.
                state = std::mbstate_t{};
                codePoint = kReplacement;
                step = 1;
            } else {
                codePoint = static_cast<uint32_t>(wide);
            }
            // Some C libraries map undecodable bytes to lone surrogates; keep the field valid UTF-16.
            if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = kReplacement;
            if (!StoreInField(codePoint, field, room, out)) break;
            position += step;
        }
    }
    while (out < fieldChars) field[out++] = 0;
}
#endif
