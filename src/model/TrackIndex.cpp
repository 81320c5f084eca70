/*
 * Maps each track ID to the position it was first added with, in sorted runs whose lengths are the
 * set bits of the count. AddIfAbsent appends a run of one and merges equal runs, so Find needs one
 * binary search per run. When memory runs out the index turns unusable for good, and callers must
 * look elsewhere.
 */
#include "TrackIndex.h"
#include <cstdlib>
#include <cstring>
#include "ParseBudget.h"

TrackIndex::~TrackIndex() {
    std::free(entries);
    std::free(scratch);
}

bool TrackIndex::Find(uint32_t trackId, uint32_t& position) const {
    if (!usable) return false;
    uint32_t start = 0;
    // Longer runs come first: a count of 6 (binary 110) is a run of 4 at 0, then a run of 2 at 4.
    for (int bit = 31; bit >= 0; --bit) {
        const uint32_t length = uint32_t{1} << bit;
        if (!(count & length)) continue;
        uint32_t low = start;
        uint32_t high = start + length;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (entries[middle].trackId < trackId) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low < start + length && entries[low].trackId == trackId) {
            position = entries[low].position;
            return true;
        }
        start += length;
    }
    return false;
}

bool TrackIndex::Room(Entry*& array, uint32_t& arrayCapacity, uint32_t wanted) {
    if (wanted <= arrayCapacity) return true;
    uint64_t next = arrayCapacity < 16 ? 16 : uint64_t{arrayCapacity} * 2;
    if (next < wanted) next = wanted;
    if (next > UINT32_MAX || next > SIZE_MAX / sizeof(Entry)) return false;
    void* grown = std::realloc(array, static_cast<size_t>(next) * sizeof(Entry));
    // A failed realloc leaves the old block valid, still owned by the array and freed by the
    // destructor.
    if (!grown) {
        ParseBudget::NoteAllocationFailed();
        return false;
    }
    array = static_cast<Entry*>(grown);
    arrayCapacity = static_cast<uint32_t>(next);
    return true;
}

// Only the left run is copied out: the write position, i + j, stays below the next unread right
// entry, length + j, while left entries remain.
void TrackIndex::MergeLastRuns(uint32_t length) {
    Entry* left = entries + count - 2 * length;
    const Entry* right = left + length;
    std::memcpy(scratch, left, static_cast<size_t>(length) * sizeof(Entry));
    uint32_t i = 0;
    uint32_t j = 0;
    Entry* out = left;
    while (i < length && j < length) *out++ = scratch[i].trackId < right[j].trackId ? scratch[i++] : right[j++];
    while (i < length) *out++ = scratch[i++];
    // What is left of the right run already stands where it belongs.
}

bool TrackIndex::AddIfAbsent(uint32_t trackId, uint32_t position) {
    if (!usable) return false;
    uint32_t known = 0;
    if (Find(trackId, known)) return true;
    if (count == UINT32_MAX || !Room(entries, capacity, count + 1)) {
        usable = false;
        return false;
    }
    entries[count++] = Entry{trackId, position};
    // The new entry is a run of one; runs of equal length merge until every length is distinct,
    // as the bits of the count are.
    for (uint32_t length = 1; (count & length) == 0; length <<= 1) {
        // Stopping here leaves equal runs unmerged, a layout the count's bits no longer describe,
        // so searching must end.
        if (!Room(scratch, scratchCapacity, length)) {
            usable = false;
            return false;
        }
        // Going from 7 entries to 8 merges at lengths 1, 2 and 4.
        MergeLastRuns(length);
    }
    return true;
}
