#pragma once
#include "BoxBase.h"

// One run of samples of a track fragment, each with the fields the run's flags bring. The
// records stay in the stream: the run keeps where they start, and the fragment merge reads them
// a window at a time, so a run of millions of samples never holds them all.
class BoxTRUN : public BoxBase {
public:
    enum Flags : uint32_t {
        kDataOffset = 0x000001,
        kFirstSampleFlags = 0x000004,
        kSampleDuration = 0x000100,
        kSampleSize = 0x000200,
        kSampleFlags = 0x000400,
        kSampleCompositionTimeOffset = 0x000800,
    };

    static constexpr uint32_t kMaxSamples = 0x10000000;  // 16-byte records beyond this need more than 32 bits

    struct Sample {
        uint32_t duration;
        uint32_t size;
        uint32_t flags;
        uint32_t compositionTimeOffset;
    };

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Bytes each sample takes in the stream: 4 per per-sample field the flags bring.
    uint32_t RecordSize() const;
    // Reads records [first, first + count) from the stream the run was parsed from; fields the
    // flags do not bring are 0, and so is every field of a run without per-sample fields. Moves
    // the reader; the caller puts it back.
    void ReadRecords(mmStreamReader* reader, uint32_t first, uint32_t count, Sample* out) const;

    uint8_t version = 0;
    uint32_t flags = 0;
    uint32_t sampleCount = 0;
    int32_t dataOffset = 0;
    uint32_t firstSampleFlags = 0;
    int64_t recordsAt = 0;  // stream position of the first record
};
