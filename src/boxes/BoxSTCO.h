#pragma once
#include "BoxBase.h"

// Chunk offset table, 32-bit (stco) or 64-bit (co64) as told at creation.
class BoxSTCO : public BoxBase {
public:
    explicit BoxSTCO(FourCC boxType) : type(boxType) {}
    void AppendChunkOffset(uint64_t offset);
    FourCC type;
};
