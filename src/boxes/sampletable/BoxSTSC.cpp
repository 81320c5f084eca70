#include "BoxSTSC.h"
#include <cstddef>
#include <cstring>
#include "TableRead.h"
#include "WordRuns.h"

namespace {
constexpr uint32_t kEntrySize = 12;
}

static_assert(sizeof(SampleToChunkEntry) == kEntrySize && offsetof(SampleToChunkEntry, firstChunk) == 0 &&
                  offsetof(SampleToChunkEntry, samplesPerChunk) == 4 &&
                  offsetof(SampleToChunkEntry, sampleDescriptionIndex) == 8,
              "a run is decoded straight from its three words");

void BoxSTSC::DecodeRuns(SampleToChunkEntry* out, const uint8_t* run, uint32_t count) const {
    // Through a small block of words, so that the list's entries are written as whole objects.
    constexpr uint32_t kBlock = 256;
    uint32_t words[kBlock * 3];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kBlock ? count - done : kBlock;
        DecodeU32BE(words, run + size_t{done} * kEntrySize, size_t{n} * 3);
        if (dividePerPacket) {
            for (uint32_t i = 0; i < n; ++i) {
                words[i * 3 + 1] = static_cast<uint32_t>(static_cast<int32_t>(words[i * 3 + 1]) / samplesPerPacket);
            }
        }
        std::memcpy(out + done, words, size_t{n} * kEntrySize);
        done += n;
    }
}

BoxSTSC::~BoxSTSC() {
    delete entryTable;
    entryTable = nullptr;
}

// Holds (first chunk, samples per chunk, description index) runs; writes a sound track's
// sampleToChunk list, counted in packets for QuickTime compressed sound.
int BoxSTSC::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize <= 0) return 0;
    if (!ReadEntryTable(reader, payloadSize, kEntrySize, entryTable, entryCount)) return 0;
    if (!context) return 1;

    TrackInfo* current = context->GetCurrentTrack();
    if (context->fileKind == FileKind::kQuickTime && current) {
        samplesPerPacket = current->samplesPerPacket;
        if (current->compressionId != -2 && samplesPerPacket > 0 && current->handlerType == fourcc::soun) {
            dividePerPacket = true;
        }
    }
    track = current;
    if (!track || track->handlerType != fourcc::soun) return 1;

    track->sampleToChunk.Clear();
    const uint32_t count = static_cast<uint32_t>(entryCount);
    // The runs stand in the file's order of fields, so the whole table is decoded in bulk where
    // the list can be had in one piece (the usual case).
    const uint8_t* run = entryTable->Span(0, uint64_t{count} * kEntrySize);
    SampleToChunkEntry* entries = run && count ? track->sampleToChunk.Extend(count) : nullptr;
    if (entries) {
        DecodeRuns(entries, run, count);
        entryTable->position = 0;
        return 1;
    }
    track->sampleToChunk.Reserve(count);
    for (int32_t i = 0; i < entryCount; ++i) {
        SampleToChunkEntry entry;
        entry.firstChunk = entryTable->GetU32BE();
        entry.samplesPerChunk = entryTable->GetU32BE();
        entry.sampleDescriptionIndex = entryTable->GetU32BE();
        if (dividePerPacket) {
            entry.samplesPerChunk =
                static_cast<uint32_t>(static_cast<int32_t>(entry.samplesPerChunk) / samplesPerPacket);
        }
        if (!track->sampleToChunk.Append(entry)) break;
    }
    entryTable->position = 0;
    return 1;
}

uint32_t BoxSTSC::LastRunSamplesPerChunk(uint32_t otherwise) {
    if (!entryTable || entryCount <= 0) return otherwise;
    entryTable->position = static_cast<uint32_t>(entryCount - 1) * kEntrySize + 4;
    return entryTable->GetU32BE();
}

void BoxSTSC::AppendChunk(uint32_t sampleDescriptionIndex, uint32_t samplesPerChunk) {
    if (!EnsureTable(entryTable)) return;
    uint32_t firstChunk = 1;
    if (entryCount != 0) {
        entryTable->position = static_cast<uint32_t>(entryCount - 1) * kEntrySize;
        firstChunk = entryTable->GetU32BE() + 1;
    }
    const uint32_t before = entryTable->length;
    if (!entryTable->AppendU32BE(firstChunk) || !entryTable->AppendU32BE(samplesPerChunk) ||
        !entryTable->AppendU32BE(sampleDescriptionIndex)) {
        entryTable->length = before;
        return;
    }
    entryCount += 1;

    if (track && track->handlerType == fourcc::soun) {
        const uint32_t perChunk =
            dividePerPacket ? samplesPerChunk / static_cast<uint32_t>(samplesPerPacket) : samplesPerChunk;
        track->sampleToChunk.Append(SampleToChunkEntry{firstChunk, perChunk, sampleDescriptionIndex});
    }
}

void BoxSTSC::AppendChunks(uint32_t sampleDescriptionIndex, uint32_t samplesPerChunk, uint32_t count) {
    if (count == 0 || !EnsureTable(entryTable)) return;
    const uint64_t bytes = uint64_t{count} * kEntrySize;
    // Uncounted entries or stray bytes after the last counted run: each one-at-a-time append then
    // reads a run of the file's, not the one appended before it.
    const bool followsItself = entryTable->length == static_cast<uint64_t>(entryCount) * kEntrySize;
    if (!followsItself || bytes > INT32_MAX || static_cast<uint64_t>(entryCount) + count > INT32_MAX ||
        !entryTable->Reserve(static_cast<uint32_t>(bytes))) {
        for (uint32_t i = 0; i < count; ++i) AppendChunk(sampleDescriptionIndex, samplesPerChunk);
        return;
    }
    uint32_t firstChunk = 1;
    if (entryCount != 0) {
        entryTable->position = static_cast<uint32_t>(entryCount - 1) * kEntrySize;
        firstChunk = entryTable->GetU32BE() + 1;
    }
    const bool listed = track && track->handlerType == fourcc::soun;
    const uint32_t perChunk =
        listed && dividePerPacket ? samplesPerChunk / static_cast<uint32_t>(samplesPerPacket) : samplesPerChunk;
    // Chunk numbers wrap as the one-at-a-time reading back does.
    WriteNumberedTriplesU32BE(entryTable->data + entryTable->length, firstChunk, samplesPerChunk,
                              sampleDescriptionIndex, count);
    if (listed) {
        if (SampleToChunkEntry* entries = track->sampleToChunk.Extend(count)) {
            for (uint32_t i = 0; i < count; ++i)
                entries[i] = SampleToChunkEntry{firstChunk + i, perChunk, sampleDescriptionIndex};
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                track->sampleToChunk.Append(SampleToChunkEntry{firstChunk + i, perChunk, sampleDescriptionIndex});
            }
        }
    }
    entryTable->length += static_cast<uint32_t>(bytes);
    entryCount += static_cast<int32_t>(count);
    // Where the last one-at-a-time append left the reading position.
    if (count > 1 || entryCount - static_cast<int32_t>(count) != 0) {
        entryTable->position = static_cast<uint32_t>(entryCount - 2) * kEntrySize + 4;
    }
}
