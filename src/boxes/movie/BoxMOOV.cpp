#include "BoxMOOV.h"
#include "BoxCMOV.h"
#include "BoxMVEX.h"
#include "BoxMVHD.h"
#include "BoxTKHD.h"
#include "BoxTRAK.h"
#include "BoxUDTA.h"
#include "mmBufReader.h"

namespace {
constexpr int kNoHeader = 101;
constexpr int kNoTracks = 102;

// The count is also bounded by the stream's size, which only stops runaway sizes (a payload
// cannot hold more than the stream); children that overran the payload leave the reader where
// they ended.
constexpr ChildLoopRules kRules = [] {
    ChildLoopRules rules;
    rules.boundByStreamSize = true;
    rules.keepOverrunPosition = true;
    return rules;
}();
}  // namespace

BoxMOOV::~BoxMOOV() {
    delete mvhdBox;
    for (TrackMapEntry& entry : trackMap) delete entry.box;
    trackMap.Release();
    delete mvexBox;
    delete udtaBox;
}

uint32_t BoxMOOV::LowerBound(int32_t trackId) const {
    uint32_t low = 0;
    uint32_t high = trackMap.Count();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (trackMap[middle].trackId < trackId) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

BoxTRAK* BoxMOOV::FindTrack(int32_t trackId) const {
    const uint32_t at = LowerBound(trackId);
    return at < trackMap.Count() && trackMap[at].trackId == trackId ? trackMap[at].box : nullptr;
}

bool BoxMOOV::PutTrack(int32_t trackId, BoxTRAK* box) {
    const uint32_t at = LowerBound(trackId);
    if (at < trackMap.Count() && trackMap[at].trackId == trackId) {
        delete trackMap[at].box;
        trackMap[at].box = box;
        return true;
    }
    if (trackMap.Insert(at, TrackMapEntry{trackId, box})) return true;
    delete box;
    return false;
}

int BoxMOOV::ParseCompressed(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (compressedDepth >= kMaxCompressedDepth) {
        reader->Skip(payloadSize);
        return 1;
    }
    BoxCMOV* compressed = NewBox<BoxCMOV>();
    if (!compressed) return 0;
    const int result = compressed->Parse(reader, payloadSize, context);
    mmBufReader* movie = compressed->movieReader;
    if (result && movie) {
        const uint32_t innerSize = movie->ReadU32BE();
        movie->ReadU32LE();  // the inflated box is read as a movie box whatever its type
        const int32_t innerPayload = static_cast<int32_t>(innerSize - 8u);
        ++compressedDepth;
        // The inflated movie adds what it can; its result does not decide the outer box's.
        (void)Parse(movie, innerPayload, context);
        --compressedDepth;
    }
    delete compressed;
    return result;
}

ChildResult BoxMOOV::ParseTrack(mmStreamReader* reader, const BoxHeader& child, ParseContext* context,
                                int64_t& longest) {
    BoxTRAK* track = NewBox<BoxTRAK>();
    if (!track) return ChildResult::kFailed;
    int result = track->Parse(reader, child.PayloadSize(), context);
    if (track->editDuration > 0 && track->editDuration > longest) longest = track->editDuration;
    const int32_t trackId = track->tkhdBox ? static_cast<int32_t>(track->tkhdBox->trackId) : 0;
    if (trackId == 0) {
        delete track;  // a track without an ID cannot be found by the fragments
    } else if (!PutTrack(trackId, track)) {
        result = 0;
    }
    return ChildResultOf(result);
}

// Movie box: the movie header, the tracks (entered in trackMap by track ID), the movie extends
// box, the user data and a compressed movie, parsed into this same object. Writes the longest
// edited track duration into the context's movie duration.
int BoxMOOV::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader) return 0;
    int64_t longest = -1;
    int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::udta: return ParseReusing(udtaBox, reader, child, context);
            case fourcc::mvhd: return ParseReplacing(mvhdBox, reader, child, context);
            case fourcc::trak: return ParseTrack(reader, child, context, longest);
            case fourcc::cmov: return ChildResultOf(ParseCompressed(reader, child.PayloadSize(), context));
            case fourcc::mvex: return ParseReusing(mvexBox, reader, child, nullptr);
            default: return ChildResult::kUnknown;
        }
    });
    if (longest > 0 && context) context->movieDuration = static_cast<uint64_t>(longest);
    if (reason == 0) {
        if (!mvhdBox) {
            reason = kNoHeader;
            NoteFailure(reader, "no mvhd");
        } else if (trackMap.Empty()) {
            reason = kNoTracks;
            NoteFailure(reader, "no trak");
        }
    }
    return reason == 0 ? 1 : 0;
}
