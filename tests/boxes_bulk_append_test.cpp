// The bulk appends of the fragment merge against the one-sample appends they stand for: the
// tables and the track records must end exactly alike, whatever state the table starts in.
#include <gtest/gtest.h>
#include <vector>
#include "BoxSTSS.h"
#include "BoxSTSZ.h"
#include "BoxSTTS.h"
#include "ParseBudget.h"
#include "ParseHelpers.h"
#include "TableBoxes.h"

using namespace bb;

namespace {

constexpr FourCC kVide = MakeFourCC("vide");
constexpr FourCC kSoun = MakeFourCC("soun");

// One state of the table and what is appended to it. `stsz` is parsed first and sets the state.
// Rows with a list in `sizes` take the number of samples from its length and leave `size` and
// `count` 0; rows without one append `count` samples of the same size.
struct Sizes {
    const char* name;
    Bytes stsz;
    FourCC handler;
    std::vector<uint32_t> sizes;  // empty: `count` samples of `size`
    uint32_t size, count;
    bool listWrittenElsewhere = false;  // another box wrote the track's list since
};

// No expected values are written out: the same samples go to a second box through
// AppendSampleSize, and what that leaves is what the bulk call must leave.
TEST(BulkAppend, SampleSizesEndAsOneByOne) {
    const std::vector<uint32_t> mixed{5, 5, 5, 6, 6, 7, 5, 5, 0, 0, 9};
    // Stsz(5, 3) is three samples of size 5 without a table, Stsz(0, 3, ...) a table with a size
    // for each. The large counts try the 32-bit limit: 0xfffffffa has room for five more samples
    // before 0xffffffff, so the limit falls inside the twenty appended, while 0xfffffff0 and six
    // more stay below it at 0xfffffff6.
    const Sizes cases[] = {
        {"empty table, mixed sizes", Stsz(0, 0), kSoun, mixed, 0, 0},
        {"empty table, one size", Stsz(0, 0), kSoun, {}, 5, 1000},
        {"empty table, zero sizes", Stsz(0, 0), kVide, {}, 0, 40},
        {"constant, same size", Stsz(5, 3), kVide, {}, 5, 70},
        {"constant, then differing", Stsz(5, 3), kSoun, mixed, 0, 0},
        {"constant, another size", Stsz(5, 3), kSoun, {}, 8, 12},
        {"varying, mixed", Stsz(0, 3, {4, 5, 6}), kSoun, mixed, 0, 0},
        {"varying, one size", Stsz(0, 3, {4, 5, 6}), kVide, {}, 6, 500},
        {"count far beyond the file", Stsz(5, 0xfffffff0u), kSoun, {5, 5, 6, 5, 6, 5}, 0, 0},
        {"count at its top", Stsz(5, 0xffffffffu), kVide, {}, 5, 20},
        {"count reaching its top", Stsz(5, 0xfffffffau), kSoun, {}, 5, 20},
        {"varying, the list written elsewhere", Stsz(0, 3, {4, 5, 6}), kSoun, mixed, 0, 0, true},
    };
    for (const Sizes& c : cases) {
        SCOPED_TRACE(c.name);
        // A context for each box: the appends are judged by the track record as well, and one
        // shared track would hold the samples of both.
        auto bulkContext = ContextWithTrack(1, c.handler, FileKind::kIso);
        auto oneContext = ContextWithTrack(1, c.handler, FileKind::kIso);
        BoxSTSZ bulk, one;
        ASSERT_EQ(ParseBox(bulk, c.stsz, bulkContext.get()).result, 1);
        ASSERT_EQ(ParseBox(one, c.stsz, oneContext.get()).result, 1);
        if (c.listWrittenElsewhere) {
            // The track's list now holds a single 99 while the table holds 4, 5 and 6, so an
            // append that took the list for a copy of the table would show.
            for (ParseContext* context : {bulkContext.get(), oneContext.get()}) {
                context->GetCurrentTrack()->sampleSizes.Clear();
                context->GetCurrentTrack()->sampleSizes.Append(99);
            }
        }

        const uint32_t n = c.sizes.empty() ? c.count : static_cast<uint32_t>(c.sizes.size());
        std::vector<uint32_t> bulkNumbers(n), oneNumbers(n);
        // A null list means that all `n` samples have the one size. The call writes the number
        // each sample got into the last argument.
        bulk.AppendSampleSizes(c.sizes.empty() ? nullptr : c.sizes.data(), c.size, n, bulkNumbers.data());
        for (uint32_t i = 0; i < n; ++i) {
            one.AppendSampleSize(c.sizes.empty() ? c.size : c.sizes[i]);
            // The count right after an append is the number of the sample just added, counted from
            // 1: on a table of three, the first one appended is 4.
            oneNumbers[i] = one.sampleCount;
        }
        EXPECT_EQ(bulkNumbers, oneNumbers);
        EXPECT_EQ(bulk.sampleCount, one.sampleCount);
        EXPECT_EQ(bulk.sampleSize, one.sampleSize);
        EXPECT_EQ(Words(bulk.sizeTable), Words(one.sizeTable));
        const TrackInfo* b = bulkContext->GetCurrentTrack();
        const TrackInfo* o = oneContext->GetCurrentTrack();
        EXPECT_EQ(b->maxSampleSize, o->maxSampleSize);
        EXPECT_EQ(b->totalSampleBytes, o->totalSampleBytes);
        EXPECT_EQ(b->constantSampleSize, o->constantSampleSize);
        EXPECT_EQ(b->constantSizeSampleCount, o->constantSizeSampleCount);
        EXPECT_EQ(std::vector<uint32_t>(b->sampleSizes.begin(), b->sampleSizes.end()),
                  std::vector<uint32_t>(o->sampleSizes.begin(), o->sampleSizes.end()));
    }
}

// A sound track's sizes appended window by window until the parse's budget runs out, as a run of
// millions of samples does: the table keeps every sample it could count, the later samples are
// numbered as the last one counted, and the track's list is the table's list or, once it could
// not grow, empty (never a list of other sizes).
TEST(BulkAppend, SampleSizesStopWhereTheBudgetEndsAndTheListFollowsTheTable) {
    for (const uint32_t size : {0u, 7u}) {
        SCOPED_TRACE(size);
        // The budget is handed to no call; it stands before the context and the box so that it is
        // in force while they take their memory. 40 windows of 8192 are 327680 samples, which at
        // four bytes a size need 1310720 bytes, five times the 262144 allowed here.
        ParseBudget budget(256 << 10);
        auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
        BoxSTSZ box;
        ASSERT_EQ(ParseBox(box, Stsz(0, 1, {3}), context.get()).result, 1);
        const uint32_t window = 8192;
        std::vector<uint32_t> numbers(window);
        uint32_t previous = box.sampleCount;
        for (int w = 0; w < 40; ++w) {
            box.AppendSampleSizes(nullptr, size, window, numbers.data());
            for (uint32_t n : numbers) {
                // Equal numbers are allowed, smaller ones are not: once the table is full, the
                // samples left over repeat the last number. `previous` runs on across the windows,
                // so the order is checked over their borders too.
                ASSERT_GE(n, previous);
                ASSERT_LE(n, box.sampleCount);
                previous = n;
            }
        }
        EXPECT_LT(box.sampleCount, 40u * window);  // the budget ended the table
        EXPECT_EQ(numbers.back(), box.sampleCount);
        const std::vector<uint32_t> table = Words(box.sizeTable);
        EXPECT_EQ(table.size(), box.sampleCount);
        const GrowArray<uint32_t>& list = context->GetCurrentTrack()->sampleSizes;
        const std::vector<uint32_t> listed(list.begin(), list.end());
        // An empty list is a proper end, as the list may be given up when it cannot grow. One that
        // still holds items must match the table size for size.
        if (!listed.empty()) {
            EXPECT_EQ(listed, table);
        }
    }
}

// As Sizes, for the time-to-sample table: `stts` sets the state, and an empty `durations` means
// `count` samples of `duration`. The kind of file is part of a row because the QuickTime sound row
// depends on it.
struct Durations {
    const char* name;
    Bytes stts;
    FourCC handler;
    FileKind fileKind;
    std::vector<uint32_t> durations;  // empty: `count` samples of `duration`
    uint32_t duration, count;
};

TEST(BulkAppend, DurationsEndAsOneByOne) {
    const std::vector<uint32_t> mixed{512, 512, 1024, 1024, 1024, 512, 7, 7, 512};
    // The entries are pairs of a sample count and a duration. An entry of 0xfffffffd has room for
    // two more samples, so nine of the same duration cross the limit of its count on the way. In
    // the last row the 4096 samples are four packets of the 1024 set below, while the 3000
    // appended are two packets and 952 samples over.
    const Durations cases[] = {
        {"empty table", Stts({}), kVide, FileKind::kIso, mixed, 0, 0},
        {"empty table, one duration", Stts({}), kVide, FileKind::kIso, {}, 1001, 5000},
        {"last entry grows", Stts({{10, 512}}), kSoun, FileKind::kIso, mixed, 0, 0},
        {"last entry near its top", Stts({{0xfffffffdu, 512}}), kVide, FileKind::kIso, {}, 512, 9},
        {"last entry at its top", Stts({{0xffffffffu, 512}}), kSoun, FileKind::kIso, mixed, 0, 0},
        // Entries the count leaves out stay in the table, so appends land after them and the
        // entry read back as the last one is another: every sample goes its own way.
        {"entries past the count", FullBox("stts", 0, 0, {U32(1), U32(10), U32(512), U32(5), U32(256)}), kSoun,
         FileKind::kIso, mixed, 0, 0},
        {"declared none, holds one",
         FullBox("stts", 0, 0, {U32(0), U32(3), U32(512)}),
         kSoun,
         FileKind::kIso,
         {},
         512,
         6},
        {"stray bytes", FullBox("stts", 0, 0, {U32(1), U32(10), U32(512), U32(512)}), kVide, FileKind::kIso, mixed, 0,
         0},
        {"packetized sound", Stts({{4096, 1}}), kSoun, FileKind::kQuickTime, {}, 1, 3000},
    };
    for (const Durations& c : cases) {
        SCOPED_TRACE(c.name);
        auto bulkContext = ContextWithTrack(1, c.handler, c.fileKind);
        auto oneContext = ContextWithTrack(1, c.handler, c.fileKind);
        // Both tracks get the same values before anything is parsed, so a difference at the end
        // can come from the appends alone.
        for (ParseContext* context : {bulkContext.get(), oneContext.get()}) {
            TrackInfo* t = context->GetCurrentTrack();
            t->mediaTimescale = 30000;
            t->samplesPerPacket = 1024;
            t->channelCount = 2;
        }
        BoxSTTS bulk, one;
        ASSERT_EQ(ParseBox(bulk, c.stts, bulkContext.get()).result, 1);
        ASSERT_EQ(ParseBox(one, c.stts, oneContext.get()).result, 1);

        const uint32_t n = c.durations.empty() ? c.count : static_cast<uint32_t>(c.durations.size());
        bulk.AppendSampleDurations(c.durations.empty() ? nullptr : c.durations.data(), c.duration, n);
        for (uint32_t i = 0; i < n; ++i) one.AppendSample(c.durations.empty() ? c.duration : c.durations[i]);
        // Called once after all the appends on both sides and for video rows as well, so that the
        // track lists compared below are both in their rebuilt state.
        bulk.RebuildSoundTimeToSample();
        one.RebuildSoundTimeToSample();

        EXPECT_EQ(bulk.entryCount, one.entryCount);
        EXPECT_EQ(Words(bulk.entryTable), Words(one.entryTable));
        EXPECT_EQ(bulk.totalSamples, one.totalSamples);
        EXPECT_EQ(bulk.totalDuration, one.totalDuration);
        const TrackInfo* b = bulkContext->GetCurrentTrack();
        const TrackInfo* o = oneContext->GetCurrentTrack();
        EXPECT_EQ(b->sampleCount, o->sampleCount);
        EXPECT_EQ(b->mediaDuration, o->mediaDuration);
        EXPECT_EQ(b->frameDuration, o->frameDuration);
        EXPECT_EQ(b->frameRateScale, o->frameRateScale);
        // An assertion that ends the test, since the loop reads both lists by the count of the
        // first.
        ASSERT_EQ(b->timeToSample.Count(), o->timeToSample.Count());
        for (uint32_t i = 0; i < b->timeToSample.Count(); ++i) {
            EXPECT_EQ(b->timeToSample[i].count, o->timeToSample[i].count);
            EXPECT_EQ(b->timeToSample[i].delta, o->timeToSample[i].delta);
        }
    }
}

// The appended numbers start again at 1 and so fall below the 31 that one table ends with; nothing
// is sorted or dropped here, the two ways just have to agree. The third table declares 0x80000001
// entries and holds one, which tries a count with its top bit set.
TEST(BulkAppend, SyncSamplesEndAsOneByOne) {
    const std::vector<uint32_t> numbers{1, 5, 9, 2000, 2001};
    for (const Bytes& stss : {Stss({}), Stss({1, 31}), FullBox("stss", 0, 0, {U32(0x80000001u), U32(3)})}) {
        SCOPED_TRACE(::testing::Message() << "sync table of " << stss.size() << " bytes");
        auto bulkContext = ContextWithTrack(1, kVide, FileKind::kIso);
        auto oneContext = ContextWithTrack(1, kVide, FileKind::kIso);
        BoxSTSS bulk, one;
        ASSERT_EQ(ParseBox(bulk, stss, bulkContext.get()).result, 1);
        ASSERT_EQ(ParseBox(one, stss, oneContext.get()).result, 1);
        bulk.AppendSyncSamples(numbers.data(), static_cast<uint32_t>(numbers.size()));
        for (uint32_t number : numbers) one.AppendSyncSample(number);
        EXPECT_EQ(bulk.entryCount, one.entryCount);
        EXPECT_EQ(Words(bulk.syncTable), Words(one.syncTable));
    }
}

}  // namespace

// A parse for the verdict alone counts a sound track's size list and time-to-sample list without
// keeping them. Everything else ends as in the parse that keeps them, the lists' counts included,
// and the budget is charged alike, so a parse that runs out of budget runs out at the same sample.
TEST(BulkAppend, SoundListsCountedButNotKeptChargeTheBudgetAlike) {
    // `windows` is how often the same samples are appended again. A window is as long as `sizes`,
    // or 1000 samples where that is empty.
    struct Case {
        const char* name;
        int64_t budget;
        uint32_t windows;
        std::vector<uint32_t> sizes;  // each window's sizes, repeated; empty: windows of `size`
        uint32_t size;
        std::vector<uint32_t> durations;  // as many as `sizes`; empty: each 1024
    };
    const std::vector<uint32_t> varying{3, 4, 4, 9, 1, 1, 1, 2};
    const std::vector<uint32_t> times{1024, 1024, 1024, 512, 512, 1024, 7, 7};
    // In the small budget of 98304 bytes, 2000 windows of eight are 16000 samples. At four bytes a
    // size that is 64000 bytes for the table and as much again for the track's list, so the two do
    // not fit together. The last row asks for two million samples and goes far beyond it.
    const Case cases[] = {
        {"room for every sample, varying", ParseBudget::kDefaultBytes, 64, varying, 0, times},
        {"room for every sample, one size and duration", ParseBudget::kDefaultBytes, 64, {}, 7, {}},
        {"the budget runs out in the lists", 96 << 10, 2000, varying, 0, times},
        {"the budget runs out, one size", 96 << 10, 2000, {}, 7, {}},
    };
    // What is left of one parse, copied out because its budget, context and boxes are gone when
    // the round ends.
    struct End {
        int64_t left;
        uint32_t samples, listed, runs, entries;
        uint64_t bytes;
        std::vector<uint32_t> sizeTable, timeTable;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t window = c.sizes.empty() ? 1000 : static_cast<uint32_t>(c.sizes.size());
        End ends[2];
        for (const bool keep : {true, false}) {
            ParseBudget budget(c.budget);
            ParseContext context;
            // Set before the track is created, so that the track has no time without it; that is
            // why the context is put together here by hand.
            context.keepSoundLists = keep;
            context.fileKind = FileKind::kIso;
            context.CreateTrack(1);
            context.SelectTrack(1);
            TrackInfo* track = context.GetCurrentTrack();
            ASSERT_NE(track, nullptr);
            track->handlerType = kSoun;
            track->mediaTimescale = 44100;
            BoxSTSZ sizes;
            BoxSTTS durations;
            // Both tables start with three samples, so sizes and durations stay in step when the
            // windows of equal length are added.
            ASSERT_EQ(ParseBox(sizes, Stsz(0, 3, {5, 6, 5}), &context).result, 1);
            ASSERT_EQ(ParseBox(durations, Stts({{3, 1024}}), &context).result, 1);
            for (uint32_t w = 0; w < c.windows; ++w) {
                sizes.AppendSampleSizes(c.sizes.empty() ? nullptr : c.sizes.data(), c.size, window, nullptr);
                durations.AppendSampleDurations(c.durations.empty() ? nullptr : c.durations.data(), 1024, window);
                // Rebuilt after every window and not once at the end, so that whatever the
                // rebuilding charges is charged many times over in both parses and a small
                // difference would add up.
                durations.RebuildSoundTimeToSample();
            }
            // Makes sure that the two rounds really differ; if the flag had no effect, the
            // comparison below would set two equal parses side by side.
            EXPECT_EQ(track->sampleSizes.KeepsItems(), keep);
            EXPECT_EQ(track->timeToSample.KeepsItems(), keep);
            // Index 0 is the parse that keeps the lists. The values in the braces are taken from
            // left to right, so the budget is read first, while the boxes and lists still hold
            // their memory and before the copies of the tables are made.
            ends[keep ? 0 : 1] = End{budget.Left(),
                                     sizes.sampleCount,
                                     track->sampleSizes.Count(),
                                     track->timeToSample.Count(),
                                     static_cast<uint32_t>(durations.entryCount),
                                     track->totalSampleBytes,
                                     Words(sizes.sizeTable),
                                     Words(durations.entryTable)};
        }
        const End& kept = ends[0];
        const End& counted = ends[1];
        EXPECT_EQ(counted.left, kept.left);
        EXPECT_EQ(counted.samples, kept.samples);
        // Count() goes on counting in a list that keeps nothing, so these two are equal although
        // one of the lists has no items to read.
        EXPECT_EQ(counted.listed, kept.listed);
        EXPECT_EQ(counted.runs, kept.runs);
        EXPECT_EQ(counted.entries, kept.entries);
        EXPECT_EQ(counted.bytes, kept.bytes);
        EXPECT_EQ(counted.sizeTable, kept.sizeTable);
        EXPECT_EQ(counted.timeTable, kept.timeTable);
        // Where the budget is small, it ran out before the last window.
        if (c.budget < ParseBudget::kDefaultBytes) {
            // With room enough the eight-sample case would end at 3 + 2000 * 8 = 16003 samples.
            // Ending below that shows that the equal results above include the moment the budget
            // ran out.
            EXPECT_LT(kept.samples, 3 + c.windows * window);
        }
    }
}
