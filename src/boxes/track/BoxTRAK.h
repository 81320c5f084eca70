#pragma once
#include "BoxBase.h"
#include "GrowArray.h"
#include "TrackInfo.h"

class BoxTKHD;
class BoxMDIA;

// The diagnostic sent when a track box ends without a current track record.
extern const char16_t kNoCurrentTrackMessage[];

// Track box: its header creates and selects the track record; the media box fills it.
class BoxTRAK : public BoxBase {
public:
    BoxTRAK() = default;
    ~BoxTRAK() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxTKHD* tkhdBox = nullptr;
    BoxMDIA* mdiaBox = nullptr;
    int64_t editDuration = 0;  // sum of the edit list's segment durations, movie timescale units

private:
    // Reads the edit list of an edts child into `edits`; false when the list cannot grow.
    [[nodiscard]] static bool ReadEdits(mmStreamReader* reader, int64_t childPayload, GrowArray<EditEntry>& edits);
    // Reads over the first reference box of a tref child.
    static void SkipReferences(mmStreamReader* reader, int64_t childPayload);
    // Stores the edit list in the track record and converts the edited duration.
    [[nodiscard]] bool StoreEdits(const GrowArray<EditEntry>& edits, TrackInfo* track, const ParseContext* context);
};

// sum * mediaTimescale / movieTimescale as signed 64-bit values: the product keeps its low 64
// bits and the quotient is truncated toward zero. The one quotient that does not fit
// (-2^63 / -1) gives its low 64 bits, -2^63; a divisor of 0 leaves `fallback`.
int64_t ScaleEditedDuration(int64_t sum, int32_t mediaTimescale, int32_t movieTimescale, int64_t fallback);
