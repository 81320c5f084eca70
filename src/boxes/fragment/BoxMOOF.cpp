/*
 * Walks the children of a movie fragment, keeping the header and collecting track fragments that
 * share one byte budget for raw sample records.
 */
#include "BoxMOOF.h"
#include "BoxMFHD.h"
#include "BoxTRAF.h"
#include "BoxTRUN.h"

namespace {
constexpr ChildLoopRules kRules{};
}  // namespace

BoxMOOF::~BoxMOOF() {
    delete mfhdBox;
    mfhdBox = nullptr;
    for (BoxTRAF* traf : trafBoxes) delete traf;
    trafBoxes.Release();
}

// Holds the fragment header and the track fragments; writes nothing into any record.
int BoxMOOF::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    // Set before the walk because each BoxTRAF receives a pointer to this member, and runs that
    // keep records lower it for those after them.
    recordBudget = BoxTRUN::kFragmentRecordBudget;
    const int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::mfhd: return ParseReusing(mfhdBox, reader, child, nullptr);
            case fourcc::traf: return ParseAppending<BoxTRAF>(trafBoxes, reader, child, nullptr, &recordBudget);
            default: return ChildResult::kUnknown;
        }
    });
    return reason == 0 ? 1 : 0;
}
