#include "BoxMOOV.h"
#include "BoxCMOV.h"
#include "BoxMVEX.h"
#include "BoxMVHD.h"
#include "BoxTKHD.h"
#include "BoxTRAK.h"
#include "BoxUDTA.h"
#include "mmBufReader.h"

namespace {
constexpr FourCC kUdta = MakeFourCC("udta");
constexpr FourCC kMvhd = MakeFourCC("mvhd");
constexpr FourCC kTrak = MakeFourCC("trak");
constexpr FourCC kCmov = MakeFourCC("cmov");
constexpr FourCC kMvex = MakeFourCC("mvex");

constexpr int kChildFailed = 10;
constexpr int kNoHeader = 101;
constexpr int kNoTracks = 102;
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
        Parse(movie, innerPayload, context);  // its result does not decide the outer box's
        --compressedDepth;
    }
    delete compressed;
    return result;
}

// Movie box: the movie header, the tracks (entered in trackMap by track ID), the movie extends
// box, the user data and a compressed movie, parsed into this same object. Writes the longest
// edited track duration into the context's movie duration.
int BoxMOOV::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader) return 0;
    int64_t longest = -1;
    int reason = 0;
    int64_t consumed = 0;
    const int64_t streamSize = reader->GetSize();
    // The second bound only stops runaway sizes: a payload cannot hold more than the stream.
    while (consumed < payloadSize && consumed <= streamSize) {
        const ChildHeader child = ReadChildHeader(reader, payloadSize, consumed);
        const int64_t childPayload = child.PayloadSize();
        int result = 1;
        switch (child.type) {
            case kUdta:
                result = ParseReusing(udtaBox, reader, childPayload, context);
                break;
            case kMvhd:
                result = ParseReplacing(mvhdBox, reader, childPayload, context);
                break;
            case kTrak: {
                BoxTRAK* track = NewBox<BoxTRAK>();
                if (!track) {
                    result = 0;
                    break;
                }
                result = track->Parse(reader, childPayload, context);
                if (track->editDuration > 0 && track->editDuration > longest) longest = track->editDuration;
                const int32_t trackId = track->tkhdBox ? static_cast<int32_t>(track->tkhdBox->trackId) : 0;
                if (trackId == 0) {
                    delete track;
                } else if (!PutTrack(trackId, track)) {
                    result = 0;
                }
                break;
            }
            case kCmov:
                result = ParseCompressed(reader, childPayload, context);
                break;
            case kMvex:
                result = ParseReusing(mvexBox, reader, childPayload, nullptr);
                break;
            default:
                reader->Skip(childPayload);
                break;
        }
        consumed += childPayload;
        if (!result) {
            reason = kChildFailed;
            break;
        }
    }
    if (longest > 0 && context) context->movieDuration = static_cast<uint64_t>(longest);
    // Children that overran the payload leave the reader where they ended.
    if (consumed <= payloadSize) reader->Skip(payloadSize - consumed);
    if (reason == 0) {
        if (!mvhdBox) {
            reason = kNoHeader;
        } else if (trackMap.Empty()) {
            reason = kNoTracks;
        }
    }
    return reason == 0 ? 1 : 0;
}
