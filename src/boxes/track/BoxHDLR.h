#pragma once
#include "BoxBase.h"

// Handler reference: what kind of media a track carries.
class BoxHDLR : public BoxBase {
public:
    BoxHDLR() = default;
    ~BoxHDLR() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    FourCC handlerType = 0;
    char* name = nullptr;     // owned; the name bytes as read, followed by a zero byte
    uint32_t nameLength = 0;  // bytes before that zero (the name itself may hold zero bytes)
};
