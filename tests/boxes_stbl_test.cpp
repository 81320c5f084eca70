/*
 * Checks how the sample table box walks its children, hands the known ones to their parsers and
 * steps over the rest. The helpers build a table from single boxes and parse it against a context
 * that holds one track. Results are then read from two places: the box keeps its child objects,
 * and the track keeps the coding name, the chunk offsets and the sample-to-chunk runs. Several
 * tests cover the step that joins two children, where the last run is repeated for each remaining
 * chunk once the number of chunks is known.
 */
#include <gtest/gtest.h>
#include <array>
#include "BoxSTBL.h"
#include "BoxSTCO.h"
#include "BoxSTSC.h"
#include "BoxSTSD.h"
#include "ParseHelpers.h"
#include "SampleEntries.h"

using namespace bb;

namespace {

// Each run is three 32-bit values, 12 bytes in all: first chunk, samples per chunk and sample
// description index. The count in front is taken from the list, so the table is always consistent.
Bytes Stsc(const std::vector<std::array<uint32_t, 3>>& runs) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(runs.size()))};
    for (const auto& r : runs) parts.push_back(Cat({U32(r[0]), U32(r[1]), U32(r[2])}));
    return FullBox("stsc", 0, 0, {Cat(parts)});
}

// The offsets count up from 1000, so a value shows its own index. Only co64 gets 64-bit entries;
// any other type name is written with 32-bit ones.
Bytes Stco(uint32_t chunks, const std::string& type = "stco") {
    std::vector<Bytes> parts{U32(chunks)};
    for (uint32_t i = 0; i < chunks; ++i) parts.push_back(type == "co64" ? U64(1000 + i) : U32(1000 + i));
    return FullBox(type, 0, 0, {Cat(parts)});
}

Bytes SoundStsd() { return Stsd({AudioEntry("mp4a", AudioFields{})}); }

// Keeps the context and the box alive together after the parse. The pointer from Track() belongs
// to the context, so it must not be used once the run is gone.
struct StblRun {
    std::unique_ptr<ParseContext> context;
    std::unique_ptr<BoxSTBL> box = std::make_unique<BoxSTBL>();
    int result = 0;
    int64_t end = 0;
    TrackInfo* Track() { return context->GetCurrentTrack(); }
};

StblRun ParseStbl(const std::vector<Bytes>& children, FourCC handler = fourcc::soun, FileKind fileKind = FileKind::kIso,
                  int32_t samplesPerPacket = 0) {
    StblRun run;
    run.context = ContextWithTrack(1, handler, fileKind);
    // Has to be set before the parse, because the sample-to-chunk parser divides by it while
    // reading. It lets a test without a description box behave like a track whose sound is counted
    // in packets.
    run.Track()->samplesPerPacket = samplesPerPacket;
    Parsed p = ParseBox(*run.box, Box("stbl", children), run.context.get());
    run.result = p.result;
    run.end = p.reader->Tell();
    return run;
}

// An empty table succeeds and leaves its child pointers null, so code using them has to check
// first. A missing reader and a negative payload size are errors.
TEST(BoxSTBL, EmptyPayloadCreatesNothing) {
    StblRun run = ParseStbl({});
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.end, 8);
    EXPECT_EQ(run.box->descriptionBox, nullptr);
    EXPECT_EQ(run.box->chunkOffsetBox, nullptr);
    BoxSTBL box;
    EXPECT_EQ(box.Parse(nullptr, 0, nullptr), 0);
    auto reader = Reader(Box("stbl"));
    EXPECT_EQ(box.Parse(reader.get(), -1, nullptr), 0);
}

TEST(BoxSTBL, EachKnownChildGetsItsParser) {
    // Unknown boxes stand at both ends, so the walk must step over one before it reaches a known
    // child and over another before it finishes. The tables are empty, yet each must still get its
    // object.
    std::vector<Bytes> children{Box("xxxx", {U32(7)}),
                                SoundStsd(),
                                FullBox("stts", 0, 0, {U32(0)}),
                                Stsc({}),
                                FullBox("stsz", 0, 0, {U32(0), U32(0)}),
                                Stco(0),
                                FullBox("stss", 0, 0, {U32(0)}),
                                Box("sgpd")};
    StblRun run = ParseStbl(children);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.end, static_cast<int64_t>(Box("stbl", children).size()));
    EXPECT_NE(run.box->descriptionBox, nullptr);
    EXPECT_NE(run.box->timeToSampleBox, nullptr);
    EXPECT_NE(run.box->sampleToChunkBox, nullptr);
    EXPECT_NE(run.box->sampleSizeBox, nullptr);
    EXPECT_NE(run.box->chunkOffsetBox, nullptr);
    EXPECT_NE(run.box->syncSampleBox, nullptr);
    EXPECT_EQ(run.Track()->sampleFormat, MakeFourCC("mp4a"));
}

// A failing child ends the walk, but the reader still moves to the end of the table. What was read
// before it stays: in the second table the first description has already stored drms when the
// empty one fails.
TEST(BoxSTBL, FailingChildFailsTheBoxAfterTheDescriptionWasRead) {
    // An MPEG track's description fails, and so does a description without payload.
    StblRun mpeg = ParseStbl({SoundStsd(), Stco(1)}, MakeFourCC("MPEG"));
    EXPECT_EQ(mpeg.result, 0);
    EXPECT_EQ(mpeg.box->chunkOffsetBox, nullptr);  // the walk stopped at the failure
    EXPECT_EQ(mpeg.end, static_cast<int64_t>(Box("stbl", {SoundStsd(), Stco(1)}).size()));

    std::vector<Bytes> children{Stsd({AudioEntry("drms", AudioFields{})}), Box("stsd"), Stco(1)};
    StblRun empty = ParseStbl(children);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.Track()->sampleFormat, fourcc::drms);
    EXPECT_NE(empty.box->descriptionBox, nullptr);
    EXPECT_EQ(empty.end, static_cast<int64_t>(Box("stbl", children).size()));
}

TEST(BoxSTBL, ChildSizesBelowEight) {
    // A known child that small has a negative payload and fails; an unknown one is stepped over
    // by its size, and the walk still ends at the end of the payload.
    for (uint32_t size : {1u, 4u, 7u}) {
        SCOPED_TRACE(size);
        StblRun known = ParseStbl({BoxWithSize(size, "stsd"), Zeros(16)});
        EXPECT_EQ(known.result, 0);
        StblRun unknown = ParseStbl({BoxWithSize(size, "xxxx"), Zeros(16)});
        EXPECT_EQ(unknown.result, 1);
        // The sum is the table's header, the child's 8 bytes and the 16 zeros. The end is the same
        // whether the child claims 1, 4 or 7 bytes.
        EXPECT_EQ(unknown.end, 8 + 8 + 16);
    }
    // A child claiming more than the payload holds makes the final move a backward one.
    Bytes stbl = Box("stbl", {BoxWithSize(64, "xxxx")});
    StblRun run;
    run.context = ContextWithTrack(1, fourcc::soun);
    // The table is 16 bytes long and its child claims 64. The extra zeros give the skip real bytes
    // to land in, so the reader does overshoot and has to come back to 16.
    Parsed p = ParseBox(*run.box, Cat({stbl, Zeros(64)}), run.context.get(), static_cast<int64_t>(stbl.size()) - 8);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(stbl.size()));
}

// Both offset box types share one place in the table and one list in the track. The list holds the
// 3 offsets of the co64 box, not 2 + 3, so the second box replaces the first.
TEST(BoxSTBL, LaterChunkOffsetBoxTakesThePlace) {
    StblRun run = ParseStbl({SoundStsd(), Stsc({{1, 1, 1}}), Stco(2), Stco(3, "co64")});
    ASSERT_NE(run.box->chunkOffsetBox, nullptr);
    ASSERT_EQ(run.Track()->chunkOffsets.Count(), 3u);
    EXPECT_EQ(run.Track()->chunkOffsets[2], 1002u);
}

TEST(BoxSTBL, LastChunkRunIsSpelledOutForSoundTracks) {
    // The last run starts at chunk 3 and there are 5 chunks, so runs for 4 and 5 are added with
    // the same values. Chunk 2 gets none, because only the last run is spelled out.
    StblRun run = ParseStbl({SoundStsd(), Stsc({{1, 10, 1}, {3, 4, 1}}), Stco(5)});
    EXPECT_EQ(run.result, 1);
    const auto& list = run.Track()->sampleToChunk;
    ASSERT_EQ(list.Count(), 4u);
    const uint32_t expected[4][3] = {{1, 10, 1}, {3, 4, 1}, {4, 4, 1}, {5, 4, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].firstChunk, expected[i][0]);
        EXPECT_EQ(list[i].samplesPerChunk, expected[i][1]);
        EXPECT_EQ(list[i].sampleDescriptionIndex, expected[i][2]);
    }
}

TEST(BoxSTBL, SpelledOutRunsRepeatTheLastRunOfAPacketCountedTable) {
    // QuickTime sound counted in packets of 1024 samples: the file's run (1, 4096, 1) is 4 packets
    // per chunk in the track's list. The runs added for chunks 2 and 3 repeat the run as the file
    // has it: 4096 in the table, divided once (4) in the list.
    StblRun run = ParseStbl({Stsc({{1, 4096, 1}}), Stco(3)}, fourcc::soun, FileKind::kQuickTime, 1024);
    EXPECT_EQ(run.result, 1);
    const auto& list = run.Track()->sampleToChunk;
    ASSERT_EQ(list.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].firstChunk, i + 1);
        EXPECT_EQ(list[i].samplesPerChunk, 4u);
    }
    mmBuffer* table = run.box->sampleToChunkBox->entryTable;
    ASSERT_EQ(run.box->sampleToChunkBox->entryCount, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // Each run takes 12 bytes and its samples per chunk sit 4 bytes in. The position is set
        // before each read because the buffer is shared with the parser, which has moved it
        // already.
        table->position = i * 12 + 4;
        EXPECT_EQ(table->GetU32BE(), 4096u) << "run " << i;
    }
}

// The number of added runs is the chunk count less the last run's first chunk, and none when that
// chunk is the last one or beyond. Read as signed, 0xFFFFFFFF would be -1 and ask for 5 + 1 = 6
// runs.
TEST(BoxSTBL, NothingToSpellOut) {
    const struct {
        const char* what;
        std::vector<std::array<uint32_t, 3>> runs;
        uint32_t chunks;
        uint32_t expectedRuns;
    } cases[] = {
        {"last run starts at the last chunk", {{1, 10, 1}, {5, 4, 1}}, 5, 2},
        {"last run starts after the last chunk", {{9, 4, 1}}, 5, 1},
        // Unsigned comparison: a huge first chunk asks for no runs rather than billions.
        {"first chunk 2^31", {{1, 10, 1}, {0x80000000u, 4, 1}}, 5, 2},
        {"first chunk 2^32 - 1", {{0xFFFFFFFFu, 4, 1}}, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StblRun run = ParseStbl({SoundStsd(), Stsc(c.runs), Stco(c.chunks)});
        EXPECT_EQ(run.Track()->sampleToChunk.Count(), c.expectedRuns);
    }
}

// The list of runs is filled for sound tracks only. The table here is the one from the sound test
// above, which gives four runs there and none for video.
TEST(BoxSTBL, VideoTracksKeepTheirListsEmpty) {
    StblRun run =
        ParseStbl({Stsd({VisualEntry("avc1", VisualFields{})}), Stsc({{1, 10, 1}, {3, 4, 1}}), Stco(5)}, fourcc::vide);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.Track()->sampleToChunk.Count(), 0u);
    EXPECT_EQ(run.Track()->sampleFormat, MakeFourCC("avc1"));
}

}  // namespace
