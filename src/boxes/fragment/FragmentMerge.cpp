#include "FragmentMerge.h"
#include "BoxMDIA.h"
#include "BoxMINF.h"
#include "BoxMOOF.h"
#include "BoxMOOV.h"
#include "BoxMVEX.h"
#include "BoxSTBL.h"
#include "BoxSTCO.h"
#include "BoxSTSC.h"
#include "BoxSTSS.h"
#include "BoxSTSZ.h"
#include "BoxSTTS.h"
#include "BoxTFHD.h"
#include "BoxTRAF.h"
#include "BoxTRAK.h"
#include "BoxTREX.h"
#include "BoxTRUN.h"
#include "ParseContext.h"

namespace {
constexpr uint32_t kSampleIsNonSync = 0x010000;
}

void MergeFragment(BoxMOOF* fragment, BoxMOOV* movie, ParseContext* context) {
    if (!fragment || !movie || !movie->mvexBox) return;
    const uint64_t limit = fragment->streamSize > 0 ? static_cast<uint64_t>(fragment->streamSize) : 0;
    uint64_t used = context ? context->fragmentSamples : 0;
    for (BoxTRAF* traf : fragment->trafBoxes) {
        // Without a header the track fragment belongs to no track: it is passed over.
        if (!traf || !traf->tfhdBox) continue;
        const uint32_t id = traf->tfhdBox->trackId;
        BoxTRAK* trackBox = movie->FindTrack(static_cast<int32_t>(id));
        BoxTREX* trackExtends = nullptr;
        for (BoxTREX* trex : movie->mvexBox->trexBoxes) {
            if (trex && trex->trackId == id) {
                trackExtends = trex;
                break;
            }
        }
        if (!trackBox || !trackExtends) break;
        used += MergeTrackFragment(trackExtends, trackBox, traf, used < limit ? limit - used : 0);
    }
    if (context) context->fragmentSamples = used;
}

uint64_t MergeTrackFragment(BoxTREX* trackExtends, BoxTRAK* trackBox, BoxTRAF* fragment, uint64_t sampleBudget) {
    if (!trackExtends || !trackBox || !fragment || !fragment->tfhdBox) return 0;
    const BoxTFHD& header = *fragment->tfhdBox;
    const uint32_t descriptionIndex = (header.flags & BoxTFHD::kSampleDescriptionIndex)
                                          ? header.sampleDescriptionIndex
                                          : trackExtends->defaultSampleDescriptionIndex;
    const uint32_t defaultDuration = (header.flags & BoxTFHD::kDefaultSampleDuration)
                                         ? header.defaultSampleDuration
                                         : trackExtends->defaultSampleDuration;
    const uint32_t defaultSize =
        (header.flags & BoxTFHD::kDefaultSampleSize) ? header.defaultSampleSize : trackExtends->defaultSampleSize;
    const uint32_t defaultFlags =
        (header.flags & BoxTFHD::kDefaultSampleFlags) ? header.defaultSampleFlags : trackExtends->defaultSampleFlags;
    const bool hasBase = header.flags & BoxTFHD::kBaseDataOffset;
    const uint64_t base = hasBase ? header.baseDataOffset : 0;

    BoxSTBL* tables = nullptr;
    if (trackBox->mdiaBox && trackBox->mdiaBox->minfBox) tables = trackBox->mdiaBox->minfBox->stblBox;
    // Without tables the samples change nothing.
    if (!tables) return 0;
    BoxSTSZ* sizes = tables->sampleSizeBox;
    BoxSTTS* times = tables->timeToSampleBox;
    BoxSTSC* chunks = tables->sampleToChunkBox;
    BoxSTCO* offsets = tables->chunkOffsetBox;
    BoxSTSS* syncs = tables->syncSampleBox;

    uint64_t merged = 0;
    uint32_t runningSize = 0;
    for (BoxTRUN* run : fragment->trunBoxes) {
        if (!run || run->sampleCount == 0) continue;
        if (merged >= sampleBudget) break;
        uint64_t count = run->sampleCount;
        if (count > sampleBudget - merged) count = sampleBudget - merged;
        const uint32_t n = static_cast<uint32_t>(count);
        const bool ownDuration = run->flags & BoxTRUN::kSampleDuration;
        const bool ownSize = run->flags & BoxTRUN::kSampleSize;
        const bool ownFlags = run->flags & BoxTRUN::kSampleFlags;
        const bool firstFlags = run->flags & BoxTRUN::kFirstSampleFlags;

        for (uint32_t j = 0; j < n; ++j) {
            const BoxTRUN::Sample s = run->SampleAt(j);
            const uint32_t duration = ownDuration ? s.duration : defaultDuration;
            const uint32_t size = ownSize ? s.size : defaultSize;
            const uint32_t sampleFlags = ownFlags ? s.flags : (j == 0 && firstFlags) ? run->firstSampleFlags : defaultFlags;

            if (sizes) sizes->AppendSampleSize(size);
            if (times) {
                times->AppendSample(duration);
                if (j + 1 == n) times->RebuildSoundTimeToSample();
            }
            if (j == 0) {
                // Each run is one chunk: from the base, or else from where this track
                // fragment's earlier samples end.
                uint64_t offset = hasBase ? base : static_cast<uint64_t>(runningSize);
                if (run->flags & BoxTRUN::kDataOffset) {
                    offset += static_cast<uint64_t>(static_cast<int64_t>(run->dataOffset));
                }
                if (offsets) offsets->AppendChunkOffset(offset);
                if (chunks) chunks->AppendChunk(descriptionIndex, n);
            }
            runningSize += size;
            if (!(sampleFlags & kSampleIsNonSync) && syncs && sizes) syncs->AppendSyncSample(sizes->sampleCount);
        }
        merged += n;
    }
    return merged;
}
