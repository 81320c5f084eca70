#pragma once
#include "BoxBase.h"

// Movie fragment header: the fragment's sequence number.
class BoxMFHD : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    uint32_t sequenceNumber = 0;
};
