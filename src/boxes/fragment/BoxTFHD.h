/*
 * Declares the record that Parse fills from a track fragment header, with flag bits telling which
 * optional fields the stream carried.
 */
#pragma once
#include "BoxBase.h"

// Track fragment header: the track ID and the defaults of the fragment's samples.
class BoxTFHD : public BoxBase {
public:
    enum Flags : uint32_t {
        kBaseDataOffset = 0x000001,
        kSampleDescriptionIndex = 0x000002,
        kDefaultSampleDuration = 0x000008,
        kDefaultSampleSize = 0x000010,
        kDefaultSampleFlags = 0x000020,
        kDurationIsEmpty = 0x010000,
    };

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    uint8_t version = 0;
    uint32_t flags = 0;
    uint32_t trackId = 0;
    // From here on a field keeps its 0 when its flag is clear; check flags to tell that from a
    // stored 0.
    uint64_t baseDataOffset = 0;
    uint32_t sampleDescriptionIndex = 0;
    uint32_t defaultSampleDuration = 0;
    uint32_t defaultSampleSize = 0;
    uint32_t defaultSampleFlags = 0;
    uint8_t durationIsEmpty = 0;
};
