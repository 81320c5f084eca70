#pragma once
#include <cstdint>

class TrackInfo;
class mmStreamReader;

// Replaces the track's configuration buffer with an empty one that holds at least `length`
// bytes (the next multiple of 16 above it) and leaves decoderConfigSize at 0 for the caller to
// set once the bytes are in. Null when no buffer is obtained; the old buffer is released anyway.
[[nodiscard]] uint8_t* PrepareDecoderConfig(TrackInfo* track, int64_t length);

// Whether a configuration of `length` bytes read from here may be stored: it must fit in `room`
// (what its box still holds) and in what the stream still holds, so that a declared size never
// buys more memory than the file can fill.
[[nodiscard]] bool ConfigLengthAllowed(mmStreamReader* reader, int64_t length, int64_t room);

// The one way a box stores configuration bytes: when `length` bytes may be stored (see
// ConfigLengthAllowed), reads them from the stream into a fresh buffer of the track behind
// `prefixLength` zero bytes that the caller may fill, and sets decoderConfigSize to the whole.
// Returns the buffer, or null when nothing was read (the length is not believed, or there is no
// memory: the old buffer stays in the first case and is gone in the second).
[[nodiscard]] uint8_t* StoreDecoderConfig(mmStreamReader* reader, TrackInfo* track, int64_t length, int64_t room,
                                          int64_t prefixLength = 0);
