#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxMEHD;
class BoxTREX;

// Movie extends box: the fragmented movie's header and the per-track fragment defaults.
class BoxMVEX : public BoxBase {
public:
    ~BoxMVEX() override;

    GrowArray<BoxMEHD*> mehdBoxes;  // owned, file order
    GrowArray<BoxTREX*> trexBoxes;  // owned, file order
};
