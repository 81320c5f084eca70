#pragma once
#include "BoxBase.h"

// AVC decoder configuration box of a visual sample entry.
class BoxAVCC : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;
};
