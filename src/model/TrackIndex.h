#pragma once
#include <cstdint>

// Finds the first track record of a track ID in logarithmic time, whatever the IDs: a file of a
// hundred thousand tracks must not cost a scan of every record per track header. Holds one entry
// per distinct ID (the first record's position) in sorted runs whose lengths are the bits of
// their number, merging two runs of one length into one of twice it, so that adding an ID costs
// logarithmic time on average and finding one a binary search per run. Nothing here throws; when
// its storage cannot grow the index says so and its owner scans instead.
class TrackIndex {
public:
    TrackIndex() = default;
    ~TrackIndex();
    TrackIndex(const TrackIndex&) = delete;
    TrackIndex& operator=(const TrackIndex&) = delete;

    // The position given for the ID when it was first added; false when it was never added.
    bool Find(uint32_t trackId, uint32_t& position) const;
    // Notes the ID at `position` unless the ID is already there. False when the storage cannot
    // grow: the index is then unusable (Usable() is false) and stays so.
    bool AddIfAbsent(uint32_t trackId, uint32_t position);
    bool Usable() const { return usable; }

private:
    struct Entry {
        uint32_t trackId;
        uint32_t position;
    };
    [[nodiscard]] bool Room(Entry*& array, uint32_t& capacity, uint32_t wanted);
    // Merges the last two runs, of `length` entries each, into one sorted run.
    void MergeLastRuns(uint32_t length);

    Entry* entries = nullptr;  // the runs, longest first
    uint32_t count = 0;        // its bits are the lengths of the runs
    uint32_t capacity = 0;
    Entry* scratch = nullptr;  // the left run while it is merged
    uint32_t scratchCapacity = 0;
    bool usable = true;
};
