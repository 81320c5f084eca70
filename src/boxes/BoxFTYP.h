#pragma once
#include "BoxBase.h"

// Brand class of one brand: 1 ISO/MP4, 2 QuickTime, 3 3gp4, 4 MSNV, 5 3g2a, 0 unknown.
int32_t BrandClass(FourCC brand);

// File type box, parsed only as the first box of a file: records the major brand and the
// file's brand class (from the major brand, else from the first known compatible brand).
class BoxFTYP : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;
};
