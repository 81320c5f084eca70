#include "BoxAVCC.h"
#include "DecoderConfig.h"

// Holds the AVC decoder configuration record; the whole payload becomes decoderConfig.
int BoxAVCC::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (track && ConfigLengthAllowed(reader, payloadSize, payloadSize)) {
        uint8_t* config = PrepareDecoderConfig(track, payloadSize);
        if (config) {
            const int32_t length = static_cast<int32_t>(payloadSize);
            reader->ReadBytes(config, length);
            track->decoderConfigSize = static_cast<uint32_t>(length);
            reader->Skip(-static_cast<int64_t>(length));
        }
    }
    // Version, profile, compatibility and level: read past, not kept.
    for (int i = 0; i < 4; ++i) reader->ReadU8();
    reader->Skip(payloadSize - 4);
    return 1;
}
