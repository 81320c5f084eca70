/*
 * Turns plain C++ values into the bytes of sample table boxes, each a full box with version and
 * flags 0. The list-based builders take the entry count from the list, so count and entries agree;
 * Stsz instead writes the count it is given. Words goes the other way, decoding a table buffer so
 * that a test can compare it with plain numbers.
 */
#pragma once
// Fixture builders for the sample table boxes (stts, stsc, stsz, stco, co64, stss), and a
// reader of the big-endian words a table buffer holds.
#include <vector>
#include "BoxBuilder.h"
#include "TrackInfo.h"
#include "mmBuffer.h"

namespace bb {

struct SttsRun {
    uint32_t count;
    uint32_t delta;
};

inline Bytes Stts(const std::vector<SttsRun>& runs) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(runs.size()))};
    for (const SttsRun& r : runs) parts.push_back(Cat({U32(r.count), U32(r.delta)}));
    return FullBox("stts", 0, 0, {Cat(parts)});
}

inline Bytes Stsc(const std::vector<SampleToChunkEntry>& runs) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(runs.size()))};
    for (const SampleToChunkEntry& r : runs)
        parts.push_back(Cat({U32(r.firstChunk), U32(r.samplesPerChunk), U32(r.sampleDescriptionIndex)}));
    return FullBox("stsc", 0, 0, {Cat(parts)});
}

// The count is not checked against the list: Stsz(512, 100) describes 100 samples of one size with
// no list.
inline Bytes Stsz(uint32_t sampleSize, uint32_t count, const std::vector<uint32_t>& sizes = {}) {
    std::vector<Bytes> parts{U32(sampleSize), U32(count)};
    for (uint32_t s : sizes) parts.push_back(U32(s));
    return FullBox("stsz", 0, 0, {Cat(parts)});
}

inline Bytes Stco(const std::vector<uint32_t>& offsets) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(offsets.size()))};
    for (uint32_t o : offsets) parts.push_back(U32(o));
    return FullBox("stco", 0, 0, {Cat(parts)});
}

inline Bytes Co64(const std::vector<uint64_t>& offsets) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(offsets.size()))};
    for (uint64_t o : offsets) parts.push_back(U64(o));
    return FullBox("co64", 0, 0, {Cat(parts)});
}

inline Bytes Stss(const std::vector<uint32_t>& numbers) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(numbers.size()))};
    for (uint32_t n : numbers) parts.push_back(U32(n));
    return FullBox("stss", 0, 0, {Cat(parts)});
}

// The big-endian u32 values a table holds from its start.
inline std::vector<uint32_t> Words(const mmBuffer* table) {
    std::vector<uint32_t> out;
    if (!table) return out;
    // Stops before an incomplete word: a length of 10 yields the words at 0 and 4 and leaves two
    // bytes unread.
    for (uint32_t i = 0; i + 4 <= table->length; i += 4) {
        const uint8_t* p = const_cast<mmBuffer*>(table)->Contiguous() + i;
        // Widening before the shift matters, since a promoted int cannot hold 0x80 << 24.
        out.push_back((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    }
    return out;
}

}  // namespace bb
