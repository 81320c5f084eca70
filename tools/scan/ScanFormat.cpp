#include "ScanFormat.h"
#include <cstdio>
#include <cstring>
#include <iterator>
#include "FileIO.h"
#include "TextEscape.h"

namespace {
// Without the dot; every one is 2 to 4 characters long.
const std::string_view kMovieExtensions[] = {"mp4", "m4a", "m4p",  "m4b",  "m4v",  "m4r",  "mov",  "qt",  "3gp", "3g2",
                                             "f4v", "f4a", "ismv", "isma", "cmfv", "cmfa", "mp4v", "m4s", "dash"};
constexpr size_t kLongestExtension = 4;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool HasMovieExtension(std::string_view name) {
    // Called for every name of a walk: only the text after the last dot is looked at.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 > kLongestExtension) return false;
    char lower[kLongestExtension];
    size_t n = name.size() - dot - 1;
    for (size_t i = 0; i < n; ++i) lower[i] = Lower(name[dot + 1 + i]);
    std::string_view ext(lower, n);
    for (std::string_view known : kMovieExtensions) {
        if (ext == known) return true;
    }
    return false;
}

std::string ReadableBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
    return buf;
}

std::string CutUtf8(std::string text, size_t width) {
    if (text.size() <= width) return text;
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::string FormatJsonLine(std::string_view path, const ScanResult& result) {
    std::string line;
    AppendJsonLine(line, path, result);
    return line;
}

void AppendJsonLine(std::string& out, std::string_view path, const ScanResult& result) {
    AppendScanJson(out, path, result, ReasonText(result));
    out += '\n';
}
