#include "BoxAVCC.h"
#include "DecoderConfig.h"

// Holds the AVC decoder configuration record; the whole payload becomes decoderConfig.
int BoxAVCC::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    // The record is stored whole, then its first fields are read again below.
    if (StoreDecoderConfig(reader, track, payloadSize, payloadSize)) reader->Skip(-payloadSize);
    // Version, profile, compatibility and level: read past, not kept.
    for (int i = 0; i < 4; ++i) reader->ReadU8();
    reader->Skip(payloadSize - 4);
    return 1;
}
