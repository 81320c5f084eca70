#pragma once
#include "BoxBase.h"
#include "mmBuffer.h"

// Sync sample table: the 1-based numbers of the samples decoding can start at, in file form.
class BoxSTSS : public BoxBase {
public:
    BoxSTSS() = default;
    ~BoxSTSS() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Adds the number of one more sync sample (fragment merge).
    void AppendSyncSample(uint32_t sampleNumber);
    // Adds the numbers of `count` more sync samples after one reservation.
    void AppendSyncSamples(const uint32_t* sampleNumbers, uint32_t count);

    mmBuffer* syncTable = nullptr;
    int32_t entryCount = 0;
};
