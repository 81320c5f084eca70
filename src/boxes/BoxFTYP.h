#pragma once
#include "BoxBase.h"

// The kind of file one brand stands for; kUnknown for a brand not known here.
FileKind BrandClass(FourCC brand);

// File type box, parsed only as the first box of a file: records the major brand and the
// file's brand class (from the major brand, else from the first known compatible brand).
class BoxFTYP : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;
};
