/*
 * Converts between UTF-16, as Windows hands over names and arguments, and the UTF-8 used by the
 * rest of the tool. Both directions go through single code points and never fail: what is
 * malformed becomes U+FFFD, so such text does not survive a round trip.
 */
#include "WideText.h"

namespace {
// U+20AC takes the three-byte branch and gives E2 82 AC. Callers pass neither surrogates nor
// values above U+10FFFF, as nothing is checked here.
void AppendCodePoint(std::string& out, char32_t cp) {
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

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The length of the valid UTF-8 sequence at text[i] and its code point, or 0 when none starts there.
size_t DecodeOne(std::string_view text, size_t i, char32_t& cp) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t need;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + need >= text.size()) return 0;  // cut off at the end
    // Keeps the payload bits of the lead: 5, 4 or 3 of them for a need of 1, 2 or 3.
    char32_t value = lead & (0x3F >> need);
    for (size_t k = 1; k <= need; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return 0;
        value = (value << 6) | (c & 0x3F);
    }
    cp = value;
    return need + 1;
}
}  // namespace

std::string WideToUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char32_t u = text[i];
        // Reading text[i + 1] stays in bounds: text[i] is not 0, so at worst this is the
        // terminator, which is no low surrogate.
        if (IsHigh(u) && IsLow(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the increment consumes the low
            // half.
            AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (IsHigh(u) || IsLow(u)) {
            AppendCodePoint(out, 0xFFFD);
        } else {
            AppendCodePoint(out, u);
        }
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = DecodeOne(text, i, cp);
        if (n == 0) {
            // Only one byte is skipped, so a valid character right after a broken sequence is
            // still found.
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::vector<std::string> WideArgsToUtf8(int argc, const char16_t* const* argv) {
    std::vector<std::string> args;
    // A null array or a null entry ends the list early, so the result may hold fewer than argc
    // strings.
    for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(WideToUtf8(argv[i]));
    return args;
}
