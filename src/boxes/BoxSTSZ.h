/*
 * Keeps a sample count that the inherited parser leaves at zero.
 */
#pragma once
#include "BoxBase.h"

// Sample size table.
class BoxSTSZ : public BoxBase {
public:
    void AppendSampleSize(uint32_t size);
    uint32_t sampleCount = 0;
};
