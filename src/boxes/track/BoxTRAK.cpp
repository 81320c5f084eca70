#include "BoxTRAK.h"
#include <climits>
#include "BoxMDIA.h"
#include "BoxTKHD.h"
#include "Log.h"
#include "RemainingBytes.h"

const char16_t kNoCurrentTrackMessage[] = u"BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL";

namespace {
constexpr int kNoMedia = 102;

constexpr ChildLoopRules kRules{};

constexpr int64_t kEditListHeader = 16;  // inner size, type, version and flags, entry count
constexpr int64_t kEditEntrySize = 12;
}  // namespace

BoxTRAK::~BoxTRAK() {
    delete tkhdBox;
    delete mdiaBox;
}

int64_t ScaleEditedDuration(int64_t sum, int32_t mediaTimescale, int32_t movieTimescale, int64_t fallback) {
    if (movieTimescale == 0) return fallback;
    // Multiplied as unsigned values, which wrap where signed ones would overflow.
    const uint64_t product = static_cast<uint64_t>(sum) * static_cast<uint64_t>(static_cast<int64_t>(mediaTimescale));
    const int64_t dividend = static_cast<int64_t>(product);
    if (dividend == INT64_MIN && movieTimescale == -1) return INT64_MIN;
    return dividend / movieTimescale;
}

bool BoxTRAK::ReadEdits(mmStreamReader* reader, int64_t childPayload, GrowArray<EditEntry>& edits) {
    reader->ReadU32BE();  // the inner box is taken as an edit list whatever its size and type say
    reader->ReadU32LE();
    reader->Skip(4);  // version and flags: always the 32-bit entry layout
    const int32_t count = static_cast<int32_t>(reader->ReadU32BE());
    // A count beyond what the box (or the stream) holds stops at the end of the box.
    int64_t room = childPayload - kEditListHeader;
    const int64_t remaining = RemainingBytes(reader);
    if (room > remaining) room = remaining;
    int64_t wanted = count > 0 ? count : 0;
    const int64_t fit = room > 0 ? room / kEditEntrySize : 0;
    if (wanted > fit) wanted = fit;
    bool ok = true;
    int64_t read = 0;
    while (read < wanted) {
        EditEntry entry;
        entry.segmentDuration = static_cast<int32_t>(reader->ReadU32BE());
        entry.mediaTime = static_cast<int32_t>(reader->ReadU32BE());
        entry.mediaRate = reader->ReadU32BE();
        ++read;
        if (!edits.Append(entry)) {
            ok = false;
            break;
        }
    }
    reader->Skip(childPayload - kEditListHeader - kEditEntrySize * read);
    return ok;
}

void BoxTRAK::SkipReferences(mmStreamReader* reader, int64_t childPayload) {
    reader->ReadU32BE();  // size of the first reference box
    reader->ReadU32LE();  // reference type
    // The referenced track IDs are not kept, so they are passed over with the rest of the tref
    // in one step: however many the size field claims, the reader ends at the end of the tref.
    reader->Skip(childPayload - 8);
}

bool BoxTRAK::StoreEdits(const GrowArray<EditEntry>& edits, TrackInfo* track, const ParseContext* context) {
    bool ok = true;
    // A single edit that starts at media time 0 only restates the track and is not kept.
    if (edits.Count() > 1 || edits[0].mediaTime != 0) {
        ok = track->editList.CopyFrom(edits);
        if (ok) track->hasEditList = 1;
    }
    track->movieTimescale = context->movieTimescale;
    uint64_t sum = 0;  // unsigned, so that an absurd sum wraps instead of overflowing
    for (const EditEntry& entry : edits) sum += static_cast<uint64_t>(static_cast<int64_t>(entry.segmentDuration));
    editDuration = static_cast<int64_t>(sum);
    track->mediaDuration = static_cast<uint64_t>(ScaleEditedDuration(editDuration, track->mediaTimescale,
                                                                     static_cast<int32_t>(track->movieTimescale),
                                                                     static_cast<int64_t>(track->mediaDuration)));
    return ok;
}

// Track box: the track header (creating the record), the media box, the edit list of edts (kept
// in the current record, its durations summed into editDuration and converted to the media
// timescale for the record's mediaDuration) and tref, read over.
int BoxTRAK::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || !context || payloadSize < 4) return 0;
    delete tkhdBox;
    tkhdBox = nullptr;
    delete mdiaBox;
    mdiaBox = nullptr;
    GrowArray<EditEntry> edits;  // the edit lists of every edts, in file order
    int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::tkhd: return ParseReusing(tkhdBox, reader, child, context);
            case fourcc::mdia: return ParseReplacing(mdiaBox, reader, child, context);
            case fourcc::edts:
                // An empty edts holds no list; any other is read as one whatever its inner box says.
                if (child.size == 8) return ChildResult::kParsed;
                return ReadEdits(reader, child.PayloadSize(), edits) ? ChildResult::kParsed : ChildResult::kFailed;
            case fourcc::tref: SkipReferences(reader, child.PayloadSize()); return ChildResult::kParsed;
            default: return ChildResult::kUnknown;
        }
    });
    if (!mdiaBox) {
        reason = kNoMedia;
        NoteFailure(reader, "no mdia");
    }

    TrackInfo* track = context->GetCurrentTrack();
    if (!track) {
        LogMessage(context->log, kNoCurrentTrackMessage);
    } else if (!edits.Empty() && !StoreEdits(edits, track, context)) {
        if (reason == 0) {
            reason = kChildFailed;
            NoteFailure(reader, "edit list does not fit in memory");
        }
    }
    return reason == 0 ? 1 : 0;
}
