#pragma once
#include "BoxBase.h"
#include "GrowArray.h"

class BoxMVHD;
class BoxTRAK;
class BoxMVEX;
class BoxUDTA;

// Movie box: the movie header, the tracks (kept by track ID for the fragment merge), the movie
// extends box and the user data.
class BoxMOOV : public BoxBase {
public:
    // One track of the movie; the map is sorted by the signed track ID, ascending.
    struct TrackMapEntry {
        int32_t trackId;
        BoxTRAK* box;  // owned
    };

    // Compressed movies are inflated only at the outermost level: a compressed movie inside an
    // inflated one is skipped, so that memory and recursion stay bounded.
    static constexpr int kMaxCompressedDepth = 1;

    BoxMOOV() = default;
    ~BoxMOOV() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // The track box held for a track ID, or null.
    BoxTRAK* FindTrack(int32_t trackId) const;

    BoxMVEX* mvexBox = nullptr;
    BoxMVHD* mvhdBox = nullptr;
    BoxUDTA* udtaBox = nullptr;
    GrowArray<TrackMapEntry> trackMap;

private:
    // Index of the first entry whose key is not less than trackId.
    uint32_t LowerBound(int32_t trackId) const;
    // Enters a track box under its ID, releasing one held under the same ID; false (and the
    // box released) when the map cannot grow.
    [[nodiscard]] bool PutTrack(int32_t trackId, BoxTRAK* box);
    // Parses a trak child and enters it under its track ID; keeps `longest` edited duration.
    [[nodiscard]] ChildResult ParseTrack(mmStreamReader* reader, const BoxHeader& child, ParseContext* context,
                                         int64_t& longest);
    // Inflates a cmov child and parses the movie box it holds into this object.
    [[nodiscard]] int ParseCompressed(mmStreamReader* reader, int64_t payloadSize, ParseContext* context);

    int compressedDepth = 0;  // compressed movies being parsed into this object right now
};

// A track ID and a pointer: 16 bytes of the parse's budget on every platform (see BudgetBytes).
template <>
struct BudgetBytes<BoxMOOV::TrackMapEntry> {
    static constexpr size_t value = 16;
};
