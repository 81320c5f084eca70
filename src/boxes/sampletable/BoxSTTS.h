#pragma once
#include "BoxBase.h"
#include "mmBuffer.h"

class TrackInfo;

// Time-to-sample table: runs of samples sharing one duration, kept in file form.
class BoxSTTS : public BoxBase {
public:
    BoxSTTS() = default;
    ~BoxSTTS() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Adds one sample of the given duration at the end of the table (fragment merge).
    void AppendSample(uint32_t duration);
    // Adds `count` samples as that many AppendSample calls would: durations[i] each, or
    // `duration` for all when `durations` is null. The totals are published once.
    void AppendSampleDurations(const uint32_t* durations, uint32_t duration, uint32_t count);
    // Refills a sound track's timeToSample list from the table.
    void RebuildSoundTimeToSample();
    // Copies the totals to the track and derives the frame rate or the packet totals.
    void PublishTotals();

    TrackInfo* track = nullptr;  // not owned; never touched by the destructor
    FileKind fileKind = FileKind::kIso;
    int32_t entryCount = 0;
    int32_t totalSamples = 0;
    uint64_t totalDuration = 0;
    mmBuffer* entryTable = nullptr;
    bool packetized = false;
    int32_t packetDuration = 0;

private:
    // What AppendSample does to the table: grows the last entry or appends a new one.
    void AppendToTable(uint32_t duration);
    // Sums of the table itself; the packet totals are derived from these each time, so that
    // appending never divides an already divided total again.
    uint32_t sampleSum = 0;
    uint64_t durationSum = 0;
    // Entries of the track's timeToSample list known to mirror the table, or -1.
    int64_t listedEntries = -1;
};
