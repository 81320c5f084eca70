#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxMEHD;
class BoxTREX;

// Movie extends box: the fragmented movie's header and the per-track fragment defaults.
class BoxMVEX : public BoxBase {
public:
    BoxMVEX() = default;
    ~BoxMVEX() override;

    // Every mvex of a movie is parsed into one object: its children are appended to the lists.
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    GrowArray<BoxMEHD*> mehdBoxes;  // owned, file order
    GrowArray<BoxTREX*> trexBoxes;  // owned, file order
};
