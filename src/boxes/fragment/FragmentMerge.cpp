#include "FragmentMerge.h"
#include <new>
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
#include "ParseBudget.h"
#include "ParseContext.h"
#include "mmStreamReader.h"

namespace {
constexpr uint32_t kSampleIsNonSync = 0x010000;

// Samples resolved and appended per step: the records of a run are read at most this many at
// a time (a few hundred KiB), in one read each.
constexpr uint32_t kMaxWindow = 8192;

// The scratch of one merge: a window of records and the values resolved from them, as large as
// the longest run of the fragment needs, up to kMaxWindow samples.
class Window {
public:
    explicit Window(uint32_t samples) : capacity(samples) {
        // The runs of an ordinary fragment (a few hundred samples) fit the window's own room.
        storage =
            samples <= kInlineSamples ? inlineRoom : new (std::nothrow) uint32_t[static_cast<size_t>(samples) * 9];
        if (!storage) {
            ParseBudget::NoteAllocationFailed();
            return;
        }
        raw = reinterpret_cast<uint8_t*>(storage);
        sizes = storage + static_cast<size_t>(samples) * 4;
        durations = sizes + samples;
        flags = durations + samples;
        numbers = flags + samples;
        syncs = numbers + samples;
    }
    ~Window() {
        if (storage != inlineRoom) delete[] storage;
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Ok() const { return storage != nullptr; }

    const uint32_t capacity;
    uint8_t* raw = nullptr;  // room for the raw records of a window, 16 bytes a sample at most
    uint32_t* sizes = nullptr;
    uint32_t* durations = nullptr;
    uint32_t* flags = nullptr;
    uint32_t* numbers = nullptr;  // each sample's number in the track, for the sync samples
    uint32_t* syncs = nullptr;

private:
    static constexpr uint32_t kInlineSamples = 512;
    uint32_t* storage = nullptr;
    uint32_t inlineRoom[kInlineSamples * 9];
};

// What the runs of one track fragment do not state, resolved once.
struct Defaults {
    uint32_t descriptionIndex;
    uint32_t duration;
    uint32_t size;
    uint32_t flags;
    bool hasBase;
    uint64_t base;
};

struct Tables {
    BoxSTSZ* sizes;
    BoxSTTS* times;
    BoxSTSC* chunks;
    BoxSTCO* offsets;
    BoxSTSS* syncs;
};

// Appends samples [first, first + count) of a run, all resolved alike but for their records.
// Returns the sum of their sizes (wrapping, as the running size does).
uint32_t MergeSamples(const BoxTRUN& run, uint32_t first, uint32_t count, const Defaults& d, const Tables& t,
                      mmStreamReader* reader, Window* w) {
    const bool ownDuration = run.flags & BoxTRUN::kSampleDuration;
    const bool ownSize = run.flags & BoxTRUN::kSampleSize;
    const bool ownFlags = run.flags & BoxTRUN::kSampleFlags;
    const bool firstFlags = run.flags & BoxTRUN::kFirstSampleFlags;
    if (ownDuration || ownSize || ownFlags) {
        run.ReadFields(reader, first, count, w->raw, ownDuration ? w->durations : nullptr, ownSize ? w->sizes : nullptr,
                       ownFlags ? w->flags : nullptr);
    }

    uint32_t sizeSum = 0;
    if (ownSize) {
        // Four sums side by side, so that no addition waits for the one before it.
        const uint32_t* sizes = w->sizes;
        uint32_t a = 0, b = 0, c = 0, e = 0;
        uint32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            a += sizes[i];
            b += sizes[i + 1];
            c += sizes[i + 2];
            e += sizes[i + 3];
        }
        for (; i < count; ++i) a += sizes[i];
        sizeSum = a + b + c + e;
    } else {
        sizeSum = d.size * count;
    }

    // Which samples are sync samples; their numbers are needed only when the track lists them.
    const bool listSyncs = t.syncs && t.sizes;
    bool anySync = false;
    if (listSyncs) {
        if (ownFlags) {
            for (uint32_t i = 0; i < count && !anySync; ++i) anySync = !(w->flags[i] & kSampleIsNonSync);
        } else {
            const bool firstIsSync =
                first == 0 && firstFlags ? !(run.firstSampleFlags & kSampleIsNonSync) : !(d.flags & kSampleIsNonSync);
            anySync = firstIsSync || (count > 1 && !(d.flags & kSampleIsNonSync));
        }
    }

    if (t.sizes)
        t.sizes->AppendSampleSizes(ownSize ? w->sizes : nullptr, d.size, count, anySync ? w->numbers : nullptr);
    if (t.times) t.times->AppendSampleDurations(ownDuration ? w->durations : nullptr, d.duration, count);
    if (anySync) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t flags = ownFlags                         ? w->flags[i]
                                   : (first + i == 0 && firstFlags) ? run.firstSampleFlags
                                                                    : d.flags;
            if (!(flags & kSampleIsNonSync)) w->syncs[n++] = w->numbers[i];
        }
        t.syncs->AppendSyncSamples(w->syncs, n);
    }
    return sizeSum;
}

uint64_t MergeRuns(BoxTREX* trackExtends, BoxTRAK* trackBox, BoxTRAF* fragment, mmStreamReader* reader,
                   uint64_t sampleBudget, Window& window);
void MergeInto(BoxMOOF* fragment, BoxMOOV* movie, mmStreamReader* reader, ParseContext* context);

// Once merged, nothing reads a fragment's records again.
void ReleaseRecords(BoxMOOF* fragment) {
    for (BoxTRAF* traf : fragment->trafBoxes) {
        if (!traf) continue;
        for (BoxTRUN* run : traf->trunBoxes) {
            if (run) run->ReleaseRecords();
        }
    }
}
}  // namespace

void MergeFragment(BoxMOOF* fragment, BoxMOOV* movie, mmStreamReader* reader, ParseContext* context) {
    if (!fragment) return;
    MergeInto(fragment, movie, reader, context);
    ReleaseRecords(fragment);
}

namespace {
void MergeInto(BoxMOOF* fragment, BoxMOOV* movie, mmStreamReader* reader, ParseContext* context) {
    if (!movie || !movie->mvexBox || !reader) return;
    const int64_t streamSize = reader->GetSize();
    const uint64_t limit = streamSize > 0 ? static_cast<uint64_t>(streamSize) : 0;
    const int64_t position = reader->Tell();
    uint64_t used = context ? context->fragmentSamples : 0;
    uint32_t longest = 1;
    for (BoxTRAF* traf : fragment->trafBoxes) {
        if (!traf) continue;
        for (BoxTRUN* run : traf->trunBoxes) {
            if (run && run->sampleCount > longest) longest = run->sampleCount;
        }
    }
    Window window(longest < kMaxWindow ? longest : kMaxWindow);
    if (!window.Ok()) return;
    for (BoxTRAF* traf : fragment->trafBoxes) {
        // Without a header the track fragment belongs to no track: it is passed over.
        if (!traf || !traf->tfhdBox) continue;
        const uint32_t id = traf->tfhdBox->trackId;
        BoxTRAK* trackBox = movie->FindTrack(static_cast<int32_t>(id));
        BoxTREX* trackExtends = movie->mvexBox->FindTrackExtends(id);
        if (!trackBox || !trackExtends) break;
        used += MergeRuns(trackExtends, trackBox, traf, reader, used < limit ? limit - used : 0, window);
    }
    if (context) context->fragmentSamples = used;
    if (reader->Tell() != position) reader->Seek(position);
}
}  // namespace

uint64_t MergeTrackFragment(BoxTREX* trackExtends, BoxTRAK* trackBox, BoxTRAF* fragment, mmStreamReader* reader,
                            uint64_t sampleBudget) {
    uint32_t longest = 1;
    if (fragment) {
        for (BoxTRUN* run : fragment->trunBoxes) {
            if (run && run->sampleCount > longest) longest = run->sampleCount;
        }
    }
    Window window(longest < kMaxWindow ? longest : kMaxWindow);
    if (!window.Ok()) return 0;
    const int64_t position = reader ? reader->Tell() : 0;
    const uint64_t merged = MergeRuns(trackExtends, trackBox, fragment, reader, sampleBudget, window);
    if (reader && reader->Tell() != position) reader->Seek(position);
    return merged;
}

namespace {
uint64_t MergeRuns(BoxTREX* trackExtends, BoxTRAK* trackBox, BoxTRAF* fragment, mmStreamReader* reader,
                   uint64_t sampleBudget, Window& window) {
    if (!trackExtends || !trackBox || !fragment || !fragment->tfhdBox) return 0;
    const BoxTFHD& header = *fragment->tfhdBox;
    Defaults d;
    d.descriptionIndex = (header.flags & BoxTFHD::kSampleDescriptionIndex)
                             ? header.sampleDescriptionIndex
                             : trackExtends->defaultSampleDescriptionIndex;
    d.duration = (header.flags & BoxTFHD::kDefaultSampleDuration) ? header.defaultSampleDuration
                                                                  : trackExtends->defaultSampleDuration;
    d.size = (header.flags & BoxTFHD::kDefaultSampleSize) ? header.defaultSampleSize : trackExtends->defaultSampleSize;
    d.flags =
        (header.flags & BoxTFHD::kDefaultSampleFlags) ? header.defaultSampleFlags : trackExtends->defaultSampleFlags;
    d.hasBase = header.flags & BoxTFHD::kBaseDataOffset;
    d.base = d.hasBase ? header.baseDataOffset : 0;

    BoxSTBL* stbl = nullptr;
    if (trackBox->mdiaBox && trackBox->mdiaBox->minfBox) stbl = trackBox->mdiaBox->minfBox->stblBox;
    // Without tables the samples change nothing.
    if (!stbl) return 0;
    const Tables t{stbl->sampleSizeBox, stbl->timeToSampleBox, stbl->sampleToChunkBox, stbl->chunkOffsetBox,
                   stbl->syncSampleBox};

    uint64_t merged = 0;
    uint32_t runningSize = 0;
    for (BoxTRUN* run : fragment->trunBoxes) {
        if (!run || run->sampleCount == 0) continue;
        if (merged >= sampleBudget) break;
        uint64_t count = run->sampleCount;
        if (count > sampleBudget - merged) count = sampleBudget - merged;
        const uint32_t n = static_cast<uint32_t>(count);

        // Each run is one chunk: from the base, or else from where this track fragment's
        // earlier samples end.
        uint64_t offset = d.hasBase ? d.base : static_cast<uint64_t>(runningSize);
        if (run->flags & BoxTRUN::kDataOffset) offset += static_cast<uint64_t>(static_cast<int64_t>(run->dataOffset));
        if (t.offsets) t.offsets->AppendChunkOffset(offset);
        if (t.chunks) t.chunks->AppendChunk(d.descriptionIndex, n);
        if (t.sizes) t.sizes->ReserveForSamples(n);

        for (uint32_t first = 0; first < n; first += window.capacity) {
            const uint32_t step = n - first < window.capacity ? n - first : window.capacity;
            runningSize += MergeSamples(*run, first, step, d, t, reader, &window);
        }
        if (t.times) t.times->RebuildSoundTimeToSample();
        merged += n;
    }
    return merged;
}
}  // namespace
