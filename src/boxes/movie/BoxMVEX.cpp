#include "BoxMVEX.h"
#include "BoxMEHD.h"
#include "BoxTREX.h"

namespace {
// A failing child fails the box at once, with the reader where the child stopped.
constexpr ChildLoopRules kRules = [] {
    ChildLoopRules rules;
    rules.failWithoutFinalSkip = true;
    return rules;
}();
}  // namespace

BoxMVEX::~BoxMVEX() {
    for (BoxMEHD* box : mehdBoxes) delete box;
    mehdBoxes.Release();
    for (BoxTREX* box : trexBoxes) delete box;
    trexBoxes.Release();
}

// Movie extends box: the movie extends headers and the track extends boxes, appended in file
// order. A failing child fails the box at once, with the reader where the child stopped.
int BoxMVEX::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    const int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::mehd: return ParseAppending<BoxMEHD>(mehdBoxes, reader, child, nullptr);
            case fourcc::trex: return ParseAppending<BoxTREX>(trexBoxes, reader, child, nullptr);
            default: return ChildResult::kUnknown;
        }
    });
    return reason == 0 ? 1 : 0;
}

BoxTREX* BoxMVEX::FindTrackExtends(uint32_t trackId) {
    // Boxes appended since the last call are indexed first; an index that could not grow gives
    // way to the scan, which finds the same box.
    while (indexedBoxes < trexBoxes.Count()) {
        const BoxTREX* trex = trexBoxes[indexedBoxes];
        if (trex && !firstOfId.AddIfAbsent(trex->trackId, indexedBoxes)) break;
        ++indexedBoxes;
    }
    uint32_t at = 0;
    if (firstOfId.Usable()) return firstOfId.Find(trackId, at) ? trexBoxes[at] : nullptr;
    for (BoxTREX* trex : trexBoxes) {
        if (trex && trex->trackId == trackId) return trex;
    }
    return nullptr;
}
