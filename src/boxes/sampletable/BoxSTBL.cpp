#include "BoxSTBL.h"
#include "BoxSTCO.h"
#include "BoxSTSC.h"
#include "BoxSTSD.h"
#include "BoxSTSS.h"
#include "BoxSTSZ.h"
#include "BoxSTTS.h"

namespace {
constexpr ChildLoopRules kRules{};
}  // namespace

BoxSTBL::~BoxSTBL() {
    delete descriptionBox;
    descriptionBox = nullptr;
    delete timeToSampleBox;
    timeToSampleBox = nullptr;
    delete sampleToChunkBox;
    sampleToChunkBox = nullptr;
    delete sampleSizeBox;
    sampleSizeBox = nullptr;
    delete chunkOffsetBox;
    chunkOffsetBox = nullptr;
    delete syncSampleBox;
    syncSampleBox = nullptr;
}

// Holds the track's sample description and sample tables; each table parser writes its
// totals (and for sound tracks its decoded lists) into the track record.
int BoxSTBL::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    const int reason = RunChildLoop(reader, payloadSize, 0, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::stsd: return ParseReplacing(descriptionBox, reader, child, context);
            case fourcc::stts: return ParseReplacing(timeToSampleBox, reader, child, context);
            case fourcc::stsc: return ParseReplacing(sampleToChunkBox, reader, child, context);
            case fourcc::stsz: return ParseReplacing(sampleSizeBox, reader, child, context);
            case fourcc::stco:
            case fourcc::co64: return ParseReplacing(chunkOffsetBox, reader, child, context, child.type);
            case fourcc::stss: return ParseReplacing(syncSampleBox, reader, child, context);
            default: return ChildResult::kUnknown;
        }
    });
    // Also after a failed child: the lists already written stay consistent.
    ExpandLastChunkRun(context);
    return reason == 0 ? 1 : 0;
}

void BoxSTBL::ExpandLastChunkRun(ParseContext* context) {
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (!track || !sampleToChunkBox) return;
    const uint32_t runs = track->sampleToChunk.Count();
    const uint32_t chunks = track->chunkOffsets.Count();
    if (runs == 0 || chunks == 0) return;
    const SampleToChunkEntry last = track->sampleToChunk.Last();
    // Compared unsigned: a first chunk of 2^31 or more read as negative would ask for billions
    // of runs. The number of runs added is thus never more than the chunk offsets held.
    if (last.firstChunk >= chunks) return;
    // The added runs repeat the last run as the file has it: the list's copy is already counted
    // in packets where the track counts so, and AppendChunk divides what it is given once more.
    const uint32_t perChunk = sampleToChunkBox->LastRunSamplesPerChunk(last.samplesPerChunk);
    sampleToChunkBox->AppendChunks(last.sampleDescriptionIndex, perChunk, chunks - last.firstChunk);
}
