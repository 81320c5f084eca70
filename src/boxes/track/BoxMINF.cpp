#include "BoxMINF.h"
#include "BoxDINF.h"
#include "BoxSMHD.h"
#include "BoxSTBL.h"
#include "BoxVMHD.h"

namespace {
constexpr FourCC kVmhd = MakeFourCC("vmhd");
constexpr FourCC kSmhd = MakeFourCC("smhd");
constexpr FourCC kDinf = MakeFourCC("dinf");
constexpr FourCC kStbl = MakeFourCC("stbl");

constexpr int kNoSampleTable = 101;
}  // namespace

BoxMINF::~BoxMINF() {
    delete vmhdBox;
    delete smhdBox;
    delete dinfBox;
    delete stblBox;
}

// Media information: the video or sound media header and the data information (kept, their
// contents skipped) and the sample table. An hdlr here is the data handler of QuickTime files
// and is skipped, so it never changes the track's handler type.
int BoxMINF::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || !context || payloadSize < 1) return 0;
    int reason = RunChildLoop(reader, payloadSize, 0, [&](FourCC type, int64_t childPayload) {
        switch (type) {
            case kVmhd: return ChildResultOf(ParseReplacing(vmhdBox, reader, childPayload, context));
            case kSmhd: return ChildResultOf(ParseReplacing(smhdBox, reader, childPayload, context));
            case kDinf: return ChildResultOf(ParseReplacing(dinfBox, reader, childPayload, context));
            case kStbl: return ChildResultOf(ParseReplacing(stblBox, reader, childPayload, context));
            default: return ChildResult::kUnknown;
        }
    });
    if (reason == 0 && !stblBox) reason = kNoSampleTable;
    return reason == 0 ? 1 : 0;
}
