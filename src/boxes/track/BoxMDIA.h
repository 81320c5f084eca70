#pragma once
#include "BoxBase.h"

class BoxMDHD;
class BoxHDLR;
class BoxMINF;

// Media box: media header, handler reference and media information of one track.
class BoxMDIA : public BoxBase {
public:
    BoxMDIA() = default;
    ~BoxMDIA() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxMDHD* mdhdBox = nullptr;  // each child kind: a later one replaces the one held
    BoxHDLR* hdlrBox = nullptr;
    BoxMINF* minfBox = nullptr;
};
