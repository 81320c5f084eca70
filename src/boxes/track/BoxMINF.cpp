#include "BoxMINF.h"
#include "BoxDINF.h"
#include "BoxSMHD.h"
#include "BoxSTBL.h"
#include "BoxVMHD.h"

namespace {
constexpr int kNoSampleTable = 101;

constexpr ChildLoopRules kRules{};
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
    int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::vmhd: return ParseReplacing(vmhdBox, reader, child, context);
            case fourcc::smhd: return ParseReplacing(smhdBox, reader, child, context);
            case fourcc::dinf: return ParseReplacing(dinfBox, reader, child, context);
            case fourcc::stbl: return ParseReplacing(stblBox, reader, child, context);
            default: return ChildResult::kUnknown;
        }
    });
    if (reason == 0 && !stblBox) {
        reason = kNoSampleTable;
        NoteFailure(reader, "no stbl");
    }
    return reason == 0 ? 1 : 0;
}
