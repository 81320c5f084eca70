#include "BoxTRAF.h"
#include "BoxTFHD.h"
#include "BoxTRUN.h"

BoxTRAF::~BoxTRAF() {
    delete tfhdBox;
    tfhdBox = nullptr;
    for (BoxTRUN* trun : trunBoxes) delete trun;
    trunBoxes.Release();
}

// Holds the track fragment header and the track runs; writes nothing into any record.
// A payload below 0 reads nothing: the reader moves back by that much and the box succeeds.
int BoxTRAF::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader) return 0;
    const int reason = RunChildLoop(reader, payloadSize, 0, [&](FourCC type, int64_t childPayload) {
        if (type == MakeFourCC("tfhd")) {
            return ChildResultOf(ParseReusing(tfhdBox, reader, childPayload, nullptr));
        }
        if (type == MakeFourCC("trun")) {
            BoxTRUN* trun = NewBox<BoxTRUN>();
            if (trun) trun->streamSize = streamSize;
            if (!trun || !trun->Parse(reader, childPayload, nullptr) || !trunBoxes.Append(trun)) {
                delete trun;
                return ChildResult::kFailed;
            }
            return ChildResult::kParsed;
        }
        return ChildResult::kUnknown;
    });
    return reason == 0 ? 1 : 0;
}
