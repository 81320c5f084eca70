#pragma once
#include "BoxBase.h"

// QuickTime sound extension box of an audio sample entry.
class BoxWAVE : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;
};
