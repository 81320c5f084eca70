#pragma once
#include "BoxBase.h"

// Item list of a metadata box: one item box per item type.
class BoxIlst : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;
};
