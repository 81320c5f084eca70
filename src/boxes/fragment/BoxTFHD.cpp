/*
 * Reads the fixed fields, then the optional ones in ascending order of their flag bits, counting
 * bytes so that the closing skip ends at the payload's end.
 */
#include "BoxTFHD.h"

// Holds the track ID and the fields its flags bring; writes nothing into any record.
int BoxTFHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    version = static_cast<uint8_t>(reader->ReadU8());
    flags = reader->ReadU24BE();
    trackId = reader->ReadU32BE();
    int64_t consumed = 8;
    if (flags & kBaseDataOffset) {
        baseDataOffset = reader->ReadU64BE();
        consumed += 8;
    }
    if (flags & kSampleDescriptionIndex) {
        sampleDescriptionIndex = reader->ReadU32BE();
        consumed += 4;
    }
    if (flags & kDefaultSampleDuration) {
        defaultSampleDuration = reader->ReadU32BE();
        consumed += 4;
    }
    if (flags & kDefaultSampleSize) {
        defaultSampleSize = reader->ReadU32BE();
        consumed += 4;
    }
    if (flags & kDefaultSampleFlags) {
        defaultSampleFlags = reader->ReadU32BE();
        consumed += 4;
    }
    // This flag brings no bytes, so consumed stays as it is.
    if (flags & kDurationIsEmpty) durationIsEmpty = 1;
    // With flags 0x18, duration and size bring consumed to 16, so a 20-byte payload skips 4.
    reader->Skip(payloadSize - consumed);
    return 1;
}
