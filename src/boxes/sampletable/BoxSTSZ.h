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
    // Adds `count` samples as that many AppendSampleSize calls would: sizes[i] each, or `size`
    // for all when `sizes` is null. `numbers`, when given, receives sampleCount as it stands
    // after each sample. Runs of the constant size cost one step, varying sizes one reservation.
    void AppendSampleSizes(const uint32_t* sizes, uint32_t size, uint32_t count, uint32_t* numbers);
    // Before a run of `count` samples: when sizes already vary, each of them takes 4 bytes of
    // the table, so the room is made once for the whole run. Changes nothing else.
    void ReserveForSamples(uint32_t count);

    TrackInfo* track = nullptr;  // not owned; never touched by the destructor
    uint32_t maxSize = 0;
    uint32_t sampleSize = 0;  // 0: sizes vary and are listed in sizeTable
    uint32_t sampleCount = 0;
    mmBuffer* sizeTable = nullptr;

private:
    // Lists every sample so far in sizeTable before the sizes start to vary; false when the
    // parsed constant samples are more than the file could hold, or memory runs out.
    [[nodiscard]] bool ListConstantSamples();
    void FollowInTrack(uint32_t size);
    // A sound track's list of sizes after the `count` varying sizes were appended to the table
    // (sizes[i] each, or `size` for all when `sizes` is null): it goes on listing every sample.
    void FollowListInTrack(const uint32_t* sizes, uint32_t size, uint32_t count);
    // The track record after `count` samples of the constant size were counted.
    void FollowConstantInTrack(uint32_t count);
    // The track record after the `count` varying sizes were appended to the table; `stored`, when
    // not null, points at the same sizes as the table holds them (big-endian words).
    void FollowVaryingInTrack(const uint32_t* sizes, uint32_t size, uint32_t count, const uint8_t* stored);

    bool countBeyondFile = false;
    bool listGivenUp =
        false;  // a sound track's list could not hold every sample: it stays empty  // the parsed constant samples need more bytes than the file has
};
