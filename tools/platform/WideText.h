#pragma once
// The tool's two text forms on Windows: the system hands it UTF-16 (the command line, the
// console) and it works in UTF-8. Plain functions, the same on every system.
#include <string>
#include <string_view>
#include <vector>

// UTF-16 up to its first 0 as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string WideToUtf8(const char16_t* text);
// UTF-8 as UTF-16; each byte that starts no valid sequence (and each cut-off sequence) becomes
// one U+FFFD, so text already escaped stays as it was and other bytes are still shown.
std::u16string Utf8ToWide(std::string_view text);
// The arguments of a wide command line, each as UTF-8, in their order.
std::vector<std::string> WideArgsToUtf8(int argc, const char16_t* const* argv);
