#pragma once
// Fixture builders for fragmented files: movie extends defaults and the movie fragment boxes.
//
//   Moof(1, {Traf(Tfhd(0x000001, 1, {U64(1000)}), {Trun(0x000201, {I32(200), U32(10), U32(20)}, 2)})})
#include <vector>
#include "BoxBuilder.h"

namespace bb {

inline Bytes Trex(uint32_t trackId, uint32_t descriptionIndex = 1, uint32_t duration = 0, uint32_t size = 0,
                  uint32_t flags = 0) {
    return FullBox("trex", 0, 0, {U32(trackId), U32(descriptionIndex), U32(duration), U32(size), U32(flags)});
}
inline Bytes Mvex(const std::vector<Bytes>& children) { return Box("mvex", children); }

inline Bytes Mfhd(uint32_t sequenceNumber) { return FullBox("mfhd", 0, 0, {U32(sequenceNumber)}); }

// Track fragment header; `fields` are the optional fields its flags bring, in file order.
inline Bytes Tfhd(uint32_t flags, uint32_t trackId, const std::vector<Bytes>& fields = {}) {
    return FullBox("tfhd", 0, flags, {U32(trackId), Cat(fields)});
}

// Track run; `fields` are the data offset / first sample flags and then the records, in file order.
inline Bytes Trun(uint32_t flags, uint32_t sampleCount, const std::vector<Bytes>& fields = {}) {
    return FullBox("trun", 0, flags, {U32(sampleCount), Cat(fields)});
}

inline Bytes Traf(const Bytes& tfhd, const std::vector<Bytes>& runs) {
    std::vector<Bytes> parts{tfhd};
    parts.insert(parts.end(), runs.begin(), runs.end());
    return Box("traf", parts);
}

inline Bytes Moof(uint32_t sequenceNumber, const std::vector<Bytes>& trafs) {
    std::vector<Bytes> parts{Mfhd(sequenceNumber)};
    parts.insert(parts.end(), trafs.begin(), trafs.end());
    return Box("moof", parts);
}

}  // namespace bb
