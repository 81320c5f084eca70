#pragma once
#include "BoxBase.h"
#include "mmBuffer.h"

class TrackInfo;

// Sample size table: one size for all samples, or one entry per sample in file form.
class BoxSTSZ : public BoxBase {
public:
    BoxSTSZ() = default;
    ~BoxSTSZ() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Adds one sample of the given size (fragment merge). Afterwards sampleCount is the 1-based
    // number of that sample.
    void AppendSampleSize(uint32_t size);

    TrackInfo* track = nullptr;  // not owned; never touched by the destructor
    uint32_t maxSize = 0;
    uint32_t sampleSize = 0;  // 0: sizes vary and are listed in sizeTable
    uint32_t sampleCount = 0;
    mmBuffer* sizeTable = nullptr;

private:
    // Lists every sample so far in sizeTable before the sizes start to vary; false when the
    // parsed constant samples are more than the file could hold, or memory runs out.
    bool ListConstantSamples();
    void FollowInTrack(uint32_t size);

    bool countBeyondFile = false;  // the parsed constant samples need more bytes than the file has
};
