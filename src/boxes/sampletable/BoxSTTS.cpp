#include "BoxSTTS.h"
#include "TableRead.h"

namespace {
constexpr uint32_t kEntrySize = 8;

// The sums of (sample count, delta) runs as they are read.
class RunSums final : public TableEntrySink {
public:
    void Entries(const uint8_t* bytes, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t n = LoadU32BE(bytes + size_t{i} * kEntrySize);
            const uint32_t delta = LoadU32BE(bytes + size_t{i} * kEntrySize + 4);
            samples += n;
            duration += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(n)) *
                                              static_cast<int64_t>(static_cast<int32_t>(delta)));
        }
    }
    uint32_t samples = 0;
    uint64_t duration = 0;
};
}  // namespace

BoxSTTS::~BoxSTTS() {
    delete entryTable;
    entryTable = nullptr;
}

// Holds (sample count, delta) runs; writes sampleCount, mediaDuration, the frame rate of a
// video track and the timeToSample list of a sound track.
int BoxSTTS::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize <= 0) return 0;
    // A sound track that keeps its list has it written from the table afterwards; every other
    // table is read once, for its sums.
    const TrackInfo* current = context ? context->GetCurrentTrack() : nullptr;
    const bool listed = current && current->handlerType == fourcc::soun && current->timeToSample.KeepsItems();
    RunSums sums;
    EntryTableReading reading;
    reading.sink = &sums;
    reading.stream = context && context->streamTables && !listed;
    if (!ReadEntryTable(reader, payloadSize, kEntrySize, entryTable, entryCount, nullptr, reading)) return 0;

    sampleSum = sums.samples;
    durationSum = sums.duration;
    entryTable->position = 0;
    totalSamples = static_cast<int32_t>(sampleSum);
    totalDuration = durationSum;
    if (!context) return 1;

    track = context->GetCurrentTrack();
    fileKind = context->fileKind;
    listedEntries = -1;
    PublishTotals();
    RebuildSoundTimeToSample();
    return 1;
}

void BoxSTTS::PublishTotals() {
    if (!track) return;
    totalSamples = static_cast<int32_t>(sampleSum);
    totalDuration = durationSum;
    track->sampleCount = sampleSum;
    track->mediaDuration = durationSum;

    if (track->handlerType == fourcc::vide) {
        const int64_t d = static_cast<int64_t>(durationSum);
        const int64_t n = static_cast<int32_t>(sampleSum);
        if (n == 0) {
            // No samples (an empty table, as fragmented files have): no frame rate yet.
            track->frameDuration = 0;
            track->frameRateScale = 0;
        } else if (n == -1) {
            // d / -1 overflows for the smallest d; the quotient is the negation, which always divides.
            track->frameDuration = static_cast<uint32_t>(0 - static_cast<uint64_t>(d));
            track->frameRateScale = static_cast<uint32_t>(track->mediaTimescale);
        } else if (d % n == 0) {
            track->frameDuration = static_cast<uint32_t>(d / n);
            track->frameRateScale = static_cast<uint32_t>(track->mediaTimescale);
        } else {
            // Not a whole number of units per frame: keep ten more bits of precision.
            const int64_t scaled = static_cast<int64_t>(static_cast<uint64_t>(d) << 10);
            track->frameDuration = static_cast<uint32_t>(scaled / n);
            track->frameRateScale = static_cast<uint32_t>(track->mediaTimescale) << 10;
        }
    } else if (track->handlerType == fourcc::soun && fileKind == FileKind::kQuickTime && track->compressionId != -2 &&
               track->samplesPerPacket > 0) {
        // QuickTime compressed sound counts its samples per channel; the box counts packets.
        packetized = true;
        const int32_t channels = track->channelCount > 0 ? track->channelCount : 1;
        totalDuration = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sampleSum) / channels));
        totalSamples = static_cast<int32_t>(sampleSum) / track->samplesPerPacket;
        packetDuration = track->samplesPerPacket;
    }
}

void BoxSTTS::RebuildSoundTimeToSample() {
    if (!track || track->handlerType != fourcc::soun) return;
    GrowArray<TimeToSampleEntry>& list = track->timeToSample;
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    const bool mirrored = track->timeToSampleWriter == self;
    track->timeToSampleWriter = self;
    if (packetized) {
        list.Clear();
        list.Append(TimeToSampleEntry{static_cast<uint32_t>(totalSamples), static_cast<uint32_t>(packetDuration)});
        listedEntries = -1;
        return;
    }
    if (!entryTable) {
        list.Clear();
        listedEntries = 0;
        return;
    }
    // Entries are only appended or have their last count raised, so a list that mirrored the
    // table before (and was written by no other box since) needs its last entry rewritten and the
    // new ones added; anything else is rebuilt whole. This keeps a merge of many runs linear.
    int32_t start = 0;
    if (mirrored && listedEntries >= 0 && listedEntries <= entryCount && list.Count() == listedEntries) {
        start = listedEntries > 0 ? static_cast<int32_t>(listedEntries - 1) : 0;
    } else {
        list.Clear();
    }
    if (!list.KeepsItems()) {
        // Only counted: the entries' values are not needed, and are not read.
        if (static_cast<uint32_t>(entryCount) > list.Count())
            list.CountMore(static_cast<uint32_t>(entryCount) - list.Count());
        listedEntries = list.Count();
        entryTable->position = 0;
        return;
    }
    entryTable->position = static_cast<uint32_t>(start) * kEntrySize;
    for (int32_t i = start; i < entryCount; ++i) {
        TimeToSampleEntry entry;
        entry.count = entryTable->GetU32BE();
        entry.delta = entryTable->GetU32BE();
        if (static_cast<uint32_t>(i) < list.Count()) {
            if (list.KeepsItems()) list[static_cast<uint32_t>(i)] = entry;
        } else if (!list.Append(entry)) {
            break;
        }
    }
    listedEntries = list.Count();
    entryTable->position = 0;
}

void BoxSTTS::AppendSample(uint32_t duration) {
    sampleSum += 1;
    durationSum += duration;
    totalSamples = static_cast<int32_t>(sampleSum);
    totalDuration = durationSum;
    if (track) PublishTotals();
    AppendToTable(duration);
}

void BoxSTTS::AppendToTable(uint32_t duration) {
    if (entryCount != 0 && entryTable) {
        const uint32_t last = static_cast<uint32_t>(entryCount - 1) * kEntrySize;
        entryTable->position = last;
        const uint32_t count = entryTable->GetU32BE();
        const uint32_t delta = entryTable->GetU32BE();
        // A full run (2^32 - 1 samples) starts a new one rather than wrapping to 0.
        if (delta == duration && count != UINT32_MAX) {
            entryTable->position = last;
            if (entryTable->PutU32BE(count + 1)) return;
        }
    }
    if (!EnsureTable(entryTable)) return;
    if (!entryTable->AppendU32BE(1)) return;
    if (!entryTable->AppendU32BE(duration)) {
        entryTable->length -= 4;
        return;
    }
    entryCount += 1;
}

void BoxSTTS::AppendSampleDurations(const uint32_t* durations, uint32_t duration, uint32_t count) {
    if (count == 0) return;
    uint64_t sum = 0;
    if (durations) {
        for (uint32_t i = 0; i < count; ++i) sum += durations[i];
    } else {
        sum = static_cast<uint64_t>(duration) * count;
    }
    sampleSum += count;
    durationSum += sum;
    totalSamples = static_cast<int32_t>(sampleSum);
    totalDuration = durationSum;
    if (track) PublishTotals();

    uint32_t i = 0;
    while (i < count) {
        const uint32_t d = durations ? durations[i] : duration;
        uint32_t end = i + 1;
        if (durations) {
            while (end < count && durations[end] == d) ++end;
        } else {
            end = count;
        }
        uint32_t same = end - i;
        // While the last counted entry is also the last one stored, a stretch of equal durations
        // grows it or becomes one new entry; otherwise appends land elsewhere than the entry
        // read back, and each sample takes the one-by-one path.
        const bool aligned =
            entryTable ? entryTable->length == static_cast<uint32_t>(entryCount) * kEntrySize : entryCount == 0;
        if (!aligned) {
            AppendToTable(d);
            ++i;
            continue;
        }
        if (entryCount != 0) {
            const uint32_t last = static_cast<uint32_t>(entryCount - 1) * kEntrySize;
            entryTable->position = last;
            const uint32_t lastCount = entryTable->GetU32BE();
            const uint32_t lastDelta = entryTable->GetU32BE();
            if (lastDelta == d && lastCount != UINT32_MAX) {
                const uint32_t add = same < UINT32_MAX - lastCount ? same : UINT32_MAX - lastCount;
                entryTable->position = last;
                entryTable->PutU32BE(lastCount + add);
                i += add;
                same -= add;
                if (same == 0) continue;
            }
        }
        if (!EnsureTable(entryTable)) return;
        const uint32_t before = entryTable->length;
        if (!entryTable->AppendU32BE(same) || !entryTable->AppendU32BE(d)) {
            entryTable->length = before;
            return;
        }
        entryCount += 1;
        i += same;
    }
}
