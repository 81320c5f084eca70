#include "BoxSTCO.h"
#include "TableRead.h"
#include "WordRuns.h"

BoxSTCO::~BoxSTCO() {
    delete offsetTable;
    offsetTable = nullptr;
}

// Holds the file offset of every chunk; writes a sound track's chunkOffsets list.
int BoxSTCO::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    uint32_t declared = 0;
    // A sound track that keeps its list has it written from the table afterwards; every other
    // table is only held for the offsets the fragments append.
    const TrackInfo* current = context ? context->GetCurrentTrack() : nullptr;
    const bool listed = current && current->handlerType == fourcc::soun && current->chunkOffsets.KeepsItems();
    EntryTableReading reading;
    reading.stream = context && context->streamTables && !listed;
    if (!ReadEntryTable(reader, payloadSize, EntrySize(), offsetTable, entryCount, &declared, reading)) return 0;
    // The count is signed: one of 2^31 or more is below 0 and lists nothing, and the chunks a
    // fragment appends count up from it (-1 and one chunk make 0, still nothing listed). Only a
    // count above 0 is limited to the offsets the table holds.
    if (static_cast<int32_t>(declared) < 0) entryCount = static_cast<int32_t>(declared);

    if (context) track = context->GetCurrentTrack();
    listedEntries = -1;
    RebuildSoundChunkOffsets();
    return 1;
}

void BoxSTCO::RebuildSoundChunkOffsets() {
    if (!track || track->handlerType != fourcc::soun) return;
    GrowArray<uint64_t>& list = track->chunkOffsets;
    // Offsets are only ever appended: a list that mirrored the table, and that no other box has
    // written since, needs the new ones only.
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    const bool mirrored = track->chunkOffsetsWriter == self;
    track->chunkOffsetsWriter = self;
    if (entryCount <= 0) {
        list.Clear();
        listedEntries = 0;
        return;
    }
    int32_t start = 0;
    if (mirrored && listedEntries >= 0 && listedEntries <= entryCount && list.Count() == listedEntries) {
        start = static_cast<int32_t>(listedEntries);
    } else {
        list.Clear();
        list.Reserve(static_cast<uint32_t>(entryCount));
    }
    if (offsetTable && !list.KeepsItems()) {
        // Only counted: the offsets are not read, and the list grows as it would to hold them.
        const uint32_t added = static_cast<uint32_t>(entryCount - start);
        uint64_t* none = nullptr;
        const bool whole =
            start == 0 && added > 0 && offsetTable->Covers(0, uint64_t{added} * EntrySize()) && list.Add(added, &none);
        if (!whole) list.CountMore(added);
    } else if (offsetTable) {
        const bool narrow = EntrySize() == 4;
        const uint32_t added = static_cast<uint32_t>(entryCount - start);
        // A whole list readable as one run (the usual case): decoded straight from the bytes in
        // one step. The few offsets a fragment adds keep to Append, whose growth doubles.
        const uint8_t* run =
            offsetTable->Span(uint64_t{static_cast<uint32_t>(start)} * EntrySize(), uint64_t{added} * EntrySize());
        uint64_t* out = run && start == 0 && added > 0 ? list.Extend(added) : nullptr;
        if (out) {
            if (narrow) {
                DecodeU32BEToU64(out, run, added);
            } else {
                for (uint32_t i = 0; i < added; ++i) out[i] = LoadU64BE(run + size_t{i} * 8);
            }
            start = entryCount;
        }
        offsetTable->position = static_cast<uint32_t>(start) * EntrySize();
        for (int32_t i = start; i < entryCount; ++i) {
            const uint64_t offset = narrow ? offsetTable->GetU32BE() : offsetTable->GetU64BE();
            if (!list.Append(offset)) break;
        }
        offsetTable->position = 0;
    }
    listedEntries = list.Count();
}

void BoxSTCO::AppendChunkOffset(uint64_t offset) {
    if (!EnsureTable(offsetTable)) return;
    const bool ok =
        EntrySize() == 4 ? offsetTable->AppendU32BE(static_cast<uint32_t>(offset)) : offsetTable->AppendU64BE(offset);
    if (!ok) return;
    entryCount += 1;
    RebuildSoundChunkOffsets();
}
