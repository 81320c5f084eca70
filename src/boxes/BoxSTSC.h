/*
 * Inherits the default parser, so parsing passes over the table's entries unread.
 */
#pragma once
#include "BoxBase.h"

// Sample-to-chunk table.
class BoxSTSC : public BoxBase {
public:
    void AppendChunk(uint32_t sampleDescriptionIndex, uint32_t samplesPerChunk);
};
