#pragma once
#include "BoxBase.h"

class BoxTKHD;
class BoxMDIA;

// Track box: its header creates and selects the track record; the media box fills it.
class BoxTRAK : public BoxBase {
public:
    ~BoxTRAK() override;

    BoxTKHD* tkhdBox = nullptr;
    BoxMDIA* mdiaBox = nullptr;
    int64_t editDuration = 0;  // sum of the edit list's segment durations, movie timescale units
};
