#pragma once
#include "BoxBase.h"

// Track header: creates the track's record in the context and makes it the current one.
class BoxTKHD : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint64_t duration = 0;  // movie timescale units
    uint32_t flags = 1;
    uint32_t trackId = 1;  // stays 1 when the header is empty
    uint32_t volume = 0;   // 8.8 fixed point
    uint32_t width = 0;    // 16.16 fixed point
    uint32_t height = 0;   // 16.16 fixed point
};
