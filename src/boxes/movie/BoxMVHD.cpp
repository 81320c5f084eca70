#include "BoxMVHD.h"

// Movie header: times, timescale and duration (64-bit fields for version 1 only); writes the
// movie timescale and duration into the context.
int BoxMVHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || !context || payloadSize < 1) return 0;
    const uint32_t version = reader->ReadU8();
    reader->Skip(3);
    creationTime = ReadVersionedField(reader, version);
    modificationTime = ReadVersionedField(reader, version);
    timescale = reader->ReadU32BE();
    if (timescale == 0) timescale = 1;  // a divisor for every later duration
    duration = ReadVersionedField(reader, version);
    reader->Skip(payloadSize - (version == 1 ? 32 : 20));
    context->movieTimescale = timescale;
    context->movieDuration = duration;
    return 1;
}
