#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxTFHD;
class BoxTRUN;

// Track fragment: its header and its runs of samples.
class BoxTRAF : public BoxBase {
public:
    // `recordBudget`: the bytes of raw records its fragment's runs may still keep (BoxTRUN).
    explicit BoxTRAF(int64_t* recordBudget = nullptr) : recordBudget(recordBudget) {}
    ~BoxTRAF() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxTFHD* tfhdBox = nullptr;
    GrowArray<BoxTRUN*> trunBoxes;  // owned, file order

private:
    int64_t* recordBudget = nullptr;  // not owned
};
