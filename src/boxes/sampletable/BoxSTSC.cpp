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

namespace {
// Writes a sound track's sample-to-chunk list from the runs as they are read: decoded straight
// into the list where it could be had in one piece, else appended one run at a time for as long
// as there is room (a list that only counts notes the last run, which the parse reads back).
class RunList final : public TableEntrySink {
public:
    RunList(const BoxSTSC& box, GrowArray<SampleToChunkEntry>* list, SampleToChunkEntry* out, bool whole)
        : box(box), list(list), out(out), whole(whole) {}

    void Entries(const uint8_t* bytes, uint32_t count) override {
        if (whole) {
            if (out) {
                box.DecodeRuns(out, bytes, count);
                out += count;
            } else {
                SampleToChunkEntry last;
                box.DecodeRuns(&last, bytes + size_t{count - 1} * kEntrySize, 1);
                list->NoteLast(last);
            }
            return;
        }
        for (uint32_t i = 0; i < count && !full; ++i) {
            SampleToChunkEntry entry;
            box.DecodeRuns(&entry, bytes + size_t{i} * kEntrySize, 1);
            full = !list->Append(entry);
        }
    }

private:
    const BoxSTSC& box;
    GrowArray<SampleToChunkEntry>* list;
    SampleToChunkEntry* out;
    const bool whole;  // the list was extended by all the runs at once
    bool full = false;
};
}  // namespace

// Holds (first chunk, samples per chunk, description index) runs; writes a sound track's
// sampleToChunk list, counted in packets for QuickTime compressed sound.
int BoxSTSC::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize <= 0) return 0;
    const EntryTableHead head = ReadEntryTableHead(reader, payloadSize, kEntrySize);
    delete entryTable;
    EntryTableReading reading;
    reading.stream = context && context->streamTables;
    entryTable = NewTable(head.bytes, reading.stream);

    // What the table tells the track is worked out before it is read, so that the runs are
    // decoded into the list as they go by.
    TrackInfo* current = entryTable && context ? context->GetCurrentTrack() : nullptr;
    if (entryTable && context) {
        if (context->fileKind == FileKind::kQuickTime && current) {
            samplesPerPacket = current->samplesPerPacket;
            if (current->compressionId != -2 && samplesPerPacket > 0 && current->handlerType == fourcc::soun) {
                dividePerPacket = true;
            }
        }
        track = current;
    }
    const bool listed = current && current->handlerType == fourcc::soun;
    GrowArray<SampleToChunkEntry>* list = listed ? &current->sampleToChunk : nullptr;
    SampleToChunkEntry* out = nullptr;
    bool whole = false;
    if (list) {
        list->Clear();
        const uint32_t count = static_cast<uint32_t>(head.entries);
        // The whole list in one piece where it can be had (the usual case).
        whole = count > 0 && list->Add(count, &out);
        if (!whole) (void)list->Reserve(count);
    }
    RunList runs(*this, list, out, whole);
    if (list) reading.sink = &runs;

    entryTable = FillEntryTable(entryTable, reader, payloadSize, kEntrySize, head, reading);
    if (!entryTable) return 0;
    entryCount = head.entries;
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
    uint8_t* out = entryTable->Extend(static_cast<uint32_t>(bytes));
    if (!out) return;  // never, after the reservation
    WriteNumberedTriplesU32BE(out, firstChunk, samplesPerChunk, sampleDescriptionIndex, count);
    if (listed) {
        SampleToChunkEntry* entries = nullptr;
        if (track->sampleToChunk.Add(count, &entries)) {
            if (entries) {
                for (uint32_t i = 0; i < count; ++i)
                    entries[i] = SampleToChunkEntry{firstChunk + i, perChunk, sampleDescriptionIndex};
            } else {
                track->sampleToChunk.NoteLast(
                    SampleToChunkEntry{firstChunk + count - 1, perChunk, sampleDescriptionIndex});
            }
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                track->sampleToChunk.Append(SampleToChunkEntry{firstChunk + i, perChunk, sampleDescriptionIndex});
            }
        }
    }
    entryCount += static_cast<int32_t>(count);
    // Where the last one-at-a-time append left the reading position.
    if (count > 1 || entryCount - static_cast<int32_t>(count) != 0) {
        entryTable->position = static_cast<uint32_t>(entryCount - 2) * kEntrySize + 4;
    }
}
