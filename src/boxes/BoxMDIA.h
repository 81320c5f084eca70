#pragma once
#include "BoxBase.h"

class BoxMDHD;
class BoxHDLR;
class BoxMINF;

// Media box: media header, handler reference and media information of one track.
class BoxMDIA : public BoxBase {
public:
    ~BoxMDIA() override;

    BoxMDHD* mdhdBox = nullptr;
    BoxHDLR* hdlrBox = nullptr;
    BoxMINF* minfBox = nullptr;
};
