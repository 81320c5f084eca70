#pragma once
// What the scan writes for one file, in the text and the JSON Lines forms, and which names it
// judges. Apart from the command so that the tests can check the lines themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "StatusLine.h"

// One of the usual extensions of MP4 / QuickTime files ends the name, in any case.
bool HasMovieExtension(std::string_view name);

// One JSON object: the status keys, then bytes. Ends with a newline.
std::string FormatJsonLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`.
void AppendJsonLine(std::string& out, std::string_view path, const ScanResult& result);
// The first bytes of a UTF-8 text, at most `width` of them, without splitting a character.
std::string CutUtf8(std::string text, size_t width);
// A byte count in the largest binary unit that keeps it at 1 or more, with one decimal:
// "512 B", "1.5 KiB", "118.2 MiB", "2.0 GiB" (up to EiB).
std::string ReadableBytes(uint64_t bytes);
