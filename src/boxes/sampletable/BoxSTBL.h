#pragma once
#include "BoxBase.h"

class BoxSTSD;
class BoxSTTS;
class BoxSTSC;
class BoxSTSZ;
class BoxSTCO;
class BoxSTSS;

// Sample table box: the sample description and the five sample tables of one track.
class BoxSTBL : public BoxBase {
public:
    ~BoxSTBL() override;
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxSTSD* descriptionBox = nullptr;
    BoxSTTS* timeToSampleBox = nullptr;
    BoxSTSC* sampleToChunkBox = nullptr;
    BoxSTSZ* sampleSizeBox = nullptr;
    BoxSTCO* chunkOffsetBox = nullptr;  // stco or co64
    BoxSTSS* syncSampleBox = nullptr;

private:
    // Gives every chunk from the sound track's last sample-to-chunk run on a run of its own.
    void ExpandLastChunkRun(ParseContext* context);
};
