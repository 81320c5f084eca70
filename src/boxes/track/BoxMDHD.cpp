#include "BoxMDHD.h"

// Media header: times, timescale, duration (64-bit fields for version 1 only) and language;
// writes timescale, duration and language into the current record.
int BoxMDHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1) return 0;
    const uint32_t version = reader->ReadU8();
    reader->Skip(3);
    creationTime = ReadVersionedField(reader, version);
    modificationTime = ReadVersionedField(reader, version);
    timescale = reader->ReadU32BE();
    duration = ReadVersionedField(reader, version);
    language = static_cast<uint16_t>(reader->ReadU16BE());
    reader->Skip(2);  // quality / pre-defined
    reader->Skip(payloadSize - (version == 1 ? 36 : 24));
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (track) {
        track->mediaTimescale = static_cast<int32_t>(timescale);
        track->mediaDuration = duration;
        track->language = language;
    }
    return 1;
}
