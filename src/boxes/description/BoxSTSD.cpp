#include "BoxSTSD.h"
#include "BoxAVCC.h"
#include "BoxESDS.h"
#include "BoxWAVE.h"
#include "DecoderConfig.h"

TrackInfo* BoxSTSD::BaseSampleEntry::TrackOrSkip(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (!track) reader->Skip(payloadSize);
    return track;
}

BoxSTSD::~BoxSTSD() {
    delete entry;
    entry = nullptr;
}

// Holds the track's sample entries; the first one, read by the entry parser that the track's
// handler type selects, writes the coding name and the picture or sound parameters.
int BoxSTSD::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1) return 0;
    reader->Skip(4);      // version and flags
    reader->ReadU32BE();  // entry count: only the first entry is read
    int64_t consumed = 8;

    // Without a current track there is nothing to describe; the entry is skipped like that of
    // a track whose handler is not known yet.
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    handlerType = track ? track->handlerType : 0;

    int64_t entrySize = reader->ReadU32BE();
    if (entrySize == 0) entrySize = payloadSize - 8;
    const int64_t entryPayload = entrySize - 4;

    delete entry;
    entry = nullptr;
    if (handlerType == fourcc::vide) {
        entry = NewBox<VisualSampleEntry>();
    } else if (handlerType == fourcc::soun) {
        entry = NewBox<AudioSampleEntry>();
    } else if (handlerType == fourcc::hint) {
        entry = NewBox<HintSampleEntry>();
    } else if (handlerType == fourcc::MPEG) {
        reader->Skip(payloadSize - consumed - 4);
        return 0;
    }

    if (entry) {
        // The entry writes what it finds; its result does not decide the description's.
        (void)entry->Parse(reader, entryPayload, context);
    } else {
        reader->Skip(entryPayload);
    }
    consumed += entrySize;
    reader->Skip(payloadSize - consumed);
    return 1;
}
