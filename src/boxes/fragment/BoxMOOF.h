#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxMFHD;
class BoxTRAF;

// Movie fragment box: the fragment header and the track fragments, read without a context.
class BoxMOOF : public BoxBase {
public:
    BoxMOOF() = default;
    ~BoxMOOF() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxMFHD* mfhdBox = nullptr;
    GrowArray<BoxTRAF*> trafBoxes;  // owned, file order

private:
    // What the fragment's runs may keep of their raw records (BoxTRUN).
    int64_t recordBudget = 0;
};
