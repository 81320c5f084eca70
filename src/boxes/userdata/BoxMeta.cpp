#include "BoxMeta.h"
#include "BoxIlst.h"
#include "BoxUDTA.h"

BoxMeta::~BoxMeta() { delete ilstBox; }

// Metadata box: 4 bytes of version and flags, then children; the item list's texts go into the
// context, every other child (the handler included) is skipped.
int BoxMeta::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    reader->Skip(4);  // version and flags
    const int reason = RunChildLoop(reader, payloadSize, 4, kUserDataLoopRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::ilst: return ParseReusing(ilstBox, reader, child, context);
            default: return ChildResult::kUnknown;
        }
    });
    return reason == 0 ? 1 : 0;
}
