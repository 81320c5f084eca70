#pragma once
#include <cstdint>

class TrackInfo;
class mmStreamReader;

// Replaces the track's configuration buffer with an empty one that holds at least `length`
// bytes (the next multiple of 16 above it) and leaves decoderConfigSize at 0 for the caller to
// set once the bytes are in. Null when no buffer is obtained; the old buffer is released anyway.
uint8_t* PrepareDecoderConfig(TrackInfo* track, int64_t length);

// Whether a configuration of `length` bytes read from here may be stored: it must fit in `room`
// (what its box still holds) and in what the stream still holds, so that a declared size never
// buys more memory than the file can fill.
bool ConfigLengthAllowed(mmStreamReader* reader, int64_t length, int64_t room);
