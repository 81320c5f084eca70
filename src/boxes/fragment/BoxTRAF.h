#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxTFHD;
class BoxTRUN;

// Track fragment: its header and its runs of samples.
class BoxTRAF : public BoxBase {
public:
    BoxTRAF() = default;
    explicit BoxTRAF(int64_t size) : streamSize(size) {}
    ~BoxTRAF() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxTFHD* tfhdBox = nullptr;
    GrowArray<BoxTRUN*> trunBoxes;  // owned, file order
    int64_t streamSize = -1;        // handed to the runs; negative: they ask the reader
};
