#include "BoxMDIA.h"
#include "BoxHDLR.h"
#include "BoxMDHD.h"
#include "BoxMINF.h"

namespace {
constexpr FourCC kMdhd = MakeFourCC("mdhd");
constexpr FourCC kHdlr = MakeFourCC("hdlr");
constexpr FourCC kMinf = MakeFourCC("minf");

constexpr int kNoMediaHeader = 101;
constexpr int kNoHandler = 102;
constexpr int kNoMediaInformation = 103;
}  // namespace

BoxMDIA::~BoxMDIA() {
    delete mdhdBox;
    delete hdlrBox;
    delete minfBox;
}

// Media box: the media header and handler (which write the record's timescale, duration,
// language and handler type) and the media information with the sample table.
int BoxMDIA::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || !context || payloadSize < 4) return 0;
    int reason = RunChildLoop(reader, payloadSize, 0, [&](FourCC type, int64_t childPayload) {
        switch (type) {
            case kMdhd: return ChildResultOf(ParseReplacing(mdhdBox, reader, childPayload, context));
            case kHdlr: return ChildResultOf(ParseReplacing(hdlrBox, reader, childPayload, context));
            case kMinf: return ChildResultOf(ParseReplacing(minfBox, reader, childPayload, context));
            default: return ChildResult::kUnknown;
        }
    });
    if (reason == 0) {
        if (!mdhdBox) {
            reason = kNoMediaHeader;
        } else if (!hdlrBox) {
            reason = kNoHandler;
        } else if (!minfBox) {
            reason = kNoMediaInformation;
        }
    }
    return reason == 0 ? 1 : 0;
}
