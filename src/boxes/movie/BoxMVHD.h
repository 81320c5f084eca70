#pragma once
#include "BoxBase.h"

// Movie header: the movie's timescale and duration.
class BoxMVHD : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timescale = 1;  // never 0 after a parse
    uint64_t duration = 0;   // in timescale units
};
