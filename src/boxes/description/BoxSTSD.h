#pragma once
#include "BoxBase.h"

class BoxESDS;
class BoxAVCC;
class BoxWAVE;
class TrackInfo;

// Sample description box: parses the first sample entry with the parser of the track's kind.
class BoxSTSD : public BoxBase {
public:
    // Common base of the sample entry parsers; never used by itself.
    class BaseSampleEntry : public BoxBase {
    protected:
        BaseSampleEntry() = default;
        // The record the entry describes: the context's current track. Without one the entry
        // is passed over whole and null comes back.
        [[nodiscard]] static TrackInfo* TrackOrSkip(mmStreamReader* reader, int64_t payloadSize, ParseContext* context);
    };

    class VisualSampleEntry : public BaseSampleEntry {
    public:
        ~VisualSampleEntry() override;
        [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

        BoxESDS* esdsBox = nullptr;
        BoxAVCC* avccBox = nullptr;
    };

    class AudioSampleEntry : public BaseSampleEntry {
    public:
        ~AudioSampleEntry() override;
        [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

        BoxWAVE* waveBox = nullptr;
        BoxESDS* esdsBox = nullptr;
    };

    // Hint entries are skipped whole.
    class HintSampleEntry : public BaseSampleEntry {};

    ~BoxSTSD() override;
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    FourCC handlerType = 0;
    BaseSampleEntry* entry = nullptr;
};

// Rounds a sound description's floating-point sample rate to the nearest integer, halves up;
// infinities and NaN give 0, and the result is clamped to the 32-bit unsigned range.
uint32_t RoundSampleRate(double rate);
