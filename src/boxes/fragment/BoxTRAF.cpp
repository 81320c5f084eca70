#include "BoxTRAF.h"
#include "BoxTFHD.h"
#include "BoxTRUN.h"

namespace {
constexpr ChildLoopRules kRules{};
}  // namespace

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
    const int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::tfhd: return ParseReusing(tfhdBox, reader, child, nullptr);
            case fourcc::trun: return ParseAppending<BoxTRUN>(trunBoxes, reader, child, nullptr, recordBudget);
            default: return ChildResult::kUnknown;
        }
    });
    return reason == 0 ? 1 : 0;
}
