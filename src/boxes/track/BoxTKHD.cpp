#include "BoxTKHD.h"

// Track header: flags, times, track ID, duration, volume and size (64-bit times and duration
// for version 1 only). Creates and selects the track's record, and writes the volume and size.
int BoxTKHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1) return 0;
    const uint32_t version = reader->ReadU8();
    flags = reader->ReadU24BE();
    creationTime = ReadVersionedField(reader, version);
    modificationTime = ReadVersionedField(reader, version);
    trackId = reader->ReadU32BE();
    reader->Skip(4);
    duration = ReadVersionedField(reader, version);
    reader->Skip(8);  // reserved
    reader->Skip(4);  // layer, alternate group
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
