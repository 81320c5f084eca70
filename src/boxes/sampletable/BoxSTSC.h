#pragma once
#include "BoxBase.h"
#include "mmBuffer.h"

class TrackInfo;

// Sample-to-chunk table: runs of chunks with the same number of samples, kept in file form.
class BoxSTSC : public BoxBase {
public:
    BoxSTSC() = default;
    ~BoxSTSC() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Appends a run that starts at the chunk after the last run's first chunk.
    void AppendChunk(uint32_t sampleDescriptionIndex, uint32_t samplesPerChunk);
    // Appends exactly what `count` calls of AppendChunk would, in bulk where the table ends with
    // its last counted run (each new run then follows the one just appended).
    void AppendChunks(uint32_t sampleDescriptionIndex, uint32_t samplesPerChunk, uint32_t count);
    // The samples per chunk of the last run as the table holds it (undivided), or `otherwise`
    // when the table holds no run.
    uint32_t LastRunSamplesPerChunk(uint32_t otherwise);

    TrackInfo* track = nullptr;  // not owned; never touched by the destructor
    mmBuffer* entryTable = nullptr;
    int32_t entryCount = 0;
    int32_t samplesPerPacket = 0;
    bool dividePerPacket = false;

    // Writes `count` runs in file form at `run` to `out` as the track's list holds them.
    void DecodeRuns(SampleToChunkEntry* out, const uint8_t* run, uint32_t count) const;
};
