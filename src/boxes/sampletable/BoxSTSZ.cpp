#include "BoxSTSZ.h"
#include "TableRead.h"
#include "WordRuns.h"

namespace {
// The sum and the largest of the sizes as they are read, and the words written to `out` on the way.
class SizeTotals final : public TableEntrySink {
public:
    void Entries(const uint8_t* bytes, uint32_t count) override {
        const WordRunTotals run = DecodeSumAndLargestU32BE(out, bytes, count);
        sum += run.sum;
        if (run.largest > largest) largest = run.largest;
        if (out) out += count;
    }
    uint32_t* out = nullptr;
    uint64_t sum = 0;
    uint32_t largest = 0;
};
}  // namespace

BoxSTSZ::~BoxSTSZ() {
    delete sizeTable;
    sizeTable = nullptr;
}

// Holds the constant sample size or the per-sample sizes; writes totalSampleBytes,
// maxSampleSize and averageBitrate, and for sound tracks the sizes or the constant size.
int BoxSTSZ::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1) return 0;
    const int64_t streamBytes = reader->GetSize();
    reader->Skip(4);
    maxSize = 0;
    listGivenUp = false;
    uint64_t total = 0;
    sampleSize = reader->ReadU32BE();
    sampleCount = reader->ReadU32BE();
    int64_t consumed = 12;
    bool listed = false;  // a sound track's size list already written from the table

    TrackInfo* t = context ? context->GetCurrentTrack() : nullptr;
    track = t;
    if (t && t->handlerType == fourcc::soun && t->sampleFormat != fourcc::samr && t->bitsPerSample != 0) {
        // The sample entry knows the frame size of uncompressed sound better than the file's size.
        sampleSize = static_cast<uint32_t>(t->bitsPerSample >> 3) * static_cast<uint32_t>(t->channelCount);
    }

    if (sampleSize != 0) {
        maxSize = sampleSize;
        total = static_cast<uint64_t>(sampleCount) * sampleSize;
        // Each sample counted at a constant size stands for that many bytes of the file. A count
        // the file cannot hold (billions of samples declared in a few bytes) is kept as a number
        // but never spelt out sample by sample.
        countBeyondFile = total > static_cast<uint64_t>(streamBytes > 0 ? streamBytes : 0);
    } else {
        delete sizeTable;
        const int32_t bytes = BoundedTableBytes(reader, payloadSize - 12);
        const bool stream = context && context->streamTables;
        sizeTable = NewTable(bytes, stream);
        consumed += bytes;
        if (!sizeTable) {
            reader->Skip(payloadSize - consumed);
            return 0;
        }
        // Only the sizes the file holds are samples of this table.
        if (sampleCount > static_cast<uint32_t>(bytes) / 4) sampleCount = static_cast<uint32_t>(bytes) / 4;
        // The sizes are summed as they are read, and a sound track's list is written in the same pass.
        SizeTotals sizes;
        if (t && t->handlerType == fourcc::soun) {
            t->sampleSizes.Clear();
            sizes.out = t->sampleSizes.Extend(sampleCount);
            listed = true;
        }
        TableFill how;
        how.entrySize = 4;
        how.entries = sampleCount;
        how.sink = &sizes;
        how.stream = stream;
        sizeTable = FillTable(sizeTable, reader, bytes, how);
        if (!sizeTable) {
            reader->Skip(payloadSize - consumed);
            return 0;
        }
        sizeTable->length = sampleCount * 4;
        maxSize = sizes.largest;
        total = sizes.sum;
        if (listed) sizeTable->position = 0;
    }
    reader->Skip(payloadSize - consumed);
    // Without a current track nothing is written anywhere.
    if (!t) return 1;

    if (context->fileKind == FileKind::kQuickTime && t->compressionId != -2 && t->bytesPerFrame > 0 &&
        sampleSize != 0 && t->samplesPerPacket > 0) {
        // QuickTime compressed sound: the count is in per-channel samples; the table counts packets.
        sampleSize = maxSize = static_cast<uint32_t>(t->bytesPerFrame);
        sampleCount = sampleCount / static_cast<uint32_t>(t->samplesPerPacket);
        total = static_cast<uint64_t>(sampleCount) * sampleSize;
        countBeyondFile = total > static_cast<uint64_t>(streamBytes > 0 ? streamBytes : 0);
    }

    if (t->handlerType == fourcc::soun && !listed) {
        t->sampleSizes.Clear();
        if (sampleSize != 0) {
            t->constantSizeSampleCount = sampleCount;
            t->constantSampleSize = sampleSize;
        } else {
            if (uint32_t* list = t->sampleSizes.Extend(sampleCount)) {
                sizeTable->position = 0;
                sizeTable->GetU32Run(list, sampleCount);
            }
            sizeTable->position = 0;
        }
    }
    t->totalSampleBytes = total;
    t->maxSampleSize = maxSize;
    if (static_cast<int64_t>(t->mediaDuration) > 0) {
        // Wrapping products: an absurd duration or size must not overflow signed arithmetic.
        const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(t->mediaTimescale)) * total * 8u;
        t->averageBitrate = static_cast<uint32_t>(static_cast<int64_t>(bits) / static_cast<int64_t>(t->mediaDuration));
    }
    return 1;
}

bool BoxSTSZ::ListConstantSamples() {
    const uint32_t listed = sizeTable ? sizeTable->length / 4 : 0;
    const uint32_t missing = sampleCount > listed ? sampleCount - listed : 0;
    if (missing > 0 && countBeyondFile) return false;
    const uint64_t want = (static_cast<uint64_t>(missing) + 1) * 4;
    if (!EnsureTable(sizeTable, want > INT32_MAX ? INT32_MAX : static_cast<int32_t>(want))) return false;
    for (uint32_t i = 0; i < missing; ++i) {
        if (!sizeTable->AppendU32BE(sampleSize)) return false;
    }
    return true;
}

void BoxSTSZ::FollowInTrack(uint32_t size) {
    if (!track) return;
    if (size > track->maxSampleSize) track->maxSampleSize = size;
    track->totalSampleBytes += size;
    if (sampleSize != 0) {
        track->constantSizeSampleCount = sampleCount;
        track->constantSampleSize = sampleSize;
        return;
    }
    track->constantSizeSampleCount = 0;
    track->constantSampleSize = 0;
    if (track->handlerType == fourcc::soun) FollowListInTrack(&size, size, 1);
}

void BoxSTSZ::FollowListInTrack(const uint32_t* sizes, uint32_t size, uint32_t count) {
    GrowArray<uint32_t>& list = track->sampleSizes;
    // A list that could not hold every sample once stays empty: growing it by what each run
    // needs, or listing it anew for each run, would cost time that grows with the list.
    if (listGivenUp) return;
    // A list that followed the table up to these sizes takes them.
    if (list.Count() + count == sampleCount) {
        if (list.AppendAll(sizes, size, count)) return;
    } else {
        // Anything else is listed anew: sizes counted while they were constant are listed too.
        list.Clear();
        if (list.Reserve(sampleCount)) {
            // A list that only counts needs no sizes read.
            if (!list.KeepsItems()) {
                list.CountMore(sampleCount);
                return;
            }
            sizeTable->position = 0;
            for (uint32_t i = 0; i < sampleCount; ++i) list.Append(sizeTable->GetU32BE());
            sizeTable->position = 0;
            return;
        }
    }
    // No room for the list: it is given up, and its storage goes back to the parse's budget for
    // the table, which lists every sample still.
    list.Release();
    listGivenUp = true;
}

void BoxSTSZ::AppendSampleSize(uint32_t size) {
    if (sampleCount == UINT32_MAX) return;
    if (sampleCount == 0 && size != 0) {
        sampleSize = size;
        sampleCount = 1;
        FollowInTrack(size);
        return;
    }
    if (sampleCount != 0 && sampleSize != 0 && sampleSize == size) {
        sampleCount += 1;
        FollowInTrack(size);
        return;
    }
    // Sizes vary from here on: the table lists every sample, those counted so far included.
    if (!ListConstantSamples()) return;
    sampleSize = 0;
    if (!sizeTable->AppendU32BE(size)) return;
    sampleCount += 1;
    FollowInTrack(size);
}

void BoxSTSZ::FollowConstantInTrack(uint32_t count) {
    if (!track || count == 0) return;
    if (sampleSize > track->maxSampleSize) track->maxSampleSize = sampleSize;
    track->totalSampleBytes += static_cast<uint64_t>(sampleSize) * count;
    track->constantSizeSampleCount = sampleCount;
    track->constantSampleSize = sampleSize;
}

void BoxSTSZ::FollowVaryingInTrack(const uint32_t* sizes, uint32_t size, uint32_t count, const uint8_t* stored) {
    if (!track || count == 0) return;
    uint32_t largest = size;
    uint64_t sum = static_cast<uint64_t>(size) * count;
    if (sizes) {
        // The same sizes as the table now ends with them: summed there, a vector at a time.
        const WordRunTotals totals = stored ? SumAndLargestU32BE(stored, count) : WordRunTotals{};
        largest = totals.largest;
        sum = totals.sum;
        if (!stored) {
            for (uint32_t i = 0; i < count; ++i) {
                largest = sizes[i] > largest ? sizes[i] : largest;
                sum += sizes[i];
            }
        }
    }
    if (largest > track->maxSampleSize) track->maxSampleSize = largest;
    track->totalSampleBytes += sum;
    track->constantSizeSampleCount = 0;
    track->constantSampleSize = 0;
    if (track->handlerType == fourcc::soun) FollowListInTrack(sizes, size, count);
}

void BoxSTSZ::AppendSampleSizes(const uint32_t* sizes, uint32_t size, uint32_t count, uint32_t* numbers) {
    uint32_t i = 0;
    while (i < count) {
        const uint32_t v = sizes ? sizes[i] : size;
        if (sampleCount == UINT32_MAX) {
            // Nothing more can be counted.
            if (numbers)
                for (; i < count; ++i) numbers[i] = sampleCount;
            return;
        }
        const uint32_t room = UINT32_MAX - sampleCount;
        if (sampleCount != 0 && sampleSize != 0 && v == sampleSize) {
            // The constant size goes on: only the count grows.
            uint32_t end = i + 1;
            if (sizes) {
                while (end < count && sizes[end] == v) ++end;
            } else {
                end = count;
            }
            const uint32_t take = end - i < room ? end - i : room;
            if (numbers)
                for (uint32_t k = 0; k < take; ++k) numbers[i + k] = sampleCount + k + 1;
            sampleCount += take;
            FollowConstantInTrack(take);
            i += take;
            continue;
        }
        if (sampleCount != 0 && sampleSize == 0 && sizeTable && sizeTable->length / 4 == sampleCount) {
            // Sizes vary and the table lists every sample: the rest go to the table at once.
            const uint32_t take = count - i < room ? count - i : room;
            if (sizeTable->AppendU32BEs(sizes ? sizes + i : nullptr, size, take)) {
                if (numbers)
                    for (uint32_t k = 0; k < take; ++k) numbers[i + k] = sampleCount + k + 1;
                sampleCount += take;
                FollowVaryingInTrack(sizes ? sizes + i : nullptr, size, take,
                                     sizeTable->Span(sizeTable->length - take * 4, uint64_t{take} * 4));
                i += take;
                continue;
            }
        }
        // A change of state (the first sample, the first differing size) or no room: one at a time.
        const uint32_t before = sampleCount;
        AppendSampleSize(v);
        if (numbers) numbers[i] = sampleCount;
        ++i;
        if (sampleCount == before && before != 0 && sampleSize == 0) {
            // Sizes vary and the table cannot grow: no later sample can be counted either, and
            // trying each of millions in turn would cost seconds for nothing.
            if (numbers)
                for (; i < count; ++i) numbers[i] = sampleCount;
            return;
        }
    }
}

void BoxSTSZ::ReserveForSamples(uint32_t count) {
    if (sampleCount == 0 || sampleSize != 0 || !sizeTable || count > (UINT32_MAX >> 2)) return;
    // A failed reservation only means the appends grow the table themselves.
    (void)sizeTable->Reserve(count * 4);
}
