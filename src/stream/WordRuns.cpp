#include "WordRuns.h"
#include "ByteOrder.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVIX_WORD_RUNS_X86 1
#include <immintrin.h>
#endif

namespace {

WordRunTotals ScalarSumAndLargest(const uint8_t* bytes, size_t count, WordRunTotals t) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = LoadU32BE(bytes + i * 4);
        t.largest = v > t.largest ? v : t.largest;
        t.sum += v;
    }
    return t;
}

void ScalarDecode(uint32_t* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = LoadU32BE(bytes + i * 4);
}

#ifdef TARVIX_WORD_RUNS_X86

// Sums of 32-bit lanes go into 64-bit lanes (high halves zero), so no lane can wrap before the
// 64-bit total would; the order of additions does not change a sum modulo 2^64.
__attribute__((target("avx2"))) WordRunTotals Avx2SumAndLargest(const uint8_t* bytes, size_t count) {
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i zero = _mm256_setzero_si256();
    __m256i largest0 = zero, largest1 = zero;
    __m256i sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4)), swap);
        const __m256i b =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4 + 32)), swap);
        largest0 = _mm256_max_epu32(largest0, a);
        largest1 = _mm256_max_epu32(largest1, b);
        sum0 = _mm256_add_epi64(sum0, _mm256_unpacklo_epi32(a, zero));
        sum1 = _mm256_add_epi64(sum1, _mm256_unpackhi_epi32(a, zero));
        sum2 = _mm256_add_epi64(sum2, _mm256_unpacklo_epi32(b, zero));
        sum3 = _mm256_add_epi64(sum3, _mm256_unpackhi_epi32(b, zero));
    }
    const __m256i largest = _mm256_max_epu32(largest0, largest1);
    const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(sum0, sum1), _mm256_add_epi64(sum2, sum3));
    alignas(32) uint32_t lanes[8];
    alignas(32) uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), largest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
    WordRunTotals t;
    for (uint32_t lane : lanes) t.largest = lane > t.largest ? lane : t.largest;
    for (uint64_t s : sums) t.sum += s;
    return ScalarSumAndLargest(bytes + i * 4, count - i, t);
}

__attribute__((target("sse4.1"))) WordRunTotals Sse41SumAndLargest(const uint8_t* bytes, size_t count) {
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i zero = _mm_setzero_si128();
    __m128i largest0 = zero, largest1 = zero;
    __m128i sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4)), swap);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4 + 16)), swap);
        largest0 = _mm_max_epu32(largest0, a);
        largest1 = _mm_max_epu32(largest1, b);
        sum0 = _mm_add_epi64(sum0, _mm_unpacklo_epi32(a, zero));
        sum1 = _mm_add_epi64(sum1, _mm_unpackhi_epi32(a, zero));
        sum2 = _mm_add_epi64(sum2, _mm_unpacklo_epi32(b, zero));
        sum3 = _mm_add_epi64(sum3, _mm_unpackhi_epi32(b, zero));
    }
    const __m128i largest = _mm_max_epu32(largest0, largest1);
    const __m128i sum = _mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3));
    alignas(16) uint32_t lanes[4];
    alignas(16) uint64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), largest);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    WordRunTotals t;
    for (uint32_t lane : lanes) t.largest = lane > t.largest ? lane : t.largest;
    for (uint64_t s : sums) t.sum += s;
    return ScalarSumAndLargest(bytes + i * 4, count - i, t);
}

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

__attribute__((target("ssse3"))) void Ssse3Decode(uint32_t* out, const uint8_t* bytes, size_t count) {
    const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, swap));
    }
    ScalarDecode(out + i, bytes + i * 4, count - i);
}

WordRunPath BestPath() {
    // Cheap after the first use: the run-time keeps the processor's features in a table.
    if (__builtin_cpu_supports("avx2")) return WordRunPath::kAvx2;
    if (__builtin_cpu_supports("sse4.1")) return WordRunPath::kSse41;
    return WordRunPath::kScalar;
}

#else

WordRunPath BestPath() { return WordRunPath::kScalar; }

#endif

}  // namespace

bool WordRunPathAvailable(WordRunPath path) {
    switch (path) {
        case WordRunPath::kScalar: return true;
#ifdef TARVIX_WORD_RUNS_X86
        case WordRunPath::kSse41: return __builtin_cpu_supports("sse4.1");
        case WordRunPath::kAvx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

WordRunTotals SumAndLargestU32BEVia(WordRunPath path, const uint8_t* bytes, size_t count) {
    if (!bytes || count == 0) return WordRunTotals{};
    if (!WordRunPathAvailable(path)) path = WordRunPath::kScalar;
#ifdef TARVIX_WORD_RUNS_X86
    if (path == WordRunPath::kAvx2) return Avx2SumAndLargest(bytes, count);
    if (path == WordRunPath::kSse41) return Sse41SumAndLargest(bytes, count);
#endif
    return ScalarSumAndLargest(bytes, count, WordRunTotals{});
}

void DecodeU32BEVia(WordRunPath path, uint32_t* out, const uint8_t* bytes, size_t count) {
    if (!out || !bytes || count == 0) return;
    if (!WordRunPathAvailable(path)) path = WordRunPath::kScalar;
#ifdef TARVIX_WORD_RUNS_X86
    // The 16-byte path needs only SSSE3, which every SSE4.1 processor has.
    if (path == WordRunPath::kAvx2) return Avx2Decode(out, bytes, count);
    if (path == WordRunPath::kSse41) return Ssse3Decode(out, bytes, count);
#endif
    ScalarDecode(out, bytes, count);
}

WordRunTotals SumAndLargestU32BE(const uint8_t* bytes, size_t count) {
    return SumAndLargestU32BEVia(BestPath(), bytes, count);
}

void DecodeU32BE(uint32_t* out, const uint8_t* bytes, size_t count) { DecodeU32BEVia(BestPath(), out, bytes, count); }
