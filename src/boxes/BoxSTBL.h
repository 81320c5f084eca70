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

    BoxSTSD* descriptionBox = nullptr;
    BoxSTTS* timeToSampleBox = nullptr;
    BoxSTSC* sampleToChunkBox = nullptr;
    BoxSTSZ* sampleSizeBox = nullptr;
    BoxSTCO* chunkOffsetBox = nullptr;  // stco or co64
    BoxSTSS* syncSampleBox = nullptr;
};
