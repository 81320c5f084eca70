#pragma once
#include "BoxBase.h"

// Media header: the media timescale, duration and language of one track.
class BoxMDHD : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint64_t duration = 0;   // timescale units
    uint32_t timescale = 0;  // as read, 0 included
    uint16_t language = 0;   // packed, as read
};
