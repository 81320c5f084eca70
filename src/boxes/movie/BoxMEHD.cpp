#include "BoxMEHD.h"

// Movie extends header: version, flags and the fragment duration, 64-bit for every version
// other than 0.
int BoxMEHD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    version = static_cast<uint8_t>(reader->ReadU8());
    flags = reader->ReadU24BE();
    int64_t bytesRead = 4;
    if (version != 0) {
        fragmentDuration = reader->ReadU64BE();
        bytesRead += 8;
    } else {
        fragmentDuration = reader->ReadU32BE();
        bytesRead += 4;
    }
    reader->Skip(payloadSize - bytesRead);
    return 1;
}
