#pragma once
#include "BoxBase.h"

// One MPEG-4 Systems descriptor header: a tag, then a size of 1 to 4 bytes of 7 bits each.
struct DescriptorHeader {
    uint32_t tag;
    uint32_t size;
    int32_t headerBytes;  // the tag byte and the size bytes
};

// Reads a descriptor header; stops after the fourth size byte whatever its high bit says.
DescriptorHeader ReadDescriptorHeader(mmStreamReader* reader);

// Elementary stream descriptor box of an audio or visual sample entry.
class BoxESDS : public BoxBase {
public:
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;
};
