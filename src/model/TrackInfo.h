#pragma once
#include <cstdint>
#include "FourCC.h"
#include "GrowArray.h"

// The entries of the record's lists, each with its own field list X(kind, type, name); the kind
// is Signed or Unsigned.
#define TARVIX_EDIT_ENTRY_FIELDS(X)                                                  \
    X(Signed, int32_t, segmentDuration) /* movie timescale units */                  \
    X(Signed, int32_t, mediaTime)       /* media timescale units; -1 = empty edit */ \
    X(Unsigned, uint32_t, mediaRate)    /* 16.16 fixed point, as read */
#define TARVIX_TIME_TO_SAMPLE_FIELDS(X) \
    X(Unsigned, uint32_t, count)        \
    X(Unsigned, uint32_t, delta)
#define TARVIX_SAMPLE_TO_CHUNK_FIELDS(X)   \
    X(Unsigned, uint32_t, firstChunk)      \
    X(Unsigned, uint32_t, samplesPerChunk) \
    X(Unsigned, uint32_t, sampleDescriptionIndex)

#define TARVIX_DECLARE_ENTRY_FIELD(kind, type, name) type name;
struct EditEntry {
    TARVIX_EDIT_ENTRY_FIELDS(TARVIX_DECLARE_ENTRY_FIELD)
};
struct TimeToSampleEntry {
    TARVIX_TIME_TO_SAMPLE_FIELDS(TARVIX_DECLARE_ENTRY_FIELD)
};
struct SampleToChunkEntry {
    TARVIX_SAMPLE_TO_CHUNK_FIELDS(TARVIX_DECLARE_ENTRY_FIELD)
};
#undef TARVIX_DECLARE_ENTRY_FIELD

// Every field of the track record that the parse fills, in the order the tool writes them:
// X(kind, type, name). The kind says how a field is shown (and touched by the fuzz target):
//   Unsigned, Signed    a number
//   Code                a FourCC (0 = none)
//   Fixed16             a 16.16 fixed-point number, kept as read
//   Fixed8              an 8.8 fixed-point number, kept as read
//   Language            a packed ISO 639-2 language code, kept as read
//   Bytes               a fixed array of bytes
//   Config              the owned configuration buffer; its length is decoderConfigSize
//   List                a GrowArray of numbers or entries
// A new field is one line here; the record, the tool's JSON and text views, the fuzz target and
// the field-order test all follow from it.
#define TARVIX_TRACK_FIELDS(X)                            \
    X(Unsigned, uint32_t, trackId)                        \
    X(Code, FourCC, handlerType)                          \
    X(Code, FourCC, sampleFormat)                         \
    X(Language, uint16_t, language)                       \
    X(Signed, int32_t, noSyncSamples)                     \
    X(Bytes, CompressorName, compressorName)              \
    X(Unsigned, uint32_t, averageBitrate)                 \
    X(Unsigned, uint64_t, totalSampleBytes)               \
    X(Unsigned, uint32_t, maxSampleSize)                  \
    X(Signed, int32_t, mediaTimescale)                    \
    X(Unsigned, uint64_t, mediaDuration)                  \
    X(Fixed16, uint32_t, trackWidth)                      \
    X(Fixed16, uint32_t, trackHeight)                     \
    X(Unsigned, uint32_t, width)                          \
    X(Unsigned, uint32_t, height)                         \
    X(Unsigned, uint32_t, depth)                          \
    X(Unsigned, uint32_t, sampleCount)                    \
    X(Unsigned, uint32_t, frameRateScale)                 \
    X(Unsigned, uint32_t, frameDuration)                  \
    X(Fixed8, uint32_t, volume)                           \
    X(Unsigned, uint32_t, sampleRate)                     \
    X(Signed, int32_t, bitsPerSample)                     \
    X(Signed, int32_t, channelCount)                      \
    X(Signed, int32_t, compressionId)                     \
    X(Signed, int32_t, samplesPerPacket)                  \
    X(Unsigned, uint32_t, bytesPerPacket)                 \
    X(Signed, int32_t, bytesPerFrame)                     \
    X(Config, uint8_t*, decoderConfig)                    \
    X(Unsigned, uint32_t, decoderConfigSize)              \
    X(List, GrowArray<TimeToSampleEntry>, timeToSample)   \
    X(List, GrowArray<uint32_t>, sampleSizes)             \
    X(List, GrowArray<uint64_t>, chunkOffsets)            \
    X(List, GrowArray<SampleToChunkEntry>, sampleToChunk) \
    X(Unsigned, uint32_t, constantSizeSampleCount)        \
    X(Unsigned, uint32_t, constantSampleSize)             \
    X(Unsigned, uint8_t, hasEditList)                     \
    X(List, GrowArray<EditEntry>, editList)               \
    X(Unsigned, uint32_t, movieTimescale)

using CompressorName = uint8_t[32];

// What the parse learns about one track header. Every field starts at 0; only trackId is set
// at creation. The verdict reads handlerType and sampleFormat; the rest is the parse model.
// decoderConfig is owned and replaced only through PrepareDecoderConfig.
class TrackInfo {
public:
    explicit TrackInfo(uint32_t id) : trackId(id) {}
    ~TrackInfo();
    TrackInfo(const TrackInfo&) = delete;
    TrackInfo& operator=(const TrackInfo&) = delete;

#define TARVIX_DECLARE_FIELD(kind, type, name) type name{};
    TARVIX_TRACK_FIELDS(TARVIX_DECLARE_FIELD)
#undef TARVIX_DECLARE_FIELD

    // Address of the table parser that last wrote timeToSample / chunkOffsets: only that one may
    // extend the list in place; any other rebuilds it whole.
    uintptr_t timeToSampleWriter = 0;
    uintptr_t chunkOffsetsWriter = 0;
};
