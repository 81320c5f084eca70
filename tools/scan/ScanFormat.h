#pragma once
// What the scan command writes on the terminal besides its lines: the progress line's cut and the
// summary's byte counts. Apart from the command so that the tests can check them.
#include <cstddef>
#include <cstdint>
#include <string>
// The first bytes of a UTF-8 text, at most `width` of them, without splitting a character.
std::string CutUtf8(std::string text, size_t width);
// A byte count in the largest binary unit that keeps it at 1 or more, with one decimal:
// "512 B", "1.5 KiB", "118.2 MiB", "2.0 GiB" (up to EiB).
std::string ReadableBytes(uint64_t bytes);
