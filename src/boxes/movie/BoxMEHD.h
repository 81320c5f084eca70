#pragma once
#include "BoxBase.h"

// Movie extends header: the duration of the whole fragmented movie.
class BoxMEHD : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t fragmentDuration = 0;  // movie timescale units
};
