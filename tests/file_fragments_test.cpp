// Fragmented files end to end: the walk parses each movie fragment and merges its samples into
// the tables of the movie's tracks and into the sound tracks' lists.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "BoxMDIA.h"
#include "BoxMINF.h"
#include "BoxMOOF.h"
#include "BoxMOOV.h"
#include "BoxSTBL.h"
#include "BoxSTCO.h"
#include "BoxSTSC.h"
#include "BoxSTSS.h"
#include "BoxSTSZ.h"
#include "BoxSTTS.h"
#include "BoxTFHD.h"
#include "BoxTRAF.h"
#include "BoxTRAK.h"
#include "BoxTRUN.h"
#include "FragmentBoxes.h"
#include "MiniJson.h"
#include "MovieBoxes.h"
#include "Mp4FileParser.h"
#include "Mp4StreamReader.h"
#include "ParseContext.h"
#include "ParseHelpers.h"
#include "TableBoxes.h"
#include "TestFiles.h"
#include "ToolRunner.h"

using namespace bb;

namespace {

constexpr uint32_t kNonSync = 0x010000;

// The tables of a fragmented file's track before any fragment: all empty.
std::vector<Bytes> EmptyTables(bool withSync, bool wide = false) {
    std::vector<Bytes> tables{Stts({}), Stsc({}), Stsz(0, 0), wide ? Co64({}) : Stco({})};
    if (withSync) tables.push_back(Stss({}));
    return tables;
}

Bytes FragmentedMovie(const std::vector<Bytes>& tracks, const std::vector<Bytes>& trexes, bool withMvex = true) {
    std::vector<Bytes> children{Mvhd(1000, 0)};
    children.insert(children.end(), tracks.begin(), tracks.end());
    if (withMvex) children.push_back(Mvex(trexes));
    return Movie(children);
}

// Sound track 1 and video track 2 (with an stss), each with trex defaults.
Bytes TwoTrackMovie(bool withMvex = true, bool wideOffsets = false) {
    return FragmentedMovie({Track(1, "soun", EmptyTables(false, wideOffsets)), Track(2, "vide", EmptyTables(true))},
                           {Trex(1, 1, 1024, 0, 0), Trex(2, 3, 512, 0, kNonSync)}, withMvex);
}

struct Parsed {
    std::unique_ptr<TempFile> file;
    std::unique_ptr<Mp4FileParser> parser;
    int result = 0;

    TrackInfo* Track(uint32_t id) const {
        for (TrackInfo* t : parser->context->tracks) {
            if (t->trackId == id) return t;
        }
        return nullptr;
    }
    BoxSTBL* Tables(int32_t id) const {
        BoxTRAK* trak = parser->movieBox ? parser->movieBox->FindTrack(id) : nullptr;
        if (!trak || !trak->mdiaBox || !trak->mdiaBox->minfBox) return nullptr;
        return trak->mdiaBox->minfBox->stblBox;
    }
};

Parsed ParseFile(const std::vector<Bytes>& boxes, bool keepSoundLists = true) {
    Parsed p;
    p.file = std::make_unique<TempFile>(Cat(boxes));
    p.parser = std::make_unique<Mp4FileParser>();
    p.parser->keepSoundLists = keepSoundLists;
    p.result = p.parser->ParseFile(p.file->Path16().c_str());
    return p;
}

std::vector<uint64_t> Offsets(const TrackInfo* t) {
    return std::vector<uint64_t>(t->chunkOffsets.begin(), t->chunkOffsets.end());
}
std::vector<uint32_t> Sizes(const TrackInfo* t) {
    return std::vector<uint32_t>(t->sampleSizes.begin(), t->sampleSizes.end());
}
std::vector<std::vector<uint32_t>> Chunks(const TrackInfo* t) {
    std::vector<std::vector<uint32_t>> out;
    for (const SampleToChunkEntry& e : t->sampleToChunk)
        out.push_back({e.firstChunk, e.samplesPerChunk, e.sampleDescriptionIndex});
    return out;
}
std::vector<std::pair<uint32_t, uint32_t>> Times(const TrackInfo* t) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TimeToSampleEntry& e : t->timeToSample) out.emplace_back(e.count, e.delta);
    return out;
}

TEST(FragmentedFile, SoundTrackListsAfterTheMerge) {
    Parsed p = ParseFile(
        {Ftyp("iso6", {"iso6"}), TwoTrackMovie(),
         Moof(1, {Traf(Tfhd(0x000001, 1, {U64(1000)}),
                       {Trun(0x000201, 2, {I32(200), U32(10), U32(20)}), Trun(0x000201, 1, {I32(230), U32(5)})})}),
         Mdat(64),
         Moof(2, {Traf(Tfhd(0x000000, 1), {Trun(0x000301, 2, {I32(100), U32(1024), U32(7), U32(512), U32(7)})})}),
         Mdat(16)});
    ASSERT_EQ(p.result, 1);
    const TrackInfo* sound = p.Track(1);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->sampleCount, 5u);
    EXPECT_EQ(sound->mediaDuration, 1024u * 4 + 512);
    EXPECT_EQ(Sizes(sound), (std::vector<uint32_t>{10, 20, 5, 7, 7}));
    EXPECT_EQ(Offsets(sound), (std::vector<uint64_t>{1200, 1230, 100}));
    EXPECT_EQ(Chunks(sound), (std::vector<std::vector<uint32_t>>{{1, 2, 1}, {2, 1, 1}, {3, 2, 1}}));
    EXPECT_EQ(Times(sound), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1024}, {1, 512}}));
    EXPECT_EQ(sound->totalSampleBytes, 49u);
    EXPECT_EQ(sound->maxSampleSize, 20u);
}

TEST(FragmentedFile, ToolShowsTheMergedSoundTables) {
    TARVIX_SKIP_WITHOUT_TOOL();
    TempFile file(Cat({Ftyp("iso6", {"iso6"}), TwoTrackMovie(),
                       Moof(1, {Traf(Tfhd(0x000001, 1, {U64(1000)}), {Trun(0x000201, 2, {I32(200), U32(10), U32(20)}),
                                                                      Trun(0x000201, 1, {I32(230), U32(5)})})})}));
    ToolRun run = RunTool("inspect --json " + ShellQuote(file.Path()));
    ASSERT_EQ(run.status, 0) << run.err;
    minijson::Value v;
    ASSERT_TRUE(minijson::Parse(run.out, v)) << run.out;
    const minijson::Value& sound = v["tracks"][0];
    EXPECT_EQ(sound["sampleCount"].number, "3");
    ASSERT_EQ(sound["sampleSizes"].array.size(), 3u);
    EXPECT_EQ(sound["sampleSizes"][1].number, "20");
    ASSERT_EQ(sound["chunkOffsets"].array.size(), 2u);
    EXPECT_EQ(sound["chunkOffsets"][0].number, "1200");
    EXPECT_EQ(sound["chunkOffsets"][1].number, "1230");
    ASSERT_EQ(sound["timeToSample"].array.size(), 1u);
    EXPECT_EQ(sound["timeToSample"][0]["count"].number, "3");
    EXPECT_EQ(sound["timeToSample"][0]["delta"].number, "1024");
    ASSERT_EQ(sound["sampleToChunk"].array.size(), 2u);
    EXPECT_EQ(sound["sampleToChunk"][1]["firstChunk"].number, "2");
    EXPECT_EQ(sound["sampleToChunk"][1]["samplesPerChunk"].number, "1");
}

TEST(FragmentedFile, ChunkOffsetsOfRuns) {
    struct Case {
        const char* name;
        Bytes tfhd;
        std::vector<Bytes> runs;
        std::vector<uint64_t> offsets;
    } cases[] = {
        {"base and data offsets",
         Tfhd(0x000001, 1, {U64(1000)}),
         {Trun(0x000201, 2, {I32(200), U32(10), U32(20)}), Trun(0x000201, 1, {I32(230), U32(5)})},
         {1200, 1230}},
        {"data offsets without a base",
         Tfhd(0, 1),
         {Trun(0x000201, 2, {I32(100), U32(10), U32(20)}), Trun(0x000201, 1, {I32(130), U32(5)})},
         {100, 160}},
        {"neither", Tfhd(0, 1), {Trun(0x000200, 2, {U32(10), U32(20)}), Trun(0x000200, 1, {U32(5)})}, {0, 30}},
        {"base without data offsets",
         Tfhd(0x000001, 1, {U64(4000)}),
         {Trun(0x000200, 2, {U32(10), U32(20)}), Trun(0x000200, 1, {U32(5)})},
         {4000, 4000}},
        {"negative data offset", Tfhd(0x000001, 1, {U64(4000)}), {Trun(0x000201, 1, {I32(-96), U32(10)})}, {3904}},
        {"stco keeps the low 32 bits",
         Tfhd(0x000001, 1, {U64((uint64_t{1} << 32) + 8)}),
         {Trun(0x000200, 1, {U32(5)})},
         {8}},
        {"empty runs are no chunks",
         Tfhd(0, 1),
         {Trun(0x000201, 0, {I32(5)}), Trun(0x000201, 1, {I32(50), U32(5)})},
         {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseFile({Ftyp("iso6", {"iso6"}), TwoTrackMovie(), Moof(1, {Traf(c.tfhd, c.runs)})});
        ASSERT_EQ(p.result, 1);
        EXPECT_EQ(Offsets(p.Track(1)), c.offsets);
        EXPECT_EQ(p.Tables(1)->chunkOffsetBox->entryCount, static_cast<int32_t>(c.offsets.size()));
    }
    // A co64 table keeps the whole offset.
    Parsed wide =
        ParseFile({Ftyp("iso6", {"iso6"}), TwoTrackMovie(true, true),
                   Moof(1, {Traf(Tfhd(0x000001, 1, {U64((uint64_t{1} << 32) + 8)}), {Trun(0x000200, 1, {U32(5)})})})});
    ASSERT_EQ(wide.result, 1);
    EXPECT_EQ(Offsets(wide.Track(1)), (std::vector<uint64_t>{(uint64_t{1} << 32) + 8}));
}

TEST(FragmentedFile, DefaultsFromHeaderThenTrackExtends) {
    // Video track 2: trex gives description index 3, duration 512, non-sync flags. The first
    // fragment's header overrides the duration and size; the second states nothing.
    Parsed p =
        ParseFile({Ftyp("iso6", {"iso6"}), TwoTrackMovie(),
                   Moof(1, {Traf(Tfhd(0x000018, 2, {U32(1001), U32(300)}), {Trun(0x000005, 3, {I32(0), U32(0)})})}),
                   Moof(2, {Traf(Tfhd(0x000002, 2, {U32(4)}), {Trun(0x000200, 2, {U32(40), U32(50)})})})});
    ASSERT_EQ(p.result, 1);
    BoxSTBL* t = p.Tables(2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sampleSizeBox->sampleCount, 5u);
    EXPECT_EQ(Words(t->sampleSizeBox->sizeTable), (std::vector<uint32_t>{300, 300, 300, 40, 50}));
    EXPECT_EQ(Words(t->timeToSampleBox->entryTable), (std::vector<uint32_t>{3, 1001, 2, 512}));
    EXPECT_EQ(Words(t->sampleToChunkBox->entryTable), (std::vector<uint32_t>{1, 3, 3, 2, 2, 4}));
    // First sample flags 0 make the first sample of the first run a sync sample; the rest take
    // the non-sync default.
    EXPECT_EQ(Words(t->syncSampleBox->syncTable), (std::vector<uint32_t>{1}));
    const TrackInfo* video = p.Track(2);
    EXPECT_EQ(video->sampleCount, 5u);
    EXPECT_EQ(video->mediaDuration, 3u * 1001 + 2 * 512);
    EXPECT_EQ(video->frameDuration, static_cast<uint32_t>((uint64_t{4027} << 10) / 5));
    EXPECT_TRUE(video->sampleSizes.Empty());  // lists are for sound tracks only
}

// A fragment header that gives only one of the default size and the default duration: that one
// comes from the header, the other from the track extends box (video track 2: duration 512).
TEST(FragmentedFile, OneHeaderDefaultBesideTheTrackExtends) {
    struct Case {
        const char* name;
        Bytes tfhd;
        Bytes run;
        std::vector<uint32_t> sizes, times;
    } cases[] = {
        {"size only", Tfhd(BoxTFHD::kDefaultSampleSize, 2, {U32(300)}), Trun(0, 3), {300, 300, 300}, {3, 512}},
        {"duration only",
         Tfhd(BoxTFHD::kDefaultSampleDuration, 2, {U32(1001)}),
         Trun(BoxTRUN::kSampleSize, 3, {U32(40), U32(50), U32(60)}),
         {40, 50, 60},
         {3, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseFile({Ftyp("iso6", {"iso6"}), TwoTrackMovie(), Moof(1, {Traf(c.tfhd, {c.run})})});
        ASSERT_EQ(p.result, 1);
        BoxSTBL* t = p.Tables(2);
        ASSERT_NE(t, nullptr);
        // One size for every sample is kept as that size, not listed.
        const BoxSTSZ* sizes = t->sampleSizeBox;
        EXPECT_EQ(sizes->sampleSize == 0 ? Words(sizes->sizeTable)
                                         : std::vector<uint32_t>(sizes->sampleCount, sizes->sampleSize),
                  c.sizes);
        EXPECT_EQ(Words(t->timeToSampleBox->entryTable), c.times);
    }
}

TEST(FragmentedFile, TimeToSampleGrowsTheLastRun) {
    Parsed p =
        ParseFile({Ftyp("iso6", {"iso6"}),
                   FragmentedMovie({Track(1, "soun", {Stts({{10, 512}}), Stsc({}), Stsz(0, 0), Stco({})})}, {Trex(1)}),
                   Moof(1, {Traf(Tfhd(0, 1), {Trun(0x000100, 3, {U32(512), U32(512), U32(1024)})})})});
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(Times(p.Track(1)), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 512}, {1, 1024}}));
}

TEST(FragmentedFile, TablesKeepTheirPayloadsEntriesPastTheDeclaredCount) {
    // Each table holds more entries than it declares. Appends go after all the payload's
    // entries, and the lists show as many entries as the counts (declared, then appended) say.
    const Bytes stts = FullBox("stts", 0, 0, {U32(1), U32(10), U32(512), U32(5), U32(256)});
    const Bytes stsc = FullBox("stsc", 0, 0, {U32(0), U32(7), U32(5), U32(1)});
    const Bytes stco = FullBox("stco", 0, 0, {U32(1), U32(100), U32(200)});
    Parsed p = ParseFile({Ftyp("iso6", {"iso6"}),
                          FragmentedMovie({Track(1, "soun", {stts, stsc, Stsz(0, 0), stco})}, {Trex(1, 1, 1024, 10)}),
                          Moof(1, {Traf(Tfhd(0, 1), {Trun(0, 1), Trun(0, 1)})})});
    ASSERT_EQ(p.result, 1);
    const TrackInfo* sound = p.Track(1);
    EXPECT_EQ(Times(sound), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 512}, {5, 256}, {1, 1024}}));
    EXPECT_EQ(Chunks(sound), (std::vector<std::vector<uint32_t>>{{1, 1, 1}, {8, 1, 1}}));
    EXPECT_EQ(Offsets(sound), (std::vector<uint64_t>{100, 200, 0}));
    BoxSTBL* t = p.Tables(1);
    EXPECT_EQ(Words(t->timeToSampleBox->entryTable), (std::vector<uint32_t>{10, 512, 5, 256, 1, 1024, 1, 1024}));
    EXPECT_EQ(Words(t->sampleToChunkBox->entryTable), (std::vector<uint32_t>{7, 5, 1, 1, 1, 1, 8, 1, 1}));
    EXPECT_EQ(Words(t->chunkOffsetBox->offsetTable), (std::vector<uint32_t>{100, 200, 0, 10}));
}

TEST(FragmentedFile, RunRecordsAreReadPastTheRunsPayload) {
    // The run's size ends right after its sample count; its one record is the next 4 bytes of
    // the track fragment, the size field of the free box that follows.
    const Bytes run = BoxWithSize(16, "trun", {U8(0), U24(0x000200), U32(1)});
    Parsed p = ParseFile({Ftyp("iso6", {"iso6"}),
                          FragmentedMovie({Track(1, "soun", EmptyTables(false))}, {Trex(1, 1, 1024, 0)}),
                          Moof(1, {Traf(Tfhd(0, 1), {run, Box("free", {U32(0)})})})});
    ASSERT_EQ(p.result, 1);
    const TrackInfo* sound = p.Track(1);
    EXPECT_EQ(sound->sampleCount, 1u);
    EXPECT_EQ(Times(sound), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1024}}));
    EXPECT_EQ(sound->constantSampleSize, 12u);
    EXPECT_EQ(sound->constantSizeSampleCount, 1u);
    EXPECT_EQ(sound->totalSampleBytes, 12u);
}

TEST(FragmentedFile, WhichTrackFragmentsMerge) {
    const Bytes traf1 = Traf(Tfhd(0, 1), {Trun(0x000200, 1, {U32(11)})});
    const Bytes traf2 = Traf(Tfhd(0, 2), {Trun(0x000200, 1, {U32(22)})});
    const Bytes traf7 = Traf(Tfhd(0, 7), {Trun(0x000200, 1, {U32(77)})});
    const Bytes headerless = Box("traf", {Trun(0x000200, 1, {U32(99)})});
    struct Case {
        const char* name;
        Bytes movie;
        std::vector<Bytes> trafs;
        uint32_t track1, track2;
    } cases[] = {
        {"no movie extends", TwoTrackMovie(false), {traf1, traf2}, 0, 0},
        {"unknown track ends the fragment", TwoTrackMovie(), {traf1, traf7, traf2}, 1, 0},
        {"a track fragment without header is passed over", TwoTrackMovie(), {traf1, headerless, traf2}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseFile({Ftyp("iso6", {"iso6"}), c.movie, Moof(1, c.trafs)});
        ASSERT_EQ(p.result, 1);
        EXPECT_EQ(p.Tables(1)->sampleSizeBox->sampleCount, c.track1);
        EXPECT_EQ(p.Tables(2)->sampleSizeBox->sampleCount, c.track2);
    }
    // A fragment before the movie box has no movie to merge into.
    Parsed early = ParseFile({Ftyp("iso6", {"iso6"}), Moof(1, {traf1}), TwoTrackMovie()});
    ASSERT_EQ(early.result, 1);
    EXPECT_EQ(early.Tables(1)->sampleSizeBox->sampleCount, 0u);
}

TEST(FragmentedFile, DeclaredCountsBuyNoMoreSamplesThanTheFileHasBytes) {
    // Runs without per-sample fields declaring 2^28 - 1 samples each: the file holds a few
    // hundred bytes, so the merge stops after that many samples over the whole file.
    const Bytes huge = Trun(0, 0x0fffffffu);
    Parsed p = ParseFile(
        {Ftyp("iso6", {"iso6"}), TwoTrackMovie(),
         Moof(1, {Traf(Tfhd(0x000010, 2, {U32(4)}), {huge, huge}), Traf(Tfhd(0x000010, 1, {U32(4)}), {huge})}),
         Moof(2, {Traf(Tfhd(0x000010, 1, {U32(4)}), {huge})})});
    ASSERT_EQ(p.result, 1);
    const uint64_t fileSize = static_cast<uint64_t>(p.parser->reader->GetSize());
    const uint64_t merged = uint64_t{p.Tables(1)->sampleSizeBox->sampleCount} + p.Tables(2)->sampleSizeBox->sampleCount;
    EXPECT_EQ(merged, fileSize);
    EXPECT_EQ(p.parser->context->fragmentSamples, fileSize);
    EXPECT_EQ(p.Tables(2)->sampleSizeBox->sampleCount, fileSize);  // the first track took them all
}

TEST(FragmentedFile, SoundListsFollowTheMergedTablesAfterAnotherTrackWroteThem) {
    // A track box without a header writes its tables into the record of the track before it.
    // The merge into track 1 then lists track 1's own tables again, not what the other box wrote.
    const Bytes headerless =
        Box("trak", {Mdia(Mdhd(1000, 0), "soun", {Stts({{3, 7}, {4, 8}}), Stsc({}), Stsz(0, 0), Stco({500, 600})})});
    Parsed p = ParseFile(
        {Ftyp("iso6", {"iso6"}),
         FragmentedMovie(
             {Track(1, "soun", {Stts({{10, 512}, {5, 100}}), Stsc({}), Stsz(0, 0), Stco({100, 200})}), headerless},
             {Trex(1)}),
         Moof(1, {Traf(Tfhd(0, 1), {Trun(0x000301, 1, {I32(300), U32(100), U32(4)})})})});
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(Times(p.Track(1)), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 512}, {6, 100}}));
    EXPECT_EQ(Offsets(p.Track(1)), (std::vector<uint64_t>{100, 200, 300}));
}

TEST(FragmentedFile, LongRunsMergeAcrossReadWindows) {
    // Runs longer than the merge reads at once: sample numbers, sync samples, sizes and the
    // second run's chunk offset (the first run's sizes summed) carry across the windows.
    const uint32_t n = 20000;
    std::vector<Bytes> records;
    uint32_t sum = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t size = 10 + j % 3;
        sum += size;
        records.push_back(Cat({U32(size), U32(j % 5000 == 0 ? 0 : kNonSync)}));
    }
    // The first sample of the second run is a sync sample by its first sample flags only.
    const Bytes second = Trun(0x000104, 3, {U32(0), U32(7), U32(7), U32(9)});
    Parsed p = ParseFile(
        {Ftyp("iso6", {"iso6"}), TwoTrackMovie(), Moof(1, {Traf(Tfhd(0, 2), {Trun(0x000600, n, records), second})})});
    ASSERT_EQ(p.result, 1);
    BoxSTBL* t = p.Tables(2);
    EXPECT_EQ(t->sampleSizeBox->sampleCount, n + 3);
    const std::vector<uint32_t> sizes = Words(t->sampleSizeBox->sizeTable);
    ASSERT_EQ(sizes.size(), n + 3);
    EXPECT_EQ(sizes[8191], 10u + 8191 % 3);
    EXPECT_EQ(sizes[8192], 10u + 8192 % 3);
    EXPECT_EQ(sizes[n], 0u);  // the second run's samples take the track's default size
    EXPECT_EQ(Words(t->syncSampleBox->syncTable), (std::vector<uint32_t>{1, 5001, 10001, 15001, n + 1}));
    EXPECT_EQ(Words(t->chunkOffsetBox->offsetTable), (std::vector<uint32_t>{0, sum}));
    EXPECT_EQ(Words(t->timeToSampleBox->entryTable), (std::vector<uint32_t>{n, 512, 2, 7, 1, 9}));
}

TEST(FragmentedFile, RunsKeptAndRunsLeftInTheFileMergeAlike) {
    // A fragment keeps a few MiB of its runs' records from the parse; runs past that are read
    // from the file again by the merge. Two runs of 2.4 MB of records each: the first is kept,
    // the second is not, and both merge the same way.
    const uint32_t n = 300000;
    auto run = [&](uint32_t salt) {
        std::vector<Bytes> records;
        records.reserve(n);
        for (uint32_t j = 0; j < n; ++j)
            records.push_back(Cat({U32((j * 7 + salt) % 251), U32(j % 100000 == 0 ? 0 : kNonSync)}));
        return Trun(0x000600, n, records);
    };
    const Bytes moof = Moof(1, {Traf(Tfhd(0, 2), {run(1), run(2)})});
    BoxMOOF fragment;
    auto parsed = ParseBox(fragment, moof, nullptr);
    ASSERT_EQ(parsed.result, 1);
    ASSERT_EQ(fragment.trafBoxes[0]->trunBoxes.Count(), 2u);
    EXPECT_TRUE(fragment.trafBoxes[0]->trunBoxes[0]->KeepsRecords());
    EXPECT_FALSE(fragment.trafBoxes[0]->trunBoxes[1]->KeepsRecords());

    Parsed p = ParseFile({Ftyp("iso6", {"iso6"}), TwoTrackMovie(), moof});
    ASSERT_EQ(p.result, 1);
    BoxSTBL* t = p.Tables(2);
    const std::vector<uint32_t> sizes = Words(t->sampleSizeBox->sizeTable);
    ASSERT_EQ(sizes.size(), 2u * n);
    for (uint32_t j : {0u, 1u, 8191u, 8192u, n - 1}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(sizes[j], (j * 7 + 1) % 251);
        EXPECT_EQ(sizes[n + j], (j * 7 + 2) % 251);
    }
    EXPECT_EQ(Words(t->syncSampleBox->syncTable),
              (std::vector<uint32_t>{1, 100001, 200001, n + 1, n + 100001, n + 200001}));
}

TEST(FragmentedFile, ManySamplesMergeCompletely) {
    // 400 fragments of 1000 samples: every one of the 400,000 samples is merged.
    std::vector<Bytes> boxes{Ftyp("iso6", {"iso6"}), TwoTrackMovie()};
    for (uint32_t f = 0; f < 400; ++f) {
        std::vector<Bytes> records{I32(8)};
        for (uint32_t j = 0; j < 1000; ++j) records.push_back(U32(100 + (j % 7)));
        boxes.push_back(
            Moof(f + 1, {Traf(Tfhd(0x000001, 1, {U64(uint64_t{f} * 100000)}), {Trun(0x000201, 1000, records)})}));
    }
    Parsed p = ParseFile(boxes);
    ASSERT_EQ(p.result, 1);
    const TrackInfo* sound = p.Track(1);
    EXPECT_EQ(sound->sampleCount, 400000u);
    EXPECT_EQ(sound->sampleSizes.Count(), 400000u);
    EXPECT_EQ(sound->sampleSizes[399999], 100u + 999 % 7);
    ASSERT_EQ(sound->chunkOffsets.Count(), 400u);
    EXPECT_EQ(sound->chunkOffsets[399], 399u * 100000 + 8);
    EXPECT_EQ(sound->sampleToChunk.Count(), 400u);
    EXPECT_EQ(Times(sound), (std::vector<std::pair<uint32_t, uint32_t>>{{400000, 1024}}));
}

TEST(FragmentedFile, AParseForTheVerdictCountsTheSoundListsItDoesNotKeep) {
    // Sizes that vary and durations that change from fragment to fragment, in fragments of one and
    // of many runs: the parse that keeps no sound lists ends as the one that keeps them, but for
    // the lists' items.
    std::vector<Bytes> many{Ftyp("iso6", {"iso6"}), TwoTrackMovie()};
    for (uint32_t f = 0; f < 40; ++f) {
        std::vector<Bytes> records{I32(8)};
        for (uint32_t j = 0; j < 300; ++j) records.push_back(Cat({U32(f % 3 ? 1024 : 960), U32(100 + (j * f) % 11)}));
        const Bytes run = Trun(0x000301, 300, records);
        many.push_back(Moof(f + 1, {Traf(Tfhd(0x000001, 1, {U64(uint64_t{f} * 100000)}), {run, run}),
                                    Traf(Tfhd(0, 2), {Trun(0x000200, 2, {U32(7), U32(9)})})}));
    }
    // Sound tables large enough to pass through the reader's buffer: 20,000 sample-to-chunk runs
    // whose last run is expanded over the 50 chunks after it, and a fragment merged onto them.
    const uint32_t n = 20000;
    std::vector<Bytes> runs, chunks, sizes, offsets;
    for (uint32_t i = 0; i < n; ++i) {
        runs.push_back(Cat({U32(1 + i % 3), U32(i % 5 ? 1024 : 960)}));
        chunks.push_back(Cat({U32(1 + i), U32(1 + i % 4), U32(1)}));
        sizes.push_back(U32(100 + i % 13));
    }
    for (uint32_t i = 0; i < n + 50; ++i) offsets.push_back(U32(4096 * i));
    const std::vector<Bytes> large{
        FullBox("stts", 0, 0, {U32(n), Cat(runs)}), FullBox("stsc", 0, 0, {U32(n), Cat(chunks)}),
        FullBox("stsz", 0, 0, {U32(0), U32(n), Cat(sizes)}), FullBox("stco", 0, 0, {U32(n + 50), Cat(offsets)})};
    const struct {
        const char* name;
        std::vector<Bytes> boxes;
    } cases[] = {
        {"many fragments", many},
        {"large sound tables with a fragment after them",
         {Ftyp("isom", {"isom"}), FragmentedMovie({Track(1, "soun", large)}, {Trex(1, 1, 1024, 0, 0)}),
          Moof(1, {Traf(Tfhd(0x000001, 1, {U64(900000)}),
                        {Trun(0x000301, 2, {I32(8), U32(1024), U32(7), U32(512), U32(9)})})})}},
        {"a movie with its tables filled",
         {Ftyp("isom", {"isom"}), FragmentedMovie({Track(1, "soun",
                                                         {Stts({{3, 1024}, {2, 512}}), Stsc({{1, 5, 1}}),
                                                          Stsz(0, 5, {4, 5, 6, 7, 8}), Stco({64})})},
                                                  {Trex(1, 1, 1024, 0, 0)})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed kept = ParseFile(c.boxes, true);
        Parsed counted = ParseFile(c.boxes, false);
        ASSERT_EQ(kept.result, 1);
        EXPECT_EQ(counted.result, kept.result);
        EXPECT_EQ(counted.parser->LastReason(), kept.parser->LastReason());
        const TrackInfo* k = kept.Track(1);
        const TrackInfo* n = counted.Track(1);
        ASSERT_TRUE(k && n);
        EXPECT_TRUE(k->sampleSizes.KeepsItems());
        EXPECT_FALSE(n->sampleSizes.KeepsItems());
        EXPECT_FALSE(n->timeToSample.KeepsItems());
        EXPECT_GT(k->sampleSizes.Count(), 0u);
        EXPECT_EQ(n->sampleSizes.Count(), k->sampleSizes.Count());
        EXPECT_EQ(n->timeToSample.Count(), k->timeToSample.Count());
        EXPECT_EQ(n->sampleCount, k->sampleCount);
        EXPECT_EQ(n->totalSampleBytes, k->totalSampleBytes);
        EXPECT_EQ(n->maxSampleSize, k->maxSampleSize);
        EXPECT_EQ(n->mediaDuration, k->mediaDuration);
        EXPECT_FALSE(n->chunkOffsets.KeepsItems());
        EXPECT_FALSE(n->sampleToChunk.KeepsItems());
        EXPECT_EQ(n->chunkOffsets.Count(), k->chunkOffsets.Count());
        EXPECT_EQ(n->sampleToChunk.Count(), k->sampleToChunk.Count());
        // The last sample-to-chunk run is read back by the parse: the counted list keeps it.
        ASSERT_GT(k->sampleToChunk.Count(), 0u);
        const SampleToChunkEntry kl = const_cast<TrackInfo*>(k)->sampleToChunk.Last();
        const SampleToChunkEntry nl = const_cast<TrackInfo*>(n)->sampleToChunk.Last();
        EXPECT_EQ((std::vector<uint32_t>{nl.firstChunk, nl.samplesPerChunk, nl.sampleDescriptionIndex}),
                  (std::vector<uint32_t>{kl.firstChunk, kl.samplesPerChunk, kl.sampleDescriptionIndex}));
        EXPECT_EQ(Words(counted.Tables(1)->sampleSizeBox->sizeTable), Words(kept.Tables(1)->sampleSizeBox->sizeTable));
        EXPECT_EQ(Words(counted.Tables(1)->timeToSampleBox->entryTable),
                  Words(kept.Tables(1)->timeToSampleBox->entryTable));
    }
}

}  // namespace
