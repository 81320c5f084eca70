/*
 * Two independent helpers without shared state: one scales a byte count by repeated division, the
 * other backs a cut up to a character boundary.
 */
#include "ScanFormat.h"
#include <cstdio>
#include <iterator>

std::string ReadableBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // 1536 is divided once, giving "1.5 KiB"; the index check keeps `unit` inside the table.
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
    // `text[cut]` is the first byte dropped: while it continues a character, the cut moves back,
    // so "é" at width 1 becomes empty.
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}
