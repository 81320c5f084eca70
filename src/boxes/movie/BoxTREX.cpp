#include "BoxTREX.h"

// Track extends box: the track ID and the default sample description index, duration, size and
// flags of that track's fragments.
int BoxTREX::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    reader->Skip(4);  // version and flags
    trackId = reader->ReadU32BE();
    defaultSampleDescriptionIndex = reader->ReadU32BE();
    defaultSampleDuration = reader->ReadU32BE();
    defaultSampleSize = reader->ReadU32BE();
    defaultSampleFlags = reader->ReadU32BE();
    reader->Skip(payloadSize - 24);
    return 1;
}
