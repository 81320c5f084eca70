// The five sample tables parsed on their own: what they keep, what they write into the track
// record, and what their append operations do.
#include <gtest/gtest.h>
#include <vector>
#include "BoxSTCO.h"
#include "BoxSTSC.h"
#include "BoxSTSS.h"
#include "BoxSTSZ.h"
#include "BoxSTTS.h"
#include "ParseBudget.h"
#include "ParseHelpers.h"
#include "TableBoxes.h"

using namespace bb;

namespace {

// The handler code given to ContextWithTrack decides what the boxes write into the track. In the
// tests below sound tracks get the per-entry lists (timeToSample, sampleToChunk, sampleSizes,
// chunkOffsets), while for video the tests expect totals and empty lists.
constexpr FourCC kVide = MakeFourCC("vide");
constexpr FourCC kSoun = MakeFourCC("soun");

// Turns the entries into plain pairs of count and delta, so that EXPECT_EQ can compare a whole
// list at once and print both sides when they differ.
std::vector<std::pair<uint32_t, uint32_t>> List(const GrowArray<TimeToSampleEntry>& list) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TimeToSampleEntry& e : list) out.emplace_back(e.count, e.delta);
    return out;
}

// Rows hold the first chunk, samples per chunk and description index in that order, the order of
// the three words of a stored run. Expected lists and expected table words can therefore be read
// side by side.
std::vector<std::vector<uint32_t>> List(const GrowArray<SampleToChunkEntry>& list) {
    std::vector<std::vector<uint32_t>> out;
    for (const SampleToChunkEntry& e : list) out.push_back({e.firstChunk, e.samplesPerChunk, e.sampleDescriptionIndex});
    return out;
}

// Serves arrays of plain numbers such as sampleSizes and chunkOffsets. For the two entry types
// above, overload resolution prefers the non-template functions, so this one does not need to
// exclude them.
template <typename T>
std::vector<T> List(const GrowArray<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

// The pointer belongs to the context and must not outlive it. The tests dereference it without a
// check, so this is for contexts made by ContextWithTrack, which have a current track.
TrackInfo* Track(ParseContext& context) { return context.GetCurrentTrack(); }

// ---------------------------------------------------------------- stts

TEST(TimeToSample, VideoFrameRate) {
    // The frame duration is the total duration over the sample count, and the frame rate scale is
    // the track's timescale. Case 0 gives 3*1000 + 2*500 = 4000 and 4000 / 5 = 800 at scale 30000.
    // Case 1 does not divide evenly, so both sides are multiplied by 1024: 3001 * 1024 / 3 =
    // 1024341, rounded down, at scale 30000 * 1024 = 30720000.
    struct Case {
        std::vector<SttsRun> runs;
        uint32_t samples, duration, frameDuration, frameRateScale;
    } cases[] = {
        {{{3, 1000}, {2, 500}}, 5, 4000, 800, 30000},
        // 3001 is not a multiple of 3: ten more bits of precision.
        {{{1, 1001}, {2, 1000}}, 3, 3001, 1024341, 30720000},
        // An empty table, as fragmented files have: no frame rate and no division by zero.
        {{}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        auto context = ContextWithTrack(1, kVide, FileKind::kIso);
        // The timescale has to be in the track before the parse, because the frame rate scale is
        // worked out from it while the table is read.
        Track(*context)->mediaTimescale = 30000;
        BoxSTTS box;
        auto parsed = ParseBox(box, Stts(c.runs), context.get());
        ASSERT_EQ(parsed.result, 1);
        // The reader must stop exactly at the end of the box, whatever the table held, or the next
        // box would be read from the wrong place.
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(Stts(c.runs).size()));
        TrackInfo* t = Track(*context);
        EXPECT_EQ(t->sampleCount, c.samples);
        EXPECT_EQ(t->mediaDuration, c.duration);
        EXPECT_EQ(t->frameDuration, c.frameDuration);
        EXPECT_EQ(t->frameRateScale, c.frameRateScale);
        EXPECT_TRUE(t->timeToSample.Empty());
    }
}

// In a QuickTime sound track whose compressionId is not -2, the table counts single samples while
// the box is to count packets. For case 0, 441000 / 1024 gives 430 whole packets, the box's
// duration becomes 441000 / 2 channels = 220500, and the list becomes one run of 430 packets
// lasting 1024 each. An ISO file, a compressionId of -2 or zero samples per packet leaves the
// numbers as stored.
TEST(TimeToSample, QuickTimeSoundPackets) {
    struct Case {
        FileKind fileKind;
        int32_t compressionId, channels, samplesPerPacket;
        bool packetized;
        int32_t boxSamples;
        uint64_t boxDuration;
        std::vector<std::pair<uint32_t, uint32_t>> list;
    } cases[] = {
        {FileKind::kQuickTime, 0, 2, 1024, true, 430, 220500, {{430, 1024}}},
        {FileKind::kQuickTime, -2, 2, 1024, false, 441000, 441000, {{441000, 1}}},
        {FileKind::kIso, 0, 2, 1024, false, 441000, 441000, {{441000, 1}}},
        // No channels: counted as one, never divided by zero.
        {FileKind::kQuickTime, 0, 0, 1024, true, 430, 441000, {{430, 1024}}},
        // No samples per packet: no packets.
        {FileKind::kQuickTime, 0, 2, 0, false, 441000, 441000, {{441000, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        auto context = ContextWithTrack(1, kSoun, c.fileKind);
        TrackInfo* t = Track(*context);
        // These fields are inputs to the parse: the choice between samples and packets is made
        // from them while the box is read, so setting them afterwards would not change the result.
        t->compressionId = c.compressionId;
        t->channelCount = c.channels;
        t->samplesPerPacket = c.samplesPerPacket;
        BoxSTTS box;
        ASSERT_EQ(ParseBox(box, Stts({{441000, 1}}), context.get()).result, 1);
        // The track's own totals stay in undivided samples in each case, packetized or not. Just
        // the box's totals and the track's list change units.
        EXPECT_EQ(t->sampleCount, 441000u);
        EXPECT_EQ(t->mediaDuration, 441000u);
        EXPECT_EQ(box.packetized, c.packetized);
        EXPECT_EQ(box.totalSamples, c.boxSamples);
        EXPECT_EQ(box.totalDuration, c.boxDuration);
        EXPECT_EQ(List(t->timeToSample), c.list);
    }
}

// An appended sample with the same delta as the last run grows that run in place, and a different
// delta starts a new run of one. The table and the track's totals change at once, but the track's
// list stays as parsed until RebuildSoundTimeToSample.
TEST(TimeToSample, AppendGrowsLastRunOrStartsOne) {
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTTS box;
    ASSERT_EQ(ParseBox(box, Stts({{10, 512}}), context.get()).result, 1);
    box.AppendSample(512);
    EXPECT_EQ(box.entryCount, 1);
    EXPECT_EQ(Words(box.entryTable), (std::vector<uint32_t>{11, 512}));
    box.AppendSample(1024);
    EXPECT_EQ(box.entryCount, 2);
    EXPECT_EQ(Words(box.entryTable), (std::vector<uint32_t>{11, 512, 1, 1024}));
    // The track's totals follow each sample; its list follows on a rebuild.
    TrackInfo* t = Track(*context);
    EXPECT_EQ(t->sampleCount, 12u);
    EXPECT_EQ(t->mediaDuration, 10u * 512 + 512 + 1024);
    EXPECT_EQ(List(t->timeToSample), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 512}}));
    box.RebuildSoundTimeToSample();
    EXPECT_EQ(List(t->timeToSample), (std::vector<std::pair<uint32_t, uint32_t>>{{11, 512}, {1, 1024}}));
    // 1024 equals the last run's delta, so {1, 1024} becomes {2, 1024}; 7 differs and starts a
    // third run. The rebuild replaces the list rather than adding to it: after two rebuilds there
    // are three runs, with none repeated.
    box.AppendSample(1024);
    box.AppendSample(7);
    box.RebuildSoundTimeToSample();
    EXPECT_EQ(List(t->timeToSample), (std::vector<std::pair<uint32_t, uint32_t>>{{11, 512}, {2, 1024}, {1, 7}}));
}

// Both starting points must end with the same single run {1, 40}. Parsing an empty table leaves a
// small buffer of 32 bytes to append to; a box that was not parsed has no buffer, and the first
// append makes one of 1024 bytes. Neither box has a track here, so appending must also work
// without one.
TEST(TimeToSample, AppendToEmptyTableOrNoTable) {
    BoxSTTS parsed;
    ASSERT_EQ(ParseBox(parsed, Stts({}), nullptr).result, 1);
    ASSERT_NE(parsed.entryTable, nullptr);
    EXPECT_EQ(parsed.entryTable->capacity, 32);
    parsed.AppendSample(40);
    EXPECT_EQ(Words(parsed.entryTable), (std::vector<uint32_t>{1, 40}));

    BoxSTTS fresh;
    fresh.AppendSample(40);
    ASSERT_NE(fresh.entryTable, nullptr);
    EXPECT_EQ(fresh.entryTable->capacity, 1024);
    EXPECT_EQ(Words(fresh.entryTable), (std::vector<uint32_t>{1, 40}));
    EXPECT_EQ(fresh.totalSamples, 1);
    EXPECT_EQ(fresh.totalDuration, 40u);
}

// The track's undivided sample count is what packet totals have to be derived from. Adding one to
// the parsed total of 430 and dividing that again by 1024 would give 0.
TEST(TimeToSample, QuickTimePacketTotalsAreNotDividedTwice) {
    auto context = ContextWithTrack(1, kSoun, FileKind::kQuickTime);
    TrackInfo* t = Track(*context);
    t->channelCount = 2;
    t->samplesPerPacket = 1024;
    BoxSTTS box;
    ASSERT_EQ(ParseBox(box, Stts({{441000, 1}}), context.get()).result, 1);
    // 1024 single samples are one more packet. The track goes from 441000 to 442024 samples, the
    // box from 430 to 442024 / 1024 = 431 packets, and the box's duration becomes 442024 / 2 =
    // 221012.
    for (int i = 0; i < 1024; ++i) box.AppendSample(1);
    EXPECT_EQ(t->sampleCount, 442024u);
    EXPECT_EQ(box.totalSamples, 442024 / 1024);
    EXPECT_EQ(box.totalDuration, 442024u / 2);
}

TEST(TimeToSample, CountBeyondStoredEntriesTakesTheStoredOnes) {
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    // Declares 1000 entries and holds 2; another declares 2^31 (read as negative: none).
    Bytes lying = FullBox("stts", 0, 0, {U32(1000), U32(3), U32(10), U32(4), U32(20)});
    BoxSTTS box;
    ASSERT_EQ(ParseBox(box, lying, context.get()).result, 1);
    // The count is lowered to the two whole runs that were stored, so the sample total is 3 + 4 =
    // 7 and no run is made up from data that is not there.
    EXPECT_EQ(box.entryCount, 2);
    EXPECT_EQ(Track(*context)->sampleCount, 7u);
    EXPECT_EQ(List(Track(*context)->timeToSample), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 10}, {4, 20}}));
    // The delta 20 matches the last stored run, so {4, 20} becomes {5, 20}. This relies on the
    // count having been lowered to 2 at the parse: the last run is the last one stored, not the
    // last one declared.
    box.AppendSample(20);
    EXPECT_EQ(Words(box.entryTable), (std::vector<uint32_t>{3, 10, 5, 20}));

    // One run is stored here, but a count below zero still lists none, and it is brought to 0
    // rather than kept negative. The chunk offset box below differs: it keeps its negative count.
    BoxSTTS negative;
    ASSERT_EQ(ParseBox(negative, FullBox("stts", 0, 0, {U32(0x80000000u), U32(3), U32(10)}), nullptr).result, 1);
    EXPECT_EQ(negative.entryCount, 0);
    EXPECT_EQ(negative.totalSamples, 0);
}

// ---------------------------------------------------------------- stsc

using Runs = std::vector<std::vector<uint32_t>>;

// Sound tracks get the runs as a list and video tracks get none. For QuickTime packets the list
// divides samples per chunk by samplesPerPacket, 4096 / 1024 = 4, while a compressionId of -2
// leaves 4096 as it is.
TEST(SampleToChunk, SoundListAndPacketDivision) {
    struct Case {
        FileKind fileKind;
        int32_t compressionId;
        FourCC handler;
        std::vector<SampleToChunkEntry> runs;
        Runs list;
    } cases[] = {
        {FileKind::kIso, 0, kSoun, {{1, 10, 1}, {3, 4, 1}}, {{1, 10, 1}, {3, 4, 1}}},
        {FileKind::kQuickTime, 0, kSoun, {{1, 4096, 1}}, {{1, 4, 1}}},
        {FileKind::kQuickTime, -2, kSoun, {{1, 4096, 1}}, {{1, 4096, 1}}},
        {FileKind::kIso, 0, kVide, {{1, 4096, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        auto context = ContextWithTrack(1, c.handler, c.fileKind);
        Track(*context)->compressionId = c.compressionId;
        Track(*context)->samplesPerPacket = 1024;
        BoxSTSC box;
        Bytes bytes = Stsc(c.runs);
        auto parsed = ParseBox(box, bytes, context.get());
        ASSERT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(List(Track(*context)->sampleToChunk), c.list);
        // The table keeps the runs as the file has them.
        EXPECT_EQ(Words(box.entryTable).size(), c.runs.size() * 3);
        EXPECT_EQ(Words(box.entryTable)[1], c.runs[0].samplesPerChunk);
    }
}

// Tables of many runs are decoded in bulk, in blocks: every run lands where the one-at-a-time
// reading would put it, across the blocks' edges and with packet division of values that read as
// negative; where the list cannot be had whole, as many runs as fit are listed, in order.
TEST(SampleToChunk, ManyRunsListedAsReadOneByOne) {
    // Every seventh run has the top bit set in samplesPerChunk, so it reads as negative; the
    // others cycle through 0 to 4096 in steps of 1024. First chunks go 1, 4, 7 and so on, and the
    // description index alternates between 1 and 2, so a run that is misplaced or mixed with its
    // neighbour shows up in the comparison.
    std::vector<SampleToChunkEntry> runs;
    for (uint32_t i = 0; i < 1000; ++i)
        runs.push_back({1 + i * 3, i % 7 == 0 ? 0x80000000u + i : 1024 * (i % 5), 1 + i % 2});
    const Bytes bytes = Stsc(runs);
    for (const bool packets : {false, true}) {
        SCOPED_TRACE(packets ? "QuickTime packets" : "ISO");
        auto context = ContextWithTrack(1, kSoun, packets ? FileKind::kQuickTime : FileKind::kIso);
        Track(*context)->samplesPerPacket = 1024;
        BoxSTSC box;
        ASSERT_EQ(ParseBox(box, bytes, context.get()).result, 1);
        Runs expected;
        // The division is signed and rounds toward zero. Run 7 holds 0x80000007, which is
        // -2147483641; divided by 1024 it gives -2097151, which is then stored as unsigned. An
        // unsigned division would give a positive 2097152 instead, and an arithmetic shift would
        // give -2097152, so neither can replace it in a faster decoder.
        for (const SampleToChunkEntry& r : runs) {
            const uint32_t perChunk =
                packets ? static_cast<uint32_t>(static_cast<int32_t>(r.samplesPerChunk) / 1024) : r.samplesPerChunk;
            expected.push_back({r.firstChunk, perChunk, r.sampleDescriptionIndex});
        }
        EXPECT_EQ(List(Track(*context)->sampleToChunk), expected);
        // Filling the list must leave the table's read position at its start, so that whoever
        // reads the table next begins with the first run.
        EXPECT_EQ(box.entryTable->position, 0u);
    }
    // Room for the table (12 KB) but not for the list beside it: a prefix of the runs is listed.
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTSC box;
    {
        // 1000 runs of 12 bytes take 12000 of the 16000 bytes, which leaves at most 4000 for the
        // list. The budget object lives just for this block, around the parse. Running short for
        // the list is not a parse error: the result is still 1.
        ParseBudget budget(16000);
        ASSERT_EQ(ParseBox(box, bytes, context.get()).result, 1);
    }
    // The test asks for some runs but fewer than all of them, and not for an exact number, so it
    // does not depend on the steps in which the list grows. What is listed must match the file's
    // runs from the first one on, without gaps.
    const Runs listed = List(Track(*context)->sampleToChunk);
    ASSERT_GT(listed.size(), 0u);
    ASSERT_LT(listed.size(), runs.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i],
                  (std::vector<uint32_t>{runs[i].firstChunk, runs[i].samplesPerChunk, runs[i].sampleDescriptionIndex}));
    }
}

// The arguments are the description index and then the samples per chunk. The first chunk is not
// passed in: it is the last run's first chunk plus one.
TEST(SampleToChunk, AppendChunk) {
    auto sound = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTSC box;
    ASSERT_EQ(ParseBox(box, Stsc({{1, 10, 1}, {7, 25, 1}}), sound.get()).result, 1);
    // The new run starts at chunk 7 + 1 = 8. It is stored as a run of its own although its values
    // equal those of the run before it; unlike the time table, this one does not merge equal
    // neighbours.
    box.AppendChunk(1, 25);
    EXPECT_EQ(box.entryCount, 3);
    EXPECT_EQ(Words(box.entryTable), (std::vector<uint32_t>{1, 10, 1, 7, 25, 1, 8, 25, 1}));
    EXPECT_EQ(List(Track(*sound)->sampleToChunk), (Runs{{1, 10, 1}, {7, 25, 1}, {8, 25, 1}}));

    auto video = ContextWithTrack(1, kVide, FileKind::kIso);
    BoxSTSC empty;
    ASSERT_EQ(ParseBox(empty, Stsc({}), video.get()).result, 1);
    // With no run to count on from, the first appended chunk is number 1. The 32-byte buffer left
    // by parsing the empty table is reused, as its unchanged capacity shows.
    empty.AppendChunk(1, 12);
    EXPECT_EQ(Words(empty.entryTable), (std::vector<uint32_t>{1, 12, 1}));
    EXPECT_EQ(empty.entryTable->capacity, 32);
    EXPECT_TRUE(Track(*video)->sampleToChunk.Empty());

    // QuickTime packets: the table keeps the value given, the list counts packets.
    auto qt = ContextWithTrack(1, kSoun, FileKind::kQuickTime);
    Track(*qt)->samplesPerPacket = 1024;
    BoxSTSC packets;
    ASSERT_EQ(ParseBox(packets, Stsc({{1, 4096, 1}}), qt.get()).result, 1);
    // The appended run is chunk 1 + 1 = 2 with description 2. The table stores 2048 as given, and
    // the list gets 2048 / 1024 = 2 packets, the same division that the parse applies.
    packets.AppendChunk(2, 2048);
    EXPECT_EQ(Words(packets.entryTable), (std::vector<uint32_t>{1, 4096, 1, 2, 2048, 2}));
    EXPECT_EQ(List(Track(*qt)->sampleToChunk), (Runs{{1, 4, 1}, {2, 2, 2}}));
}

// After the count field there are 16 bytes: one whole run of 12 and 4 left over. The count of
// 50000 is therefore lowered to 1, and one run is listed.
TEST(SampleToChunk, CountBeyondStoredRuns) {
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTSC box;
    ASSERT_EQ(ParseBox(box, FullBox("stsc", 0, 0, {U32(50000), U32(1), U32(3), U32(1), U32(4)}), context.get()).result,
              1);
    EXPECT_EQ(box.entryCount, 1);
    EXPECT_EQ(List(Track(*context)->sampleToChunk), (Runs{{1, 3, 1}}));
    // The stray 4 bytes stay in the table; the appended run follows them.
    box.AppendChunk(1, 3);
    EXPECT_EQ(Words(box.entryTable), (std::vector<uint32_t>{1, 3, 1, 4, 2, 3, 1}));
    EXPECT_EQ(box.entryCount, 2);
    EXPECT_EQ(List(Track(*context)->sampleToChunk), (Runs{{1, 3, 1}, {2, 3, 1}}));
}

// AppendChunks must leave the same state as the same number of AppendChunk calls: count, table
// bytes, read position and track list. The single appends serve as the reference, so the bulk path
// has to follow them in the odd cases too.
TEST(SampleToChunk, AppendingChunksInBulkMatchesOneAtATime) {
    struct Case {
        const char* name;
        FourCC handler;
        FileKind fileKind;
        int32_t samplesPerPacket;
        Bytes box;
        uint32_t sampleDescriptionIndex, samplesPerChunk;
    } cases[] = {
        {"sound", kSoun, FileKind::kIso, 0, Stsc({{1, 10, 1}, {7, 25, 1}}), 1, 25},
        {"video, no list", kVide, FileKind::kIso, 0, Stsc({{1, 10, 1}}), 1, 10},
        {"empty table", kSoun, FileKind::kIso, 0, Stsc({}), 2, 12},
        {"QuickTime packets", kSoun, FileKind::kQuickTime, 1024, Stsc({{1, 4096, 1}}), 1, 4096},
        {"first chunk wraps", kSoun, FileKind::kIso, 0, Stsc({{0xFFFFFFFEu, 3, 1}}), 1, 3},
        // The appends then read back runs of the file's, not their own.
        {"stray bytes", kSoun, FileKind::kIso, 0, FullBox("stsc", 0, 0, {U32(50000), U32(1), U32(3), U32(1), U32(4)}),
         1, 3},
        {"uncounted runs", kSoun, FileKind::kIso, 0,
         FullBox("stsc", 0, 0, {U32(1), U32(1), U32(3), U32(1), U32(9), U32(4), U32(2)}), 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 0 must change nothing, 1 and 2 cover the first appends after the file's own
        // runs, and 300 runs add 3600 bytes, far more than a small parsed table holds, so the
        // buffer has to grow on the way.
        for (uint32_t count : {0u, 1u, 2u, 5u, 300u}) {
            SCOPED_TRACE(::testing::Message() << count << " chunks");
            // Each box gets its own context, because both write the list of their current track;
            // with a shared one the two lists could not be told apart. The contexts are declared
            // before the boxes and so outlive them.
            auto oneContext = ContextWithTrack(1, c.handler, c.fileKind);
            auto bulkContext = ContextWithTrack(1, c.handler, c.fileKind);
            Track(*oneContext)->samplesPerPacket = c.samplesPerPacket;
            Track(*bulkContext)->samplesPerPacket = c.samplesPerPacket;
            BoxSTSC one, bulk;
            ASSERT_EQ(ParseBox(one, c.box, oneContext.get()).result, 1);
            ASSERT_EQ(ParseBox(bulk, c.box, bulkContext.get()).result, 1);
            // In the wrapping case the file's run starts at chunk 0xFFFFFFFE, so the appended ones
            // start at 0xFFFFFFFF, then 0, then 1. The numbers wrap as unsigned 32-bit values, and
            // the bulk path must wrap at the same place.
            for (uint32_t i = 0; i < count; ++i) one.AppendChunk(c.sampleDescriptionIndex, c.samplesPerChunk);
            bulk.AppendChunks(c.sampleDescriptionIndex, c.samplesPerChunk, count);
            EXPECT_EQ(bulk.entryCount, one.entryCount);
            // This has to be an ASSERT: the lines that follow read through both pointers, so a
            // table present in just one of the boxes must end the test here.
            ASSERT_EQ(bulk.entryTable != nullptr, one.entryTable != nullptr);
            if (one.entryTable) {
                EXPECT_EQ(Bytes(bulk.entryTable->Contiguous(), bulk.entryTable->Contiguous() + bulk.entryTable->length),
                          Bytes(one.entryTable->Contiguous(), one.entryTable->Contiguous() + one.entryTable->length));
                EXPECT_EQ(bulk.entryTable->position, one.entryTable->position);
            }
            EXPECT_EQ(List(Track(*bulkContext)->sampleToChunk), List(Track(*oneContext)->sampleToChunk));
        }
    }
}

// ---------------------------------------------------------------- stsz

TEST(SampleSizes, TotalsAndSoundCorrections) {
    // For uncompressed sound the size in the file is replaced by bits / 8 * channels: 16 / 8 * 2 =
    // 4, so 100 samples make 400 bytes, and any sizes listed in the file are passed over. For
    // QuickTime packets the count is divided too: 640 / 64 = 10 packets of bytesPerFrame 68 make
    // 680 bytes. With a compressionId of -2 or no samples per packet, the 4-byte rule applies: 640
    // * 4 = 2560.
    struct Case {
        const char* name;
        FileKind fileKind;
        FourCC handler, format;
        int32_t bits, channels, compressionId, samplesPerPacket, bytesPerFrame;
        Bytes box;
        uint32_t sampleSize, sampleCount;
        uint64_t total;
        uint32_t max;
    } cases[] = {
        {"video sizes", FileKind::kIso, kVide, 0, 0, 0, 0, 0, 0, Stsz(0, 3, {10, 30, 20}), 0, 3, 60, 30},
        {"video constant", FileKind::kIso, kVide, 0, 0, 0, 0, 0, 0, Stsz(7, 3), 7, 3, 21, 7},
        {"twos constant", FileKind::kIso, kSoun, MakeFourCC("twos"), 16, 2, 0, 0, 0, Stsz(1, 100), 4, 100, 400, 4},
        {"twos entries skipped", FileKind::kIso, kSoun, MakeFourCC("twos"), 16, 2, 0, 0, 0, Stsz(0, 3, {9, 9, 9}), 4, 3,
         12, 4},
        {"ima4 packets", FileKind::kQuickTime, kSoun, MakeFourCC("ima4"), 16, 2, 0, 64, 68, Stsz(1, 640), 68, 10, 680,
         68},
        {"ima4 -2", FileKind::kQuickTime, kSoun, MakeFourCC("ima4"), 16, 2, -2, 64, 68, Stsz(1, 640), 4, 640, 2560, 4},
        {"ima4 no samples per packet", FileKind::kQuickTime, kSoun, MakeFourCC("ima4"), 16, 2, 0, 0, 68, Stsz(1, 640),
         4, 640, 2560, 4},
        {"samr keeps its size", FileKind::kIso, kSoun, MakeFourCC("samr"), 16, 1, 0, 0, 0, Stsz(0, 2, {13, 31}), 0, 2,
         44, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = ContextWithTrack(1, c.handler, c.fileKind);
        TrackInfo* t = Track(*context);
        // The size correction is made while the table is read, so the sound description has to be
        // in the track first. A format filled in later would leave the file's sizes standing.
        t->sampleFormat = c.format;
        t->bitsPerSample = c.bits;
        t->channelCount = c.channels;
        t->compressionId = c.compressionId;
        t->samplesPerPacket = c.samplesPerPacket;
        t->bytesPerFrame = c.bytesPerFrame;
        BoxSTSZ box;
        auto parsed = ParseBox(box, c.box, context.get());
        ASSERT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.box.size()));
        EXPECT_EQ(box.sampleSize, c.sampleSize);
        EXPECT_EQ(box.sampleCount, c.sampleCount);
        EXPECT_EQ(t->totalSampleBytes, c.total);
        EXPECT_EQ(t->maxSampleSize, c.max);
        // A sound track describes its sizes in one of two ways: a constant size with a count and
        // an empty list, or one list entry per sample. The expected size of 0 in the table above
        // marks the second way.
        if (c.handler == kSoun && c.sampleSize != 0) {
            EXPECT_EQ(t->constantSampleSize, c.sampleSize);
            EXPECT_EQ(t->constantSizeSampleCount, c.sampleCount);
            EXPECT_TRUE(t->sampleSizes.Empty());
        }
        if (c.handler == kSoun && c.sampleSize == 0) {
            EXPECT_EQ(t->sampleSizes.Count(), c.sampleCount);
        }
    }
}

// The average is total bytes * 8 * timescale / duration: (40 + 60) * 8 * 5 / 10 = 400. A duration
// of 0 must not be divided by, and the value already in the track, 77, stays. The duration is the
// one the track holds when the sizes are parsed, so it has to be set before them.
TEST(SampleSizes, AverageBitrate) {
    for (uint64_t duration : {10u, 0u}) {
        auto context = ContextWithTrack(1, kVide, FileKind::kIso);
        TrackInfo* t = Track(*context);
        t->mediaTimescale = 5;
        t->mediaDuration = duration;
        t->averageBitrate = 77;
        BoxSTSZ box;
        ASSERT_EQ(ParseBox(box, Stsz(0, 2, {40, 60}), context.get()).result, 1);
        EXPECT_EQ(t->averageBitrate, duration ? 400u : 77u);
    }
}

TEST(SampleSizes, NoContextOrNoCurrentTrackWritesNothing) {
    BoxSTSZ alone;
    ASSERT_EQ(ParseBox(alone, Stsz(0, 2, {4, 5}), nullptr).result, 1);
    // The box's own figures are worked out even when there is no track to write them to.
    EXPECT_EQ(alone.maxSize, 5u);
    EXPECT_EQ(alone.track, nullptr);

    // Here a context exists but has no current track, which must be treated like having no
    // context, both during the parse and in the later append.
    ParseContext noTrack;
    BoxSTSZ box;
    ASSERT_EQ(ParseBox(box, Stsz(0, 2, {4, 5}), &noTrack).result, 1);
    EXPECT_EQ(box.track, nullptr);
    box.AppendSampleSize(9);
    EXPECT_EQ(Words(box.sizeTable), (std::vector<uint32_t>{4, 5, 9}));
}

// The declared count is the largest a 32-bit field can hold, but two sizes are stored. The count
// becomes 2 and the total 3 + 8 = 11, taken from what was read.
TEST(SampleSizes, CountBeyondStoredSizesTakesTheStoredOnes) {
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTSZ box;
    ASSERT_EQ(ParseBox(box, FullBox("stsz", 0, 0, {U32(0), U32(0xffffffffu), U32(3), U32(8)}), context.get()).result,
              1);
    EXPECT_EQ(box.sampleCount, 2u);
    EXPECT_EQ(Track(*context)->totalSampleBytes, 11u);
    EXPECT_EQ(List(Track(*context)->sampleSizes), (std::vector<uint32_t>{3, 8}));
}

// Walks the box through its states: constant with no samples, constant with samples, then one size
// per sample. While the size is constant no table exists, and a sampleSize of 0 marks the last
// state.
TEST(SampleSizes, AppendStates) {
    // Constant with no samples: the first size becomes the constant one; a different size
    // lists every sample.
    auto context = ContextWithTrack(1, kVide, FileKind::kIso);
    BoxSTSZ box;
    ASSERT_EQ(ParseBox(box, Stsz(9, 0), context.get()).result, 1);
    for (uint32_t v : {5u, 5u, 5u}) box.AppendSampleSize(v);
    EXPECT_EQ(box.sampleSize, 5u);
    EXPECT_EQ(box.sampleCount, 3u);
    EXPECT_EQ(box.sizeTable, nullptr);
    // The first differing size makes the table: the three samples counted so far are written out
    // as 5, 5, 5, the 6 follows them, and sampleSize drops to 0. Without the written-out copies
    // the 6 would be taken for the first sample's size.
    box.AppendSampleSize(6);
    EXPECT_EQ(box.sampleSize, 0u);
    EXPECT_EQ(box.sampleCount, 4u);
    EXPECT_EQ(Words(box.sizeTable), (std::vector<uint32_t>{5, 5, 5, 6}));
    box.AppendSampleSize(6);
    EXPECT_EQ(Words(box.sizeTable), (std::vector<uint32_t>{5, 5, 5, 6, 6}));
    TrackInfo* t = Track(*context);
    EXPECT_EQ(t->maxSampleSize, 9u);  // from the parsed constant size
    // Three samples of 5 and two of 6 make 27. The parsed size of 9 adds nothing here because its
    // sample count was 0, although it stays as the largest size seen.
    EXPECT_EQ(t->totalSampleBytes, 27u);
    EXPECT_EQ(t->constantSampleSize, 0u);
    EXPECT_EQ(t->constantSizeSampleCount, 0u);
}

TEST(SampleSizes, AppendToEmptyVaryingTableListsEverySample) {
    // A fragmented file's stsz (size 0, count 0): the samples appended while their size was
    // constant are listed too once sizes vary, in the table and in a sound track's list.
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTSZ box;
    ASSERT_EQ(ParseBox(box, Stsz(0, 0), context.get()).result, 1);
    ASSERT_NE(box.sizeTable, nullptr);
    // An empty table with size 0 does not count as varying yet: the first appended size becomes
    // the constant one, and the second just raises the count.
    box.AppendSampleSize(371);
    box.AppendSampleSize(371);
    TrackInfo* t = Track(*context);
    EXPECT_EQ(box.sampleSize, 371u);
    EXPECT_EQ(t->constantSampleSize, 371u);
    EXPECT_EQ(t->constantSizeSampleCount, 2u);
    // 400 differs from 371, so both earlier samples are written out first, in the box's table and
    // in the track's list, and the track's constant size is cleared. Keeping the constant next to
    // a filled list would describe the samples twice.
    box.AppendSampleSize(400);
    box.AppendSampleSize(12);
    EXPECT_EQ(box.sampleCount, 4u);
    EXPECT_EQ(Words(box.sizeTable), (std::vector<uint32_t>{371, 371, 400, 12}));
    EXPECT_EQ(List(t->sampleSizes), (std::vector<uint32_t>{371, 371, 400, 12}));
    EXPECT_EQ(t->constantSampleSize, 0u);
    EXPECT_EQ(t->maxSampleSize, 400u);
    EXPECT_EQ(t->totalSampleBytes, 371u * 2 + 400 + 12);

    // A first sample of size 0 is the awkward case, since a sampleSize of 0 also stands for sizes
    // that vary. The sample must still be counted and listed, giving {0, 8} and not just {8}.
    BoxSTSZ zeroFirst;
    ASSERT_EQ(ParseBox(zeroFirst, Stsz(0, 0), nullptr).result, 1);
    zeroFirst.AppendSampleSize(0);
    zeroFirst.AppendSampleSize(8);
    EXPECT_EQ(Words(zeroFirst.sizeTable), (std::vector<uint32_t>{0, 8}));
}

TEST(SampleSizes, ConstantCountTheFileCannotHoldIsNotSpeltOut) {
    // 4 billion samples of 4 bytes declared in a 20-byte box: a different size appended later
    // must not list 4 billion copies (nor loop over them). The append is refused.
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    // 16 bits on 2 channels make 4 bytes per sample, the same as the size in the box, so the sound
    // correction leaves the declared constant and its count unchanged.
    TrackInfo* t = Track(*context);
    t->bitsPerSample = 16;
    t->channelCount = 2;
    BoxSTSZ box;
    ASSERT_EQ(ParseBox(box, Stsz(4, 0xfffffff0u), context.get()).result, 1);
    EXPECT_EQ(t->constantSizeSampleCount, 0xfffffff0u);
    EXPECT_TRUE(t->sampleSizes.Empty());
    // Another sample of the constant size needs no table, so it is accepted and just raises the
    // count by one. The refusal that follows concerns spelling the sizes out, not appending as
    // such.
    box.AppendSampleSize(4);
    EXPECT_EQ(box.sampleCount, 0xfffffff1u);
    // A refused append must leave no trace: count, constant size, table and track list stay as
    // they were. A half-done change, such as a sampleSize of 0 without a table, would leave the
    // box describing no sizes at all.
    box.AppendSampleSize(9);
    EXPECT_EQ(box.sizeTable, nullptr);
    EXPECT_EQ(box.sampleCount, 0xfffffff1u);
    EXPECT_EQ(box.sampleSize, 4u);
    EXPECT_TRUE(t->sampleSizes.Empty());
}

// ---------------------------------------------------------------- stco / co64

TEST(ChunkOffsets, SoundListBothWidths) {
    // The type given to the constructor selects the width of a stored offset, 4 bytes for stco and
    // 8 for co64. The track's list holds 64-bit values for both.
    auto sound = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTCO narrow(MakeFourCC("stco"));
    ASSERT_EQ(ParseBox(narrow, Stco({4096, 8192, 12288}), sound.get()).result, 1);
    EXPECT_EQ(List(Track(*sound)->chunkOffsets), (std::vector<uint64_t>{4096, 8192, 12288}));

    auto wide = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTCO box64(MakeFourCC("co64"));
    // This offset needs more than 32 bits. If the high half were lost on the way to the list, it
    // would come out as 5.
    ASSERT_EQ(ParseBox(box64, Co64({(uint64_t{1} << 32) + 5}), wide.get()).result, 1);
    EXPECT_EQ(List(Track(*wide)->chunkOffsets), (std::vector<uint64_t>{(uint64_t{1} << 32) + 5}));

    auto video = ContextWithTrack(1, kVide, FileKind::kIso);
    BoxSTCO videoBox(MakeFourCC("stco"));
    ASSERT_EQ(ParseBox(videoBox, Stco({4096}), video.get()).result, 1);
    EXPECT_EQ(videoBox.entryCount, 1);
    EXPECT_TRUE(Track(*video)->chunkOffsets.Empty());

    auto emptied = ContextWithTrack(1, kSoun, FileKind::kIso);
    // The 99 stands for offsets already in the list. Parsing a table must replace them even when
    // the new table is empty; otherwise old offsets would stay behind.
    Track(*emptied)->chunkOffsets.Append(99);
    BoxSTCO empty(MakeFourCC("stco"));
    ASSERT_EQ(ParseBox(empty, Stco({}), emptied.get()).result, 1);
    EXPECT_EQ(empty.offsetTable->capacity, 32);
    EXPECT_TRUE(Track(*emptied)->chunkOffsets.Empty());
}

// The table keeps the entry size it was parsed with, and an appended offset is cut to fit it. In
// stco, 2^32 + 16 keeps its low 32 bits, which is 16; co64 keeps it whole. The 7 appended after it
// checks that the next entry starts where it should, and the list shows what was stored, not what
// was passed in.
TEST(ChunkOffsets, AppendKeepsTheTablesWidth) {
    const uint64_t offset = (uint64_t{1} << 32) + 16;
    for (const char* type : {"stco", "co64"}) {
        SCOPED_TRACE(type);
        auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
        BoxSTCO box(std::string(type) == "stco" ? MakeFourCC("stco") : MakeFourCC("co64"));
        Bytes bytes = std::string(type) == "stco" ? Stco({100}) : Co64({100});
        ASSERT_EQ(ParseBox(box, bytes, context.get()).result, 1);
        box.AppendChunkOffset(offset);
        box.AppendChunkOffset(7);
        const uint64_t expected = std::string(type) == "stco" ? 16 : offset;
        EXPECT_EQ(box.entryCount, 3);
        EXPECT_EQ(List(Track(*context)->chunkOffsets), (std::vector<uint64_t>{100, expected, 7}));
    }
}

// After the count field there are 12 bytes, which is one whole 8-byte offset and half of another,
// so the declared 9 is lowered to 1. The stray half stays in the table.
TEST(ChunkOffsets, CountBeyondStoredOffsets) {
    auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
    BoxSTCO box(MakeFourCC("co64"));
    // Declares 9 offsets; holds one whole 8-byte offset and 4 stray bytes.
    ASSERT_EQ(ParseBox(box, FullBox("co64", 0, 0, {U32(9), U64(77), U32(5)}), context.get()).result, 1);
    EXPECT_EQ(box.entryCount, 1);
    // The append goes after the stray bytes, so the second counted offset is made of them and of
    // the high half of the appended one.
    box.AppendChunkOffset(88);
    EXPECT_EQ(Words(box.offsetTable), (std::vector<uint32_t>{0, 77, 5, 0, 88}));
    EXPECT_EQ(List(Track(*context)->chunkOffsets), (std::vector<uint64_t>{77, uint64_t{5} << 32}));
}

TEST(ChunkOffsets, NegativeCountCountsTheAppendedChunksUpFromIt) {
    // The count is signed. A file count of 2^31 or more is below 0 and lists nothing; each chunk
    // a fragment appends adds one to it, so -1 and one chunk make 0 and still nothing is listed,
    // though the table holds the file's stored offset and the appended one. Offsets are listed
    // from the start of the table once the count rises above 0.
    for (const char* type : {"stco", "co64"}) {
        SCOPED_TRACE(type);
        const bool narrow = std::string(type) == "stco";
        const FourCC code = narrow ? MakeFourCC("stco") : MakeFourCC("co64");
        const Bytes stored = narrow ? U32(500) : U64(500);
        auto context = ContextWithTrack(1, kSoun, FileKind::kIso);
        // Filled beforehand so that the empty list checked below shows that the parse cleared it,
        // and not merely that nothing was added.
        Track(*context)->chunkOffsets.Append(99);
        BoxSTCO box(code);
        ASSERT_EQ(ParseBox(box, FullBox(type, 0, 0, {U32(0xffffffffu), stored}), context.get()).result, 1);
        EXPECT_EQ(box.entryCount, -1);
        EXPECT_TRUE(Track(*context)->chunkOffsets.Empty());
        box.AppendChunkOffset(700);
        EXPECT_EQ(box.entryCount, 0);
        EXPECT_TRUE(Track(*context)->chunkOffsets.Empty());
        box.AppendChunkOffset(800);
        EXPECT_EQ(box.entryCount, 1);
        // With a count of 1 the first entry of the table is listed, and that is the file's 500.
        // The appended 700 and 800 are stored behind it but lie beyond the count.
        EXPECT_EQ(List(Track(*context)->chunkOffsets), (std::vector<uint64_t>{500}));

        // The lowest possible count, with no offset stored. Adding one moves it away from the
        // limit, so nothing overflows. The context is reused on purpose: its list still holds the
        // 500 from above, and this parse has to empty it.
        BoxSTCO lowest(code);
        ASSERT_EQ(ParseBox(lowest, FullBox(type, 0, 0, {U32(0x80000000u)}), context.get()).result, 1);
        EXPECT_EQ(lowest.entryCount, INT32_MIN);
        lowest.AppendChunkOffset(5);
        EXPECT_EQ(lowest.entryCount, INT32_MIN + 1);
        EXPECT_TRUE(Track(*context)->chunkOffsets.Empty());
    }
}

// ---------------------------------------------------------------- stss

TEST(SyncSamples, ParseAndAppend) {
    auto listed = ContextWithTrack(1, kVide, FileKind::kIso);
    BoxSTSS box;
    ASSERT_EQ(ParseBox(box, Stss({1, 31, 61}), listed.get()).result, 1);
    EXPECT_EQ(box.entryCount, 3);
    // The length is in bytes: three numbers of 4 bytes each.
    EXPECT_EQ(box.syncTable->length, 12u);
    EXPECT_EQ(Words(box.syncTable), (std::vector<uint32_t>{1, 31, 61}));
    EXPECT_EQ(Track(*listed)->noSyncSamples, 0);

    // Whether the track lists no sync samples follows the count as declared, read as signed: a
    // count of 0 or of 2^31 and more says none; one above 0 says some, even when the file holds
    // none of its numbers (only the numbers the stream holds are stored).
    struct Case {
        const char* name;
        Bytes box;
        int32_t noSyncSamples;
    } emptyCases[] = {
        {"count 0", Stss({}), -1},
        {"high bit", FullBox("stss", 0, 0, {U32(0x80000001u), U32(1)}), -1},
        {"count without entries", FullBox("stss", 0, 0, {U32(1000000)}), 0},
        {"two declared past the end of the file", FullBox("stss", 0, 0, {U32(2)}), 0},
    };
    for (const Case& c : emptyCases) {
        SCOPED_TRACE(c.name);
        auto context = ContextWithTrack(1, kVide, FileKind::kIso);
        BoxSTSS empty;
        auto parsed = ParseBox(empty, c.box, context.get());
        ASSERT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.box.size()));
        // In none of these cases is a table made, not even for the negative count with one number
        // stored behind it. entryCount then says 0, while noSyncSamples goes by the declared
        // count, so the two need not agree.
        EXPECT_EQ(empty.syncTable, nullptr);
        EXPECT_EQ(empty.entryCount, 0);
        EXPECT_EQ(Track(*context)->noSyncSamples, c.noSyncSamples);
        // The append makes the table, 1024 bytes, and stores the 4 as its first number. It does
        // not touch noSyncSamples: a track marked -1 by the parse stays at -1 although its box now
        // holds a sync sample.
        empty.AppendSyncSample(4);
        EXPECT_EQ(empty.entryCount, 1);
        EXPECT_EQ(empty.syncTable->capacity, 1024);
        EXPECT_EQ(Words(empty.syncTable), (std::vector<uint32_t>{4}));
        EXPECT_EQ(Track(*context)->noSyncSamples, c.noSyncSamples);
    }
}

// The payload is 16 bytes: 4 of version and flags, 4 of count and 8 for two numbers. Reading the
// third declared number would take the size field of the free box as a sync sample, so the
// payload's end is the limit, not the end of the stream. The reader stops at 8 + 16 = 24, where
// the free box begins.
TEST(SyncSamples, CountLargerThanThePayloadTakesThePayloadsNumbers) {
    // 3 numbers declared, 2 in the payload, and a sibling box after it whose bytes are not taken.
    Bytes bytes = Cat({FullBox("stss", 0, 0, {U32(3), U32(5), U32(9)}), Box("free", {U32(1234)})});
    BoxSTSS box;
    auto parsed = ParseBox(box, bytes, nullptr, 16);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), 24);
    EXPECT_EQ(Words(box.syncTable), (std::vector<uint32_t>{5, 9}));
}

// ---------------------------------------------------------------- table payload sizes

struct TableParse {
    int result;
    int64_t tell;
    int64_t tableCapacity;  // -1: no table
};

// The -1 tells a missing table apart from one of capacity 0. It also passes the upper limits
// checked below, so a box that makes no table at all meets them.
int64_t Capacity(const mmBuffer* table) { return table ? table->capacity : -1; }

// One row per box type, so that each size check runs over all of them. The parse member is a plain
// function pointer, which the lambdas in the rows can convert to because they capture nothing.
struct TableKind {
    const char* type;
    // The expected result for a payload of 0 bytes: stts, stsc and stsz refuse it with 0, while
    // stco, co64 and stss accept it with 1.
    int emptyPayloadResult;
    TableParse (*parse)(const Bytes& bytes, int64_t payload);
};

// The caller names Box and the other two types are deduced. The make argument is there because
// BoxSTCO needs its type code while the others are built without arguments, and the table argument
// because the member holding the table has a different name from class to class. The capacity is
// read before the local box goes away, so the returned values do not refer to it.
template <typename Box, typename Make, typename Table>
TableParse ParseTable(Make make, Table table, const Bytes& bytes, int64_t payload) {
    Box box = make();
    auto parsed = ParseBox(box, bytes, nullptr, payload);
    return {parsed.result, parsed.reader->Tell(), Capacity(table(box))};
}

const TableKind kTables[] = {
    {"stts", 0,
     [](const Bytes& b, int64_t p) {
         return ParseTable<BoxSTTS>([] { return BoxSTTS(); }, [](BoxSTTS& x) { return x.entryTable; }, b, p);
     }},
    {"stsc", 0,
     [](const Bytes& b, int64_t p) {
         return ParseTable<BoxSTSC>([] { return BoxSTSC(); }, [](BoxSTSC& x) { return x.entryTable; }, b, p);
     }},
    {"stsz", 0,
     [](const Bytes& b, int64_t p) {
         return ParseTable<BoxSTSZ>([] { return BoxSTSZ(); }, [](BoxSTSZ& x) { return x.sizeTable; }, b, p);
     }},
    {"stco", 1,
     [](const Bytes& b, int64_t p) {
         return ParseTable<BoxSTCO>([] { return BoxSTCO(MakeFourCC("stco")); },
                                    [](BoxSTCO& x) { return x.offsetTable; }, b, p);
     }},
    {"co64", 1,
     [](const Bytes& b, int64_t p) {
         // The same class as the row above, with the code that selects 8-byte offsets. Both rows
         // are needed because table lengths are checked against a different entry size.
         return ParseTable<BoxSTCO>([] { return BoxSTCO(MakeFourCC("co64")); },
                                    [](BoxSTCO& x) { return x.offsetTable; }, b, p);
     }},
    {"stss", 1,
     [](const Bytes& b, int64_t p) {
         return ParseTable<BoxSTSS>([] { return BoxSTSS(); }, [](BoxSTSS& x) { return x.syncTable; }, b, p);
     }},
};

TEST(TablePayloads, ShortPayloadsEndAtTheirEnd) {
    for (const TableKind& kind : kTables) {
        SCOPED_TRACE(kind.type);
        // Header fields of a short payload are read from the bytes after it; the reader still
        // ends at the payload's end, and no byte is stored for a negative table length.
        Bytes bytes = Cat({BoxWithSize(8, kind.type), Fill(40, 0)});
        // The 40 zero bytes behind the header let the fields be read past the payload's end
        // without running out of stream, so what is tested is the payload's limit and not the
        // stream's.
        TableParse empty = kind.parse(bytes, 0);
        EXPECT_EQ(empty.result, kind.emptyPayloadResult);
        // The position is checked just for the types that accept an empty payload; where the box
        // is refused, the test makes no demand on where the reader stands.
        if (empty.result) {
            EXPECT_EQ(empty.tell, 8);
        }
        // These payloads are shorter than the 8 bytes of version, flags and count. The length left
        // for a table is negative, for example 5 - 8 = -3, and must not turn into a huge unsigned
        // size. The reader has to end at 8 + 5 = 13, even though reading the fields took it
        // further.
        for (int64_t payload : {1, 5, 7}) {
            TableParse shortOne = kind.parse(bytes, payload);
            EXPECT_EQ(shortOne.result, 1);
            EXPECT_EQ(shortOne.tell, 8 + payload);
            EXPECT_LE(shortOne.tableCapacity, 32);
        }
    }
}

// Memory must follow the bytes the stream really has, not the size a box claims. Otherwise a few
// bytes of file could ask for gigabytes.
TEST(TablePayloads, SizeBeyondTheStreamBuysOnlyTheStreamsBytes) {
    for (const TableKind& kind : kTables) {
        SCOPED_TRACE(kind.type);
        // A size of 2 GB (and one of 2^40) over 24 bytes of stream: at most 32 bytes of table.
        Bytes bytes =
            Cat({BoxWithSize(0x7ffffff0u, kind.type), U32(0), U32(0xffffffffu), U32(0), U32(7), U32(8), U32(9)});
        // The first size still fits in a signed 32-bit number and the second does not, so a length
        // cut to 32 bits on the way would show up here. The payload is passed in separately and is
        // not tied to the size field written in the header.
        for (int64_t payload : {int64_t{0x7ffffff0 - 8}, int64_t{1} << 40}) {
            TableParse big = kind.parse(bytes, payload);
            EXPECT_EQ(big.result, 1);
            EXPECT_LE(big.tableCapacity, 32);
        }
    }
}

}  // namespace
