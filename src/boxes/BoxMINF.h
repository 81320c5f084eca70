#pragma once
#include "BoxBase.h"

class BoxVMHD;
class BoxSMHD;
class BoxDINF;
class BoxSTBL;

// Media information box: media-specific headers, data information and the sample table.
class BoxMINF : public BoxBase {
public:
    ~BoxMINF() override;

    BoxVMHD* vmhdBox = nullptr;
    BoxSMHD* smhdBox = nullptr;
    BoxDINF* dinfBox = nullptr;
    BoxSTBL* stblBox = nullptr;
};
