#include "DecoderConfig.h"
#include <new>
#include "ParseBudget.h"
#include "RemainingBytes.h"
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
    // Configuration bytes draw on the parse's budget too: a size read past its box, over the hole
    // of a sparse file, must not buy gigabytes. What a replaced buffer took is not given back;
    // real configurations are a few bytes.
    if (!ParseBudget::Take(capacity)) return nullptr;
    track->decoderConfig = new (std::nothrow) uint8_t[capacity]();
    if (!track->decoderConfig) {
        ParseBudget::Give(capacity);
        ParseBudget::NoteAllocationFailed();
    }
    return track->decoderConfig;
}

bool ConfigLengthAllowed(mmStreamReader* reader, int64_t length, int64_t room) {
    return length >= 0 && length <= room && length <= kMaxConfigLength && length <= RemainingBytes(reader);
}

uint8_t* StoreDecoderConfig(mmStreamReader* reader, TrackInfo* track, int64_t length, int64_t room,
                            int64_t prefixLength) {
    if (!track || !ConfigLengthAllowed(reader, length, room)) return nullptr;
    uint8_t* config = PrepareDecoderConfig(track, prefixLength + length);
    if (!config) return nullptr;
    reader->ReadBytes(config + prefixLength, static_cast<int32_t>(length));
    track->decoderConfigSize = static_cast<uint32_t>(prefixLength + length);
    return config;
}
