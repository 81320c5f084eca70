#include "TextConv.h"
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include "WinApi.h"

TextLocaleScope::TextLocaleScope() = default;
TextLocaleScope::~TextLocaleScope() = default;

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

namespace {
constexpr uint32_t kReplacement = 0xFFFD;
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
            if (codePoint > 0xFFFF) {
                if (room - out < 2) break;  // never leave half a pair
                codePoint -= 0x10000;
                field[out++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
                field[out++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
            } else {
                field[out++] = static_cast<char16_t>(codePoint);
            }
            position += step;
        }
    }
    while (out < fieldChars) field[out++] = 0;
}
#endif
