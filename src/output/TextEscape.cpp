#include "TextEscape.h"
#include <cstdint>

namespace {
// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF are not well formed).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b = byte(i);
    if (b < 0x80) return 1;
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

// True for the UTF-8 sequence of `n` bytes at `s[i]` when it is a C1 control (U+0080 to U+009F,
// NEL among them) or U+2028 / U+2029, which some readers take as line ends.
bool BreaksLines(std::string_view s, size_t i, size_t n) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    if (n == 2) return byte(i) == 0xC2 && byte(i + 1) <= 0x9F;
    return n == 3 && byte(i) == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9);
}

void AppendHexByte(std::string& out, uint8_t b) {
    static const char digits[] = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
}
}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string EscapeForLine(std::string_view bytes) {
    std::string out;
    AppendEscapedForLine(out, bytes);
    return out;
}

void AppendEscapedForLine(std::string& out, std::string_view bytes) {
    // Most names are printable ASCII and go out as they are, in one piece.
    bool plain = true;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b >= 0x7f || b == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.append(bytes);
        return;
    }
    out.reserve(out.size() + bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        size_t n = Utf8SequenceLength(bytes, i);
        if (n > 1 && !BreaksLines(bytes, i, n)) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        if (n > 1) {
            // A C1 control or a line or paragraph separator: readers that split lines on them
            // would see two lines. Written as its bytes, so that it still decodes back.
            for (size_t k = 0; k < n; ++k) {
                out += "\\x";
                AppendHexByte(out, static_cast<uint8_t>(bytes[i + k]));
            }
            i += n;
            continue;
        }
        ++i;
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\r') {
            out += "\\r";
        } else if (n == 0 || b < 0x20 || b == 0x7f) {
            out += "\\x";
            AppendHexByte(out, b);
        } else {
            out += static_cast<char>(b);
        }
    }
}

std::string LossyUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string HexOf(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) AppendHexByte(out, static_cast<uint8_t>(c));
    return out;
}
