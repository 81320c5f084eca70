#include "BoxMFHD.h"

// Holds the sequence number of the fragment; writes nothing into any record.
int BoxMFHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    reader->Skip(4);
    sequenceNumber = reader->ReadU32BE();
    reader->Skip(payloadSize - 8);
    return 1;
}
