#include "DecoderConfig.h"
#include "RemainingBytes.h"
#include <new>
#include "TrackInfo.h"
#include "mmStreamReader.h"

namespace {
// Keeps every stored size a valid 32-bit read count.
constexpr int64_t kMaxConfigLength = 0x7FFFFFFF - 16;
}  // namespace

uint8_t* PrepareDecoderConfig(TrackInfo* track, int64_t length) {
    if (!track) return nullptr;
    delete[] track->decoderConfig;
    track->decoderConfig = nullptr;
    track->decoderConfigSize = 0;
    if (length < 0 || length > kMaxConfigLength) return nullptr;
    const size_t capacity = static_cast<size_t>((length / 16 + 1) * 16);
    track->decoderConfig = new (std::nothrow) uint8_t[capacity]();
    return track->decoderConfig;
}

bool ConfigLengthAllowed(mmStreamReader* reader, int64_t length, int64_t room) {
    return length >= 0 && length <= room && length <= kMaxConfigLength && length <= RemainingBytes(reader);
}
