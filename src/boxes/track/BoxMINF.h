#pragma once
#include "BoxBase.h"

class BoxVMHD;
class BoxSMHD;
class BoxDINF;
class BoxSTBL;

// Media information box: media-specific headers, data information and the sample table.
class BoxMINF : public BoxBase {
public:
    BoxMINF() = default;
    ~BoxMINF() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxVMHD* vmhdBox = nullptr;  // each child kind: a later one replaces the one held
    BoxSMHD* smhdBox = nullptr;
    BoxDINF* dinfBox = nullptr;
    BoxSTBL* stblBox = nullptr;
};
