/*
 * Gives BoxSTBL its timeToSampleBox type; parsing falls to BoxBase, which reads no entries.
 */
#pragma once
#include "BoxBase.h"

// Time-to-sample table.
class BoxSTTS : public BoxBase {
public:
    void AppendSample(uint32_t duration);
    void RebuildSoundTimeToSample();
};
