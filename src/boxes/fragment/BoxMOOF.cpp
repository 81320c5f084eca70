#include "BoxMOOF.h"
#include "BoxMFHD.h"
#include "BoxTRAF.h"

BoxMOOF::~BoxMOOF() {
    delete mfhdBox;
    mfhdBox = nullptr;
    for (BoxTRAF* traf : trafBoxes) delete traf;
    trafBoxes.Release();
}

// Holds the fragment header and the track fragments; writes nothing into any record.
int BoxMOOF::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    // Every run of the fragment bounds its records by the stream's size. Asking the reader costs
    // a system call, so it is asked at most once per fragment.
    if (streamSize < 0) streamSize = reader->GetSize();
    const int reason = RunChildLoop(reader, payloadSize, 0, [&](FourCC type, int64_t childPayload) {
        if (type == MakeFourCC("mfhd")) {
            return ChildResultOf(ParseReusing(mfhdBox, reader, childPayload, nullptr));
        }
        if (type == MakeFourCC("traf")) {
            BoxTRAF* traf = NewBox<BoxTRAF>();
            if (traf) traf->streamSize = streamSize;
            if (!traf || !traf->Parse(reader, childPayload, nullptr) || !trafBoxes.Append(traf)) {
                delete traf;
                return ChildResult::kFailed;
            }
            return ChildResult::kParsed;
        }
        return ChildResult::kUnknown;
    });
    return reason == 0 ? 1 : 0;
}
