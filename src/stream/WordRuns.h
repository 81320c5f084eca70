#pragma once
#include <cstddef>
#include <cstdint>

// Whole runs of big-endian 32-bit words, as the sample tables hold them. On x86-64 (GCC and
// clang) the machine's vector byte shuffles are used where the processor has them, chosen at
// run time; every path gives exactly what the one-word-at-a-time loop gives.

struct WordRunTotals {
    uint64_t sum = 0;      // wraps modulo 2^64, as a 64-bit running total would
    uint32_t largest = 0;  // 0 for an empty run
};

enum class WordRunPath { kScalar, kSse41, kAvx2, kAvx512 };

// The sum and the largest of `count` words at `bytes` (any alignment).
WordRunTotals SumAndLargestU32BE(const uint8_t* bytes, size_t count);
// Both in one pass: the words go to `out` (when not null) and their sum and largest are returned.
WordRunTotals DecodeSumAndLargestU32BE(uint32_t* out, const uint8_t* bytes, size_t count);
// Writes the `count` words at `bytes` to `out` in the machine's order.
void DecodeU32BE(uint32_t* out, const uint8_t* bytes, size_t count);

// Writes the `count` words at `bytes` to `out` widened to 64 bits.
void DecodeU32BEToU64(uint64_t* out, const uint8_t* bytes, size_t count);
// Writes `count` entries of three big-endian words: first + i (wrapping modulo 2^32), then
// `second` and `third`; 12 * count bytes at `out` (any alignment).
void WriteNumberedTriplesU32BE(uint8_t* out, uint32_t first, uint32_t second, uint32_t third, size_t count);

// The same through one chosen path, for tests and benchmarks; a path the processor (or the
// build) lacks runs the scalar loop.
WordRunTotals SumAndLargestU32BEVia(WordRunPath path, const uint8_t* bytes, size_t count);
WordRunTotals DecodeSumAndLargestU32BEVia(WordRunPath path, uint32_t* out, const uint8_t* bytes, size_t count);
void WriteNumberedTriplesU32BEVia(WordRunPath path, uint8_t* out, uint32_t first, uint32_t second, uint32_t third,
                                  size_t count);
void DecodeU32BEToU64Via(WordRunPath path, uint64_t* out, const uint8_t* bytes, size_t count);
void DecodeU32BEVia(WordRunPath path, uint32_t* out, const uint8_t* bytes, size_t count);
// Whether `path` really runs on this processor and build.
bool WordRunPathAvailable(WordRunPath path);
