#pragma once
#include "BoxBase.h"
#include "GrowArray.h"
#include "TrackIndex.h"

class BoxMEHD;
class BoxTREX;

// Movie extends box: the fragmented movie's header and the per-track fragment defaults.
class BoxMVEX : public BoxBase {
public:
    BoxMVEX() = default;
    ~BoxMVEX() override;

    // Every mvex of a movie is parsed into one object: its children are appended to the lists.
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // The first track extends box of the track ID, in list order, or null; in logarithmic time,
    // since the fragment merge asks once per track fragment.
    BoxTREX* FindTrackExtends(uint32_t trackId);

    GrowArray<BoxMEHD*> mehdBoxes;  // owned, file order
    GrowArray<BoxTREX*> trexBoxes;  // owned, file order

private:
    TrackIndex firstOfId;  // of trexBoxes[0, indexedBoxes)
    uint32_t indexedBoxes = 0;
};
