// The whole-run word operations of the sample tables: every path (vector or not) must give what
// reading one big-endian word at a time gives, for any length, start and value.
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "WordRuns.h"

namespace {

struct Pattern {
    const char* name;
    uint32_t (*value)(size_t i, size_t count);
};

uint32_t Mixed(size_t i, size_t) { return static_cast<uint32_t>(i * 2654435761u + 12345u); }
uint32_t AllOnes(size_t, size_t) { return 0xFFFFFFFFu; }
uint32_t NearTop(size_t i, size_t) { return 0xFFFFFFF0u + static_cast<uint32_t>(i % 16); }
uint32_t LargestLast(size_t i, size_t count) { return i + 1 == count ? 0xFFFFFFFEu : static_cast<uint32_t>(i); }
uint32_t LargestFirst(size_t i, size_t) { return i == 0 ? 0x80000001u : 0x7FFFFFFFu; }
uint32_t Zeros(size_t, size_t) { return 0; }
// Signed-looking values: a signed maximum would pick 0x7F... over these.
uint32_t HighBit(size_t i, size_t) { return 0x80000000u | static_cast<uint32_t>(i); }

const Pattern kPatterns[] = {
    {"mixed", Mixed},
    {"all ones", AllOnes},
    {"near 2^32", NearTop},
    {"largest last", LargestLast},
    {"largest first", LargestFirst},
    {"zeros", Zeros},
    {"high bit", HighBit},
};

const WordRunPath kPaths[] = {WordRunPath::kScalar, WordRunPath::kSse41, WordRunPath::kAvx2, WordRunPath::kAvx512};
const char* Name(WordRunPath p) {
    return p == WordRunPath::kAvx512  ? "avx512"
           : p == WordRunPath::kAvx2  ? "avx2"
           : p == WordRunPath::kSse41 ? "sse4.1"
                                      : "scalar";
}

// `count` words written big-endian from byte `start` of a buffer with guard bytes around them.
std::vector<uint8_t> Words(const Pattern& pattern, size_t start, size_t count) {
    std::vector<uint8_t> bytes(start + count * 4 + 64, 0xA5);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = pattern.value(i, count);
        uint8_t* p = bytes.data() + start + i * 4;
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
    }
    return bytes;
}

TEST(WordRuns, EveryPathAgreesWithOneWordAtATime) {
    for (WordRunPath path : kPaths) {
        SCOPED_TRACE(Name(path));
        if (!WordRunPathAvailable(path)) continue;  // the scalar loop is always there
        for (const Pattern& pattern : kPatterns) {
            SCOPED_TRACE(pattern.name);
            for (size_t start = 0; start < 4; ++start) {
                for (size_t count = 0; count <= 70; ++count) {
                    SCOPED_TRACE(::testing::Message() << "start " << start << " count " << count);
                    const std::vector<uint8_t> bytes = Words(pattern, start, count);
                    uint64_t sum = 0;
                    uint32_t largest = 0;
                    std::vector<uint32_t> expected(count + 8, 0x5A5A5A5Au);
                    for (size_t i = 0; i < count; ++i) {
                        const uint32_t v = pattern.value(i, count);
                        sum += v;
                        if (v > largest) largest = v;
                        expected[i] = v;
                    }
                    const WordRunTotals totals = SumAndLargestU32BEVia(path, bytes.data() + start, count);
                    EXPECT_EQ(totals.sum, sum);
                    EXPECT_EQ(totals.largest, largest);
                    // Decoding writes exactly `count` words and nothing after them.
                    std::vector<uint32_t> out(count + 8, 0x5A5A5A5Au);
                    DecodeU32BEVia(path, out.data(), bytes.data() + start, count);
                    EXPECT_EQ(out, expected);
                    // Widened to 64 bits.
                    std::vector<uint64_t> wide(count + 8, 0x5A5A5A5A5A5A5A5Au),
                        wideExpected(count + 8, 0x5A5A5A5A5A5A5A5Au);
                    for (size_t i = 0; i < count; ++i) wideExpected[i] = expected[i];
                    DecodeU32BEToU64Via(path, wide.data(), bytes.data() + start, count);
                    EXPECT_EQ(wide, wideExpected);
                    // Both in one pass.
                    std::vector<uint32_t> both(count + 8, 0x5A5A5A5Au);
                    const WordRunTotals fused =
                        DecodeSumAndLargestU32BEVia(path, both.data(), bytes.data() + start, count);
                    EXPECT_EQ(fused.sum, sum);
                    EXPECT_EQ(fused.largest, largest);
                    EXPECT_EQ(both, expected);
                }
            }
        }
    }
}

TEST(WordRuns, LongRunsKeepTheirFullSixtyFourBitSum) {
    // Words of 2^32 - 1 sum far past 2^32: a total kept in 32-bit lanes would wrap. Over two
    // million of them run through several of the vector paths' blocks, and end in a tail.
    const size_t count = 2 * 16 * 65536 + 8 * 65536 + 37;
    const Pattern pattern{"all ones", AllOnes};
    const std::vector<uint8_t> bytes = Words(pattern, 1, count);
    for (WordRunPath path : kPaths) {
        SCOPED_TRACE(Name(path));
        const WordRunTotals totals = SumAndLargestU32BEVia(path, bytes.data() + 1, count);
        EXPECT_EQ(totals.sum, uint64_t{count} * 0xFFFFFFFFu);
        EXPECT_EQ(totals.largest, 0xFFFFFFFFu);
        std::vector<uint32_t> out(count);
        DecodeU32BEVia(path, out.data(), bytes.data() + 1, count);
        EXPECT_EQ(out, std::vector<uint32_t>(count, 0xFFFFFFFFu));
        std::vector<uint32_t> both(count);
        const WordRunTotals fused = DecodeSumAndLargestU32BEVia(path, both.data(), bytes.data() + 1, count);
        EXPECT_EQ(fused.sum, uint64_t{count} * 0xFFFFFFFFu);
        EXPECT_EQ(both, out);
    }
    // The chosen path gives the same.
    const WordRunTotals chosen = SumAndLargestU32BE(bytes.data() + 1, count);
    EXPECT_EQ(chosen.sum, uint64_t{count} * 0xFFFFFFFFu);
    EXPECT_EQ(chosen.largest, 0xFFFFFFFFu);
}

TEST(WordRuns, NumberedTriplesAreWhatStoringEachWordGives) {
    // Numbers near 2^32 wrap within and across the vector steps.
    for (WordRunPath path : kPaths) {
        SCOPED_TRACE(Name(path));
        for (uint32_t first : {0u, 1u, 0xFFFFFFFDu, 0xFFFFFFFFu, 0x12345678u}) {
            for (size_t count = 0; count <= 70; ++count) {
                SCOPED_TRACE(::testing::Message() << "first " << first << " count " << count);
                std::vector<uint8_t> expected(count * 12 + 16, 0xA5);
                for (size_t i = 0; i < count; ++i) {
                    const uint32_t words[3] = {static_cast<uint32_t>(first + i), 0x80000001u, 7u};
                    for (size_t w = 0; w < 3; ++w) {
                        for (size_t b = 0; b < 4; ++b) {
                            expected[1 + i * 12 + w * 4 + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
                        }
                    }
                }
                // Written from an odd byte on; the bytes around stay untouched.
                std::vector<uint8_t> out(count * 12 + 16, 0xA5);
                WriteNumberedTriplesU32BEVia(path, out.data() + 1, first, 0x80000001u, 7u, count);
                EXPECT_EQ(out, expected);
            }
        }
    }
}

TEST(WordRuns, NothingToReadGivesZeros) {
    for (WordRunPath path : kPaths) {
        SCOPED_TRACE(Name(path));
        const WordRunTotals none = SumAndLargestU32BEVia(path, nullptr, 5);
        EXPECT_EQ(none.sum, 0u);
        EXPECT_EQ(none.largest, 0u);
        uint32_t out = 7;
        DecodeU32BEVia(path, &out, nullptr, 1);
        EXPECT_EQ(out, 7u);
    }
}

}  // namespace
