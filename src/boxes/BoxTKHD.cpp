#include "BoxTKHD.h"

// Track header: flags, times, track ID, duration, volume and size (64-bit times and duration
// for version 1 only). Creates and selects the track's record, and writes the volume and size.
int BoxTKHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1) return 0;
    const uint32_t version = reader->ReadU8();
    flags = reader->ReadU24BE();
    if (version == 1) {
        creationTime = reader->ReadU64BE();
        modificationTime = reader->ReadU64BE();
    } else {
        creationTime = reader->ReadU32BE();
        modificationTime = reader->ReadU32BE();
    }
    trackId = reader->ReadU32BE();
    reader->Skip(4);
    duration = version == 1 ? reader->ReadU64BE() : reader->ReadU32BE();
    reader->Skip(8);   // reserved
    reader->Skip(4);   // layer, alternate group
    volume = reader->ReadU16BE();
    reader->Skip(2);
    reader->Skip(36);  // matrix
    width = reader->ReadU32BE();
    height = reader->ReadU32BE();
    reader->Skip(payloadSize - (version == 1 ? 96 : 84));
    if (!context) return 1;
    TrackInfo* track = context->CreateTrack(trackId);
    if (!track) return 0;
    context->SelectTrack(trackId);
    track->volume = volume;
    track->trackWidth = width;
    track->trackHeight = height;
    return 1;
}
