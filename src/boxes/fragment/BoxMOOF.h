#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxMFHD;
class BoxTRAF;

// Movie fragment box: the fragment header and the track fragments, read without a context.
class BoxMOOF : public BoxBase {
public:
    BoxMOOF() = default;
    explicit BoxMOOF(int64_t size) : streamSize(size) {}
    ~BoxMOOF() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxMFHD* mfhdBox = nullptr;
    GrowArray<BoxTRAF*> trafBoxes;  // owned, file order
    // Bytes of the stream the fragment is read from; the walk sets it, else Parse asks the reader.
    int64_t streamSize = -1;
};
