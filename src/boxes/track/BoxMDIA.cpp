/*
 * Hands each mdhd, hdlr and minf child to its own box, then fails unless all three are held. They
 * share the context's current track: the time-to-sample parser under minf reads the handler type
 * and timescale that hdlr and mdhd store there, so its frame rate depends on their coming first.
 */
#include "BoxMDIA.h"
#include "BoxHDLR.h"
#include "BoxMDHD.h"
#include "BoxMINF.h"

namespace {
constexpr int kNoMediaHeader = 101;
constexpr int kNoHandler = 102;
constexpr int kNoMediaInformation = 103;

constexpr ChildLoopRules kRules{};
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
    int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::mdhd: return ParseReplacing(mdhdBox, reader, child, context);
            case fourcc::hdlr: return ParseReplacing(hdlrBox, reader, child, context);
            case fourcc::minf: return ParseReplacing(minfBox, reader, child, context);
            default: return ChildResult::kUnknown;
        }
    });
    // A loop failure keeps its own reason. Otherwise only the first gap is noted: with hdlr and
    // minf both absent, just "no hdlr".
    if (reason == 0) {
        if (!mdhdBox) {
            reason = kNoMediaHeader;
            NoteFailure(reader, "no mdhd");
        } else if (!hdlrBox) {
            reason = kNoHandler;
            NoteFailure(reader, "no hdlr");
        } else if (!minfBox) {
            reason = kNoMediaInformation;
            NoteFailure(reader, "no minf");
        }
    }
    return reason == 0 ? 1 : 0;
}
