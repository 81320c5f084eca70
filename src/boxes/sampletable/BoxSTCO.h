#pragma once
#include "BoxBase.h"
#include "mmBuffer.h"

class TrackInfo;

// Chunk offset table, 32-bit (stco) or 64-bit (co64) as told at creation, kept in file form.
class BoxSTCO : public BoxBase {
public:
    explicit BoxSTCO(FourCC type) : boxType(type) {}
    ~BoxSTCO() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Adds one chunk at the end of the table; an stco table keeps the low 32 bits only.
    void AppendChunkOffset(uint64_t offset);
    // Refills a sound track's chunkOffsets list from the table.
    void RebuildSoundChunkOffsets();

    TrackInfo* track = nullptr;  // not owned; never touched by the destructor
    FourCC boxType;
    const FourCC& type = boxType;  // the same code under its shorter name
    int32_t entryCount = 0;
    mmBuffer* offsetTable = nullptr;

private:
    uint32_t EntrySize() const { return boxType == fourcc::stco ? 4u : 8u; }
    // Offsets of the track's chunkOffsets list known to mirror the table, or -1.
    int64_t listedEntries = -1;
};
