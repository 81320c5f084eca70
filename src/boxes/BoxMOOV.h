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
    ~BoxMOOV() override;

    // The track box held for a track ID, or null.
    BoxTRAK* FindTrack(int32_t trackId) const;

    BoxMVEX* mvexBox = nullptr;
    BoxMVHD* mvhdBox = nullptr;
    BoxUDTA* udtaBox = nullptr;
};
