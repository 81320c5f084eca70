/*
 * Decodes runs of big-endian 32-bit words to native 32-bit or zero-extended 64-bit values, totals
 * them, and writes 12-byte entries whose first word counts up. The functions ending in Via check
 * their arguments, replace a path the processor cannot run with the scalar one, and dispatch to a
 * loop; those without a path argument pass the best one for the processor. Each vector loop
 * handles whole groups of words and leaves the remainder to its scalar counterpart, so the scalar
 * loops define the result that the vector loops must match bit for bit. No state is kept between
 * calls.
 */
#include "WordRuns.h"
#include "ByteOrder.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The vector code relies on per-function target attributes and __builtin_cpu_supports, which GCC
// and Clang offer; other compilers and processors get the scalar loops alone.
#define TARVIX_WORD_RUNS_X86 1
#include <immintrin.h>
#endif

namespace {

// `out`, when not null, receives the words decoded.
WordRunTotals ScalarSumAndLargest(uint32_t* out, const uint8_t* bytes, size_t count, WordRunTotals t) {
    // `t` comes in with the totals of the words already handled, which lets a vector loop finish
    // its tail here; with `count` zero it goes back unchanged.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = LoadU32BE(bytes + i * 4);
        if (out) out[i] = v;
        t.largest = v > t.largest ? v : t.largest;
        t.sum += v;
    }
    return t;
}

// Needs room for count * 12 bytes at `out`. The number is 32-bit and wraps: from first =
// 0xFFFFFFFF, two entries are numbered 0xFFFFFFFF and 0.
void ScalarTriples(uint8_t* out, uint32_t first, uint32_t second, uint32_t third, size_t count) {
    for (size_t i = 0; i < count; ++i, out += 12) {
        StoreU32BE(out, first + static_cast<uint32_t>(i));
        StoreU32BE(out + 4, second);
        StoreU32BE(out + 8, third);
    }
}

// The words are unsigned, so the upper half of each result is zero even for a word of 0x80000000
// or more.
void ScalarWiden(uint64_t* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = LoadU32BE(bytes + i * 4);
}

void ScalarDecode(uint32_t* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = LoadU32BE(bytes + i * 4);
}

#ifdef TARVIX_WORD_RUNS_X86

// The sum is kept in 32-bit lanes, where widening to 64-bit lanes would cost two more shuffles
// per vector: a lane sums its words modulo 2^32 and, exactly, their high 16-bit halves, which
// take 65,536 steps to reach 2^32. The exact sum of the low halves is then the difference of the
// two modulo 2^32 (it too stays below 2^32 within a block), and each block's
// high * 2^16 + low goes into the 64-bit total. The order of additions does not change a sum
// modulo 2^64.
constexpr size_t kStepsPerBlock = 65536;

// One block's exact sum from each lane's sum of high halves and its sum modulo 2^32.
template <size_t N>
uint64_t BlockSum(const uint32_t (&high)[N], const uint32_t (&all)[N]) {
    uint64_t sum = 0;
    for (size_t k = 0; k < N; ++k) {
        // The 32-bit shift drops the upper bits on purpose, to match what `all` lost. A lane that
        // saw 0xFFFFFFFF and 2 has high = 65535 and all = 1; 1 - 0xFFFF0000 gives 65537, the exact
        // sum of the low halves 65535 and 2.
        const uint32_t low = all[k] - (high[k] << 16);  // modulo 2^32
        // Widened before the shift, since the high part can need 48 bits. In the same example
        // 65535 * 65536 + 65537 = 4294967297, which is 0xFFFFFFFF + 2.
        sum += (uint64_t{high[k]} << 16) + low;
    }
    return sum;
}

// Spills the lanes to arrays for the scalar arithmetic; the aligned stores would fault without the
// alignas. The target attribute lets this function use AVX2 in a file compiled for less, so it may
// run only once the processor is known to have it.
__attribute__((target("avx2"))) uint64_t Avx2BlockSum(__m256i high, __m256i all) {
    alignas(32) uint32_t h[8], a[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), high);
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), all);
    return BlockSum(h, a);
}

// Takes sixteen words a step in two vectors, each with its own accumulators, so that neither chain
// of additions waits for the other. Loads and stores are the unaligned forms: `bytes` and `out`
// may start at any address.
__attribute__((target("avx2"))) WordRunTotals Avx2SumAndLargest(uint32_t* out, const uint8_t* bytes, size_t count) {
    // The byte shuffle works within each 128-bit half, hence the same sixteen indices twice.
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i zero = _mm256_setzero_si256();
    __m256i largest0 = zero, largest1 = zero;
    WordRunTotals t;
    size_t i = 0;
    while (count - i >= 16) {
        // Capping the steps keeps the high-half sums exact: 65,536 * 65,535 is still below 2^32.
        // For 1,048,600 words the first block takes 65,536 steps (1,048,576 words), the second a
        // single step of 16, and the last 8 words go to the scalar loop.
        const size_t steps = (count - i) / 16 < kStepsPerBlock ? (count - i) / 16 : kStepsPerBlock;
        const size_t blockEnd = i + steps * 16;
        // The sums start again with each block, or their lanes would overflow; the largest values
        // cannot overflow and run on across blocks.
        __m256i high0 = zero, all0 = zero, high1 = zero, all1 = zero;
        for (; i < blockEnd; i += 16) {
            const __m256i a =
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4)), swap);
            const __m256i b =
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4 + 32)), swap);
            if (out) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), b);
            }
            // An unsigned comparison: a signed one would rank 0x80000000 and above below zero.
            largest0 = _mm256_max_epu32(largest0, a);
            largest1 = _mm256_max_epu32(largest1, b);
            // The shift fills with zeros, so the high half counts as 0 to 65535, as BlockSum
            // requires.
            high0 = _mm256_add_epi32(high0, _mm256_srli_epi32(a, 16));
            all0 = _mm256_add_epi32(all0, a);
            high1 = _mm256_add_epi32(high1, _mm256_srli_epi32(b, 16));
            all1 = _mm256_add_epi32(all1, b);
        }
        t.sum += Avx2BlockSum(high0, all0) + Avx2BlockSum(high1, all1);
    }
    // The largest word may sit in any lane of either accumulator: the two are merged first, then
    // the eight lanes.
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_max_epu32(largest0, largest1));
    for (uint32_t lane : lanes) t.largest = lane > t.largest ? lane : t.largest;
    // At most 15 words are left. `i` is added to `out` only when it is not null, since null tells
    // the scalar loop to store nothing.
    return ScalarSumAndLargest(out ? out + i : nullptr, bytes + i * 4, count - i, t);
}

// Sixteen lanes this time, and the aligned stores ask for 64-byte alignment.
__attribute__((target("avx512f,avx512bw"))) uint64_t Avx512BlockSum(__m512i high, __m512i all) {
    alignas(64) uint32_t h[16], a[16];
    _mm512_store_si512(h, high);
    _mm512_store_si512(a, all);
    return BlockSum(h, a);
}

// The AVX2 loop at twice the width: the sum and largest of a long size table are one pass over
// memory just filled, and wider vectors halve the instructions of that pass.
__attribute__((target("avx512f,avx512bw"))) WordRunTotals Avx512SumAndLargest(uint32_t* out, const uint8_t* bytes,
                                                                              size_t count) {
    // The zero-masked forms with every lane set are the plain instructions; GCC 12's plain forms
    // start from an undefined vector that its own warnings then flag.
    constexpr __mmask16 kAll = 0xFFFF;
    // The arguments run from the highest lane to the lowest, and the lowest byte of each is the
    // index for the lowest byte of its lane: 0x00010203 puts source byte 3 first, then 2, 1 and 0.
    // The four indices repeat for each 128-bit part because the shuffle does not cross them.
    const __m512i swap = _mm512_set_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203, 0x0c0d0e0f, 0x08090a0b,
                                          0x04050607, 0x00010203, 0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203,
                                          0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
    const __m512i zero = _mm512_setzero_si512();
    __m512i largest0 = zero, largest1 = zero;
    WordRunTotals t;
    size_t i = 0;
    // A step reads 128 bytes, so a run shorter than 32 words skips the loop and is summed wholly
    // by the scalar tail.
    while (count - i >= 32) {
        const size_t steps = (count - i) / 32 < kStepsPerBlock ? (count - i) / 32 : kStepsPerBlock;
        const size_t blockEnd = i + steps * 32;
        __m512i high0 = zero, all0 = zero, high1 = zero, all1 = zero;
        for (; i < blockEnd; i += 32) {
            const __m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(bytes + i * 4), swap);
            const __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(bytes + i * 4 + 64), swap);
            if (out) {
                _mm512_storeu_si512(out + i, a);
                _mm512_storeu_si512(out + i + 16, b);
            }
            largest0 = _mm512_maskz_max_epu32(kAll, largest0, a);
            largest1 = _mm512_maskz_max_epu32(kAll, largest1, b);
            high0 = _mm512_add_epi32(high0, _mm512_maskz_srli_epi32(kAll, a, 16));
            all0 = _mm512_add_epi32(all0, a);
            high1 = _mm512_add_epi32(high1, _mm512_maskz_srli_epi32(kAll, b, 16));
            all1 = _mm512_add_epi32(all1, b);
        }
        // Must come before the sums are reset for the next block; only the 64-bit total carries
        // on.
        t.sum += Avx512BlockSum(high0, all0) + Avx512BlockSum(high1, all1);
    }
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, _mm512_maskz_max_epu32(kAll, largest0, largest1));
    for (uint32_t lane : lanes) t.largest = lane > t.largest ? lane : t.largest;
    return ScalarSumAndLargest(out ? out + i : nullptr, bytes + i * 4, count - i, t);
}

// The four-lane form; the arrays need 16-byte alignment for these stores.
__attribute__((target("sse4.1"))) uint64_t Sse41BlockSum(__m128i high, __m128i all) {
    alignas(16) uint32_t h[4], a[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(h), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(a), all);
    return BlockSum(h, a);
}

// Eight words a step. SSE4.1 is needed for the unsigned 32-bit maximum; the byte shuffle alone
// would do with SSSE3.
__attribute__((target("sse4.1"))) WordRunTotals Sse41SumAndLargest(uint32_t* out, const uint8_t* bytes, size_t count) {
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i zero = _mm_setzero_si128();
    __m128i largest0 = zero, largest1 = zero;
    WordRunTotals t;
    size_t i = 0;
    while (count - i >= 8) {
        // The limit counts steps, not words, because each lane takes one word a step; a full block
        // here is 524,288 words.
        const size_t steps = (count - i) / 8 < kStepsPerBlock ? (count - i) / 8 : kStepsPerBlock;
        const size_t blockEnd = i + steps * 8;
        __m128i high0 = zero, all0 = zero, high1 = zero, all1 = zero;
        for (; i < blockEnd; i += 8) {
            const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4)), swap);
            const __m128i b =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4 + 16)), swap);
            if (out) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), b);
            }
            largest0 = _mm_max_epu32(largest0, a);
            largest1 = _mm_max_epu32(largest1, b);
            high0 = _mm_add_epi32(high0, _mm_srli_epi32(a, 16));
            all0 = _mm_add_epi32(all0, a);
            high1 = _mm_add_epi32(high1, _mm_srli_epi32(b, 16));
            all1 = _mm_add_epi32(all1, b);
        }
        t.sum += Sse41BlockSum(high0, all0) + Sse41BlockSum(high1, all1);
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_max_epu32(largest0, largest1));
    for (uint32_t lane : lanes) t.largest = lane > t.largest ? lane : t.largest;
    // Up to seven words remain, and the scalar loop continues from the totals in `t`.
    return ScalarSumAndLargest(out ? out + i : nullptr, bytes + i * 4, count - i, t);
}

// With nothing summed there is no lane to overflow, so the loop needs no blocks; up to seven words
// are left to the scalar decode.
__attribute__((target("avx2"))) void Avx2Decode(uint32_t* out, const uint8_t* bytes, size_t count) {
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(v, swap));
    }
    ScalarDecode(out + i, bytes + i * 4, count - i);
}

// The same at four words a step, leaving at most three.
__attribute__((target("ssse3"))) void Ssse3Decode(uint32_t* out, const uint8_t* bytes, size_t count) {
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, swap));
    }
    ScalarDecode(out + i, bytes + i * 4, count - i);
}

// Four entries are 48 bytes, three vectors: the shared words stand in fixed patterns and the
// four numbers are shuffled, byte-swapped, into their places.
__attribute__((target("ssse3"))) void Ssse3Triples(uint8_t* out, uint32_t first, uint32_t second, uint32_t third,
                                                   size_t count) {
    // The places of the numbers stay zero, so that a plain OR can put them in.
    alignas(16) uint8_t pattern[48] = {};
    for (size_t k = 0; k < 4; ++k) {
        StoreU32BE(pattern + k * 12 + 4, second);
        StoreU32BE(pattern + k * 12 + 8, third);
    }
    const __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
    const __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
    const __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
    // Lanes of the numbers (little-endian in the register): n0 bytes 0-3 ... n3 bytes 12-15; -1 gives 0.
    const __m128i m0 = _mm_setr_epi8(3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, 7, 6, 5, 4);
    // Entries start at bytes 0, 12, 24 and 36 of the 48. The first two numbers therefore fall in
    // the first vector, the third at byte 24 - 16 = 8 of the second, and the fourth at byte 36 -
    // 32 = 4 of the last.
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 11, 10, 9, 8, -1, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, 15, 14, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i numbers = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(first)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i four = _mm_set1_epi32(4);
    size_t i = 0;
    for (; i + 4 <= count; i += 4, out += 48) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(p0, _mm_shuffle_epi8(numbers, m0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(p1, _mm_shuffle_epi8(numbers, m1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(p2, _mm_shuffle_epi8(numbers, m2)));
        numbers = _mm_add_epi32(numbers, four);  // wraps modulo 2^32 per lane, as the scalar sum does
    }
    // `out` has already moved on, but the number must be advanced here: with first = 10 and count
    // = 6 the loop writes 10 to 13 and the scalar tail starts at 14.
    ScalarTriples(out, first + static_cast<uint32_t>(i), second, third, count - i);
}

// Two words per 64-bit lane: the shuffle swaps each word's bytes and fills the upper half with zeros.
__attribute__((target("ssse3"))) void Ssse3Widen(uint64_t* out, const uint8_t* bytes, size_t count) {
    // `low` spreads words 0 and 1 of the input over one output vector, `high` words 2 and 3 over
    // the next; 16 bytes read become 32 written.
    const __m128i low = _mm_setr_epi8(3, 2, 1, 0, -1, -1, -1, -1, 7, 6, 5, 4, -1, -1, -1, -1);
    const __m128i high = _mm_setr_epi8(11, 10, 9, 8, -1, -1, -1, -1, 15, 14, 13, 12, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), _mm_shuffle_epi8(v, high));
    }
    ScalarWiden(out + i, bytes + i * 4, count - i);
}

// Tries the widest path first. AVX-512 needs both features, as the 512-bit byte shuffle belongs to
// BW and not to F. A processor without SSE4.1 gets the scalar path, even for the loops that need
// only SSSE3.
WordRunPath BestPath() {
    // Cheap after the first use: the run-time keeps the processor's features in a table.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return WordRunPath::kAvx512;
    if (__builtin_cpu_supports("avx2")) return WordRunPath::kAvx2;
    if (__builtin_cpu_supports("sse4.1")) return WordRunPath::kSse41;
    return WordRunPath::kScalar;
}

#else

WordRunPath BestPath() { return WordRunPath::kScalar; }

#endif

}  // namespace

// Where the vector code is not compiled in, the vector paths reach the default and count as
// unavailable, as does a value outside the enumeration.
bool WordRunPathAvailable(WordRunPath path) {
    switch (path) {
        case WordRunPath::kScalar: return true;
#ifdef TARVIX_WORD_RUNS_X86
        case WordRunPath::kSse41: return __builtin_cpu_supports("sse4.1");
        case WordRunPath::kAvx2: return __builtin_cpu_supports("avx2");
        case WordRunPath::kAvx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
        default: return false;
    }
}

// `out` may be null, and then the words are only totalled. With null `bytes` or no words the
// totals are empty and `out` is left untouched.
WordRunTotals DecodeSumAndLargestU32BEVia(WordRunPath path, uint32_t* out, const uint8_t* bytes, size_t count) {
    if (!bytes || count == 0) return WordRunTotals{};
    // Without this a path the processor lacks would run into an illegal instruction; falling back
    // changes the speed, not the result.
    if (!WordRunPathAvailable(path)) path = WordRunPath::kScalar;
#ifdef TARVIX_WORD_RUNS_X86
    if (path == WordRunPath::kAvx512) return Avx512SumAndLargest(out, bytes, count);
    if (path == WordRunPath::kAvx2) return Avx2SumAndLargest(out, bytes, count);
    if (path == WordRunPath::kSse41) return Sse41SumAndLargest(out, bytes, count);
#endif
    return ScalarSumAndLargest(out, bytes, count, WordRunTotals{});
}

WordRunTotals SumAndLargestU32BEVia(WordRunPath path, const uint8_t* bytes, size_t count) {
    return DecodeSumAndLargestU32BEVia(path, nullptr, bytes, count);
}

// Unlike the totalling form, a null `out` here means there is nothing to do.
void DecodeU32BEVia(WordRunPath path, uint32_t* out, const uint8_t* bytes, size_t count) {
    if (!out || !bytes || count == 0) return;
    if (!WordRunPathAvailable(path)) path = WordRunPath::kScalar;
#ifdef TARVIX_WORD_RUNS_X86
    // The 16-byte path needs only SSSE3, which every SSE4.1 processor has; a plain decode is bound
    // by its stores, and the AVX2 loop serves the widest path too.
    if (path == WordRunPath::kAvx2 || path == WordRunPath::kAvx512) return Avx2Decode(out, bytes, count);
    if (path == WordRunPath::kSse41) return Ssse3Decode(out, bytes, count);
#endif
    ScalarDecode(out, bytes, count);
}

// Writes count * 12 bytes: a number counting up from `first`, then `second` and `third` unchanged
// in each entry. Null `out` or a zero count writes nothing.
void WriteNumberedTriplesU32BEVia(WordRunPath path, uint8_t* out, uint32_t first, uint32_t second, uint32_t third,
                                  size_t count) {
    if (!out || count == 0) return;
    if (!WordRunPathAvailable(path)) path = WordRunPath::kScalar;
#ifdef TARVIX_WORD_RUNS_X86
    // 16-byte vectors serve both vector paths: the stores, not the width, bound this loop.
    if (path != WordRunPath::kScalar) return Ssse3Triples(out, first, second, third, count);
#endif
    ScalarTriples(out, first, second, third, count);
}

void DecodeU32BEToU64Via(WordRunPath path, uint64_t* out, const uint8_t* bytes, size_t count) {
    if (!out || !bytes || count == 0) return;
    if (!WordRunPathAvailable(path)) path = WordRunPath::kScalar;
#ifdef TARVIX_WORD_RUNS_X86
    // One 16-byte loop serves every vector path; a processor that offers any of them has SSSE3
    // too.
    if (path != WordRunPath::kScalar) return Ssse3Widen(out, bytes, count);
#endif
    ScalarWiden(out, bytes, count);
}

// The path is chosen anew on each call and checked again by the Via form, a cost per run and not
// per word.
void DecodeU32BEToU64(uint64_t* out, const uint8_t* bytes, size_t count) {
    DecodeU32BEToU64Via(BestPath(), out, bytes, count);
}

void WriteNumberedTriplesU32BE(uint8_t* out, uint32_t first, uint32_t second, uint32_t third, size_t count) {
    WriteNumberedTriplesU32BEVia(BestPath(), out, first, second, third, count);
}

WordRunTotals SumAndLargestU32BE(const uint8_t* bytes, size_t count) {
    return SumAndLargestU32BEVia(BestPath(), bytes, count);
}

void DecodeU32BE(uint32_t* out, const uint8_t* bytes, size_t count) { DecodeU32BEVia(BestPath(), out, bytes, count); }

// Decodes and totals in one pass over the bytes; with a null `out` it gives the same totals as
// SumAndLargestU32BE.
WordRunTotals DecodeSumAndLargestU32BE(uint32_t* out, const uint8_t* bytes, size_t count) {
    return DecodeSumAndLargestU32BEVia(BestPath(), out, bytes, count);
}
