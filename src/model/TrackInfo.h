#pragma once
#include <cstdint>
#include "FourCC.h"
#include "GrowArray.h"

struct EditEntry {
    int32_t segmentDuration;  // movie timescale units
    int32_t mediaTime;        // media timescale units; -1 = empty edit
    uint32_t mediaRate;       // 16.16 fixed point, as read
};

struct TimeToSampleEntry {
    uint32_t count;
    uint32_t delta;
};

struct SampleToChunkEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t sampleDescriptionIndex;
};

// What the parse learns about one track header. Every field starts at 0; only trackId is set
// at creation. The verdict reads handlerType and sampleFormat; the rest is the parse model.
class TrackInfo {
public:
    explicit TrackInfo(uint32_t id) : trackId(id) {}
    ~TrackInfo();
    TrackInfo(const TrackInfo&) = delete;
    TrackInfo& operator=(const TrackInfo&) = delete;

    uint32_t trackId = 0;
    FourCC handlerType = 0;
    FourCC sampleFormat = 0;
    uint16_t language = 0;
    int32_t noSyncSamples = 0;
    uint8_t compressorName[32] = {};
    uint32_t averageBitrate = 0;
    uint64_t totalSampleBytes = 0;
    uint32_t maxSampleSize = 0;
    int32_t mediaTimescale = 0;
    uint64_t mediaDuration = 0;
    uint32_t trackWidth = 0;
    uint32_t trackHeight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t sampleCount = 0;
    uint32_t frameRateScale = 0;
    uint32_t frameDuration = 0;
    uint32_t volume = 0;
    uint32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t channelCount = 0;
    int32_t compressionId = 0;
    int32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    int32_t bytesPerFrame = 0;
    uint8_t* decoderConfig = nullptr;  // owned; replaced only through PrepareDecoderConfig
    uint32_t decoderConfigSize = 0;
    GrowArray<TimeToSampleEntry> timeToSample;
    GrowArray<uint32_t> sampleSizes;
    GrowArray<uint64_t> chunkOffsets;
    GrowArray<SampleToChunkEntry> sampleToChunk;
    // Address of the table parser that last wrote timeToSample / chunkOffsets: only that one may
    // extend the list in place; any other rebuilds it whole.
    uintptr_t timeToSampleWriter = 0;
    uintptr_t chunkOffsetsWriter = 0;
    uint32_t constantSizeSampleCount = 0;
    uint32_t constantSampleSize = 0;
    uint8_t hasEditList = 0;
    GrowArray<EditEntry> editList;
    uint32_t movieTimescale = 0;
};
