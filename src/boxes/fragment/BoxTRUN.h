#pragma once
#include "BoxBase.h"

// One run of samples of a track fragment, each with the fields the run's flags bring.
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

    BoxTRUN() = default;
    explicit BoxTRUN(int64_t size) : streamSize(size) {}
    ~BoxTRUN() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Bytes each sample takes in the payload: 4 per per-sample field the flags bring.
    uint32_t RecordSize() const;
    // Record j; all zero for a run whose flags bring no per-sample field (it keeps no records).
    Sample SampleAt(uint32_t j) const;

    uint8_t version = 0;
    uint32_t flags = 0;
    uint32_t sampleCount = 0;
    int32_t dataOffset = 0;
    uint32_t firstSampleFlags = 0;
    Sample* samples = nullptr;  // owned; sampleCount records when RecordSize() > 0, else none
    // Size of the stream, when the caller knows it (saves asking the reader once per run);
    // negative: ask the reader.
    int64_t streamSize = -1;
};
