#pragma once
#include <string>

// UTF-16 <-> UTF-8. A surrogate pair becomes one code point.
// Strict: false on an unpaired surrogate (a path with one names no file).
bool Utf16ToUtf8Strict(const char16_t* text, std::string& out);
// Lenient: an unpaired surrogate becomes U+FFFD. Stops at the first 0 or after `maxUnits`.
std::string Utf16ToUtf8(const char16_t* text, size_t maxUnits = static_cast<size_t>(-1));
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
