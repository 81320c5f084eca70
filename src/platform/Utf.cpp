/*
 * Converts text between UTF-16 and UTF-8 in both directions. Both UTF-16 readers share one
 * decoding loop, which joins surrogate pairs and appends each code point as UTF-8; they differ
 * only in whether an unpaired surrogate ends the work or is replaced. The way back checks the
 * UTF-8 itself and continues past bad bytes.
 */
#include "Utf.h"

namespace {

// Decodes UTF-16 up to the first 0 or maxUnits; returns false at an unpaired surrogate when strict.
bool Decode(const char16_t* text, size_t maxUnits, bool strict, std::string& out) {
    out.clear();
    if (!text) return true;
    for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        char32_t u = text[i];
        // The low half must also lie within maxUnits, so a pair cut by the limit counts as
        // unpaired. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            char32_t low = text[++i];
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // The text before the surrogate stays in `out`, so a caller must heed the result.
            if (strict) return false;
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return true;
}

}  // namespace

bool Utf16ToUtf8Strict(const char16_t* text, std::string& out) {
    return Decode(text, static_cast<size_t>(-1), true, out);
}

// Does not check `cp`: a surrogate would be written as three bytes, so callers replace it first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(const char16_t* text, size_t maxUnits) {
    std::string out;
    Decode(text, maxUnits, false, out);
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xF4) {
            size_t need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            // Keeps the lead byte's payload: five bits for need 1, four for 2, three for 3.
            char32_t v = c & (0x3F >> need);
            size_t k = 1;
            for (; k <= need && i + k < n; ++k) {
                unsigned char cc = static_cast<unsigned char>(text[i + k]);
                if ((cc & 0xC0) != 0x80) break;
                v = (v << 6) | (cc & 0x3F);
            }
            if (k == need + 1) {
                static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
                // The shortest-form check also needs the whole value: E0 80 80 decodes to 0, below
                // 0x800, and becomes one U+FFFD for all three bytes.
                if (v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need + 1;
                } else {
                    len = need + 1;
                }
            } else {
                // Skips the lead and the continuation bytes that matched, but not the byte that
                // broke the sequence: E2 82 41 gives U+FFFD, then 'A'.
                len = k;
            }
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}
