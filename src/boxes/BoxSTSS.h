#pragma once
#include "BoxBase.h"

// Sync sample table.
class BoxSTSS : public BoxBase {
public:
    void AppendSyncSample(uint32_t sampleNumber);
};
