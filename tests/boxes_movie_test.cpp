// Movie box and movie header: children, the track map, reasons and the movie duration.
#include <gtest/gtest.h>
#include "BoxMOOV.h"
#include "BoxMVEX.h"
#include "BoxMVHD.h"
#include "BoxTKHD.h"
#include "BoxTRAK.h"
#include "BoxUDTA.h"
#include "MovieBoxes.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

// Walks the map in its own iteration order, so comparing the result with a literal list checks the
// ordering of the entries as well as which IDs are present.
std::vector<int32_t> Keys(const BoxMOOV& movie) {
    std::vector<int32_t> keys;
    for (const BoxMOOV::TrackMapEntry& entry : movie.trackMap) keys.push_back(entry.trackId);
    return keys;
}

TEST(MovieHeader, ReadsBothLayoutsAndEndsAtThePayloadEnd) {
    struct Case {
        const char* name;
        Bytes box;
        uint32_t timescale;
        uint64_t duration;
        uint64_t creation;
    } cases[] = {
        {"version 0", Mvhd(600, 12345), 600, 12345, 1},
        {"version 1, 64-bit duration", Mvhd(90000, 0x123456789ull, 1), 90000, 0x123456789ull, 1},
        {"timescale 0 becomes 1", Mvhd(0, 50), 1, 50, 1},
        // Version 2 is read with the 32-bit layout: the 64-bit fields would give other values.
        {"version 2 as version 0", FullBox("mvhd", 2, 0, {U32(7), U32(8), U32(300), U32(900), Zeros(80)}), 300, 900, 7},
        // A payload shorter than the fixed part is read in full and the reader moves back.
        {"short payload", FullBox("mvhd", 0, 0, {U32(3), U32(4), U32(25)}), 25, 0, 3},
    };
    // Each case gets a fresh context and header, so no value can leak from the previous row. The
    // fields are checked twice, in the box and in the context, because the parser has to publish
    // timescale and duration for the boxes read later. The short payload holds 4 + 12 bytes: the
    // timescale 25 is still inside it, while the duration behind it comes out as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        BoxMVHD header;
        Parsed parsed = ParseBox(header, c.box, &context);
        EXPECT_EQ(parsed.result, 1);
        EXPECT_EQ(header.timescale, c.timescale);
        EXPECT_EQ(header.duration, c.duration);
        EXPECT_EQ(header.creationTime, c.creation);
        EXPECT_EQ(context.movieTimescale, c.timescale);
        EXPECT_EQ(context.movieDuration, c.duration);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.box.size()));
    }
}

// A complete header follows the empty one, so there are plausible bytes to read by mistake. With a
// payload size of 0 the parser must fail before consuming anything: the reader stays at 8, just
// behind the box header, and the context keeps the 1000 and 0 it was created with.
TEST(MovieHeader, EmptyPayloadFailsWithoutTouchingTheContext) {
    ParseContext context;
    BoxMVHD header;
    Bytes box = Cat({Box("mvhd"), Mvhd(600, 1)});
    Parsed parsed = ParseBox(header, box, &context, 0);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.reader->Tell(), 8);
    EXPECT_EQ(context.movieTimescale, 1000u);
    EXPECT_EQ(context.movieDuration, 0u);
}

// Success needs both a movie header and at least one track in the map. A track with ID 0 is not
// entered, so a movie holding only that one fails like a movie without tracks.
TEST(MovieBox, ReasonsOfTheContainer) {
    struct Case {
        const char* name;
        Bytes moov;
        int result;
        // Counts map entries, not trak boxes. The failing-track case has three trak boxes but
        // expects 2: track 1, the failed track 2, and nothing for track 3 behind it.
        size_t tracks;
    } cases[] = {
        {"header and track", Movie({Mvhd(600, 100), Track(1, "vide")}), 1, 1},
        {"header only (102)", Movie({Mvhd(600, 100)}), 0, 0},
        {"tracks only (101)", Movie({Track(1, "vide"), Track(2, "soun")}), 0, 2},
        {"only a track with ID 0 (102)", Movie({Mvhd(600, 100), Track(0, "vide")}), 0, 0},
        {"failing track (10)", Movie({Mvhd(600, 100), Track(1, "vide"), Box("trak", {Tkhd(2)}), Track(3, "soun")}), 0,
         2},
        {"empty payload", Movie({}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        BoxMOOV movie;
        Parsed parsed = ParseBox(movie, c.moov, &context);
        EXPECT_EQ(parsed.result, c.result);
        EXPECT_EQ(movie.trackMap.Count(), c.tracks);
        // Holds for the failing rows too: after an error the reader still ends at the end of the
        // movie box, so a caller can go on with the next box.
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.moov.size()));
    }
}

// The result 0 only reports the missing tracks. The header has written its timescale and duration
// to the context by then, and the failure does not take them back.
TEST(MovieBox, HeaderWithoutTracksKeepsItsValues) {
    ParseContext context;
    BoxMOOV movie;
    EXPECT_EQ(ParseBox(movie, Movie({Mvhd(600, 4321)}), &context).result, 0);
    EXPECT_EQ(context.movieTimescale, 600u);
    EXPECT_EQ(context.movieDuration, 4321u);
}

TEST(MovieBox, FailingChildStopsTheLoopButKeepsWhatCameBefore) {
    // Track 2 has no media box; track 3 after it is never read.
    ParseContext context;
    BoxMOOV movie;
    // The two edit lists differ from each other and from the header's 100, so the final duration
    // tells which of them was counted. 450 would mean that the failing track's edit list had been
    // dropped.
    Bytes moov = Movie({Mvhd(600, 100), Track(1, "vide", {}, {Edts({{450, 0}})}), Trak(Tkhd(2), {Edts({{500, 0}})}, {}),
                        Track(3, "soun")});
    Parsed parsed = ParseBox(movie, moov, &context);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(Keys(movie), (std::vector<int32_t>{1, 2}));  // the failed track is still entered
    EXPECT_EQ(context.tracks.Count(), 2u);
    EXPECT_EQ(context.movieDuration, 500u);  // the durations read so far still count
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(moov.size()));
}

// The map uses the track ID as a signed 32-bit key: 0x80000000 becomes INT32_MIN and 0xffffffff
// becomes -1, so both sort ahead of 1. The track header itself keeps the unsigned value.
TEST(MovieBox, TrackMapIsOrderedBySignedIdAndReplacesDuplicates) {
    ParseContext context;
    BoxMOOV movie;
    // The durations 111 and 222 are there only to tell the two tracks with ID 7 apart. Finding 222
    // later shows that the second one took over the entry.
    Bytes first7 = Trak(Tkhd(7, 0, 0, 0, 0, 111), {}, Mdia(Mdhd(1000, 0), "vide"));
    Bytes second7 = Trak(Tkhd(7, 0, 0, 0, 0, 222), {}, Mdia(Mdhd(1000, 0), "vide"));
    Bytes moov = Movie({Mvhd(600, 100), Track(5, "vide"), first7, Track(0x80000000u, "soun"), Track(1, "soun"), second7,
                        Track(0xffffffffu, "vide")});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 1);
    EXPECT_EQ(Keys(movie), (std::vector<int32_t>{INT32_MIN, -1, 1, 5, 7}));
    ASSERT_NE(movie.FindTrack(7), nullptr);
    EXPECT_EQ(movie.FindTrack(7)->tkhdBox->duration, 222u);
    ASSERT_NE(movie.FindTrack(INT32_MIN), nullptr);
    EXPECT_EQ(movie.FindTrack(INT32_MIN)->tkhdBox->trackId, 0x80000000u);
    // The absent IDs cover different spots of the ordered keys: 2 falls in the gap between 1 and
    // 5, 0 between -1 and 1, and 8 lies behind the last key. A lookup that returned the nearest
    // entry would fail here.
    EXPECT_EQ(movie.FindTrack(2), nullptr);
    EXPECT_EQ(movie.FindTrack(0), nullptr);
    EXPECT_EQ(movie.FindTrack(8), nullptr);
    EXPECT_EQ(context.tracks.Count(), 6u);  // every track header made a record
}

// The longest edit list replaces the header's duration even when it is shorter: 600 and 900 give
// 900 although the header says 1000. The header's value stays only when no track has a positive
// sum. A sum of -5 has to be left out before the comparison, since as an unsigned 64-bit number it
// would beat every real duration.
TEST(MovieBox, MovieDurationIsTheLongestEditedTrack) {
    struct Case {
        const char* name;
        std::vector<Bytes> tracks;
        uint64_t duration;
    } cases[] = {
        {"edit lists 600 and 900",
         {Track(1, "vide", {}, {Edts({{600, 0}})}), Track(2, "soun", {}, {Edts({{900, 0}})})},
         900},
        {"no edit lists: the header's", {Track(1, "vide"), Track(2, "soun")}, 1000},
        {"a negative sum does not count", {Track(1, "vide", {}, {Edts({{-5, 0}})})}, 1000},
        {"a track without a header still counts",
         {Track(1, "vide"), Trak(Box("free"), {Edts({{1500, 0}})}, Mdia(Mdhd(1000, 0), "soun"))},
         1500},
        {"a track with ID 0 still counts", {Track(1, "vide"), Track(0, "soun", {}, {Edts({{2500, 0}})})}, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        BoxMOOV movie;
        // The header comes first and says 1000 in every case, so an expected 1000 means that no
        // edit list was counted.
        std::vector<Bytes> children{Mvhd(600, 1000)};
        children.insert(children.end(), c.tracks.begin(), c.tracks.end());
        // Even the rows with a headerless track or a track with ID 0 succeed, because track 1
        // beside it fills the map.
        EXPECT_EQ(ParseBox(movie, Movie(children), &context).result, 1);
        EXPECT_EQ(context.movieDuration, c.duration);
    }
}

// Repeated children are treated differently by type. A second movie header replaces the first
// along with its context values, while a second mvex adds its boxes to the object that already
// exists.
TEST(MovieBox, RepeatedChildrenFollowTheirRule) {
    ParseContext context;
    BoxMOOV movie;
    Bytes moov =
        Movie({Box("udta"), Mvhd(600, 10), Box("mvex", {FullBox("trex", 0, 0, {U32(1), Zeros(16)})}), Track(1, "vide"),
               Mvhd(900, 20), Box("udta"), Box("mvex", {FullBox("trex", 0, 0, {U32(2), Zeros(16)})})});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 1);
    ASSERT_NE(movie.mvhdBox, nullptr);
    EXPECT_EQ(movie.mvhdBox->timescale, 900u);  // the second header replaced the first
    EXPECT_EQ(context.movieTimescale, 900u);
    EXPECT_EQ(context.movieDuration, 20u);
    ASSERT_NE(movie.udtaBox, nullptr);
    ASSERT_NE(movie.mvexBox, nullptr);
    ASSERT_EQ(movie.mvexBox->trexBoxes.Count(), 2u);  // both mvex went into one object
}

TEST(MovieBox, UserDataObjectIsReusedAcrossPasses) {
    // The nested parse of a compressed movie runs on the same object, so a second udta child
    // must find the first one's object.
    ParseContext context;
    BoxMOOV movie;
    ASSERT_EQ(ParseBox(movie, Movie({Box("udta"), Mvhd(600, 10), Track(1, "vide")}), &context).result, 1);
    BoxUDTA* first = movie.udtaBox;
    ASSERT_NE(first, nullptr);
    // This pass has neither header nor track, and its result is deliberately not checked. Only the
    // identity of the user data object matters here.
    ParseBox(movie, Movie({Box("udta")}), &context);
    EXPECT_EQ(movie.udtaBox, first);
}

TEST(MovieBox, FailingMovieExtendsFailsTheMovie) {
    ParseContext context;
    BoxMOOV movie;
    // The trex gives its size as 4, less than its own 8-byte header, which leaves a payload of -4.
    // Its failure passes up through mvex to the movie box, while the track read before it stays in
    // the map.
    Bytes moov = Movie({Mvhd(600, 10), Track(1, "vide"), Box("mvex", {BoxWithSize(4, "trex", {Zeros(20)})})});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 0);
    EXPECT_EQ(movie.trackMap.Count(), 1u);
}

TEST(MovieBox, ChildOfSizeZeroTakesTheRestOfThePayload) {
    ParseContext context;
    BoxMOOV movie;
    // The trak is rebuilt from the contents of a normal track with a size field of 0. Finding ID 4
    // shows that the parser worked out the size from what was left of the movie payload.
    Bytes moov = Movie({Mvhd(600, 10), BoxWithSize(0, "trak", {Payload(Track(4, "vide"))})});
    Parsed parsed = ParseBox(movie, moov, &context);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(Keys(movie), (std::vector<int32_t>{4}));
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(moov.size()));
}

TEST(MovieBox, ChildOverrunningThePayloadIsNotMovedBack) {
    // The free box claims 40 bytes but the movie box ends 16 bytes into it.
    ParseContext context;
    BoxMOOV movie;
    Bytes inner = Cat({Mvhd(600, 10), Track(1, "vide")});
    Bytes moov = Cat(
        {U32(static_cast<uint32_t>(8 + inner.size() + 16)), Str("moov"), inner, BoxWithSize(40, "free", {Zeros(32)})});
    Parsed parsed = ParseBox(movie, moov, &context);
    EXPECT_EQ(parsed.result, 1);
    // The reader ends where the free box claims to end, 40 - 16 = 24 bytes behind the movie box.
    // The sample table box differs here: it moves back to its own end.
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(8 + inner.size() + 40));
}

TEST(MovieBox, RunawayPayloadSizeStopsAtTheStreamSize) {
    // A payload size far beyond the stream, and a free box whose size carries the count past
    // the stream's size. The memory reader's 32-bit positions wrap, so skipping that free box
    // lands on the track again; the loop must stop instead of reading the track a second time.
    ParseContext context;
    BoxMOOV movie;
    Bytes track = Track(1, "vide");
    Bytes moov =
        Movie({Mvhd(600, 10), track, BoxWithSize(static_cast<uint32_t>((uint64_t{1} << 32) - track.size()), "free")});
    // With a track of T bytes, the free box starts T bytes behind the track's start. Skipping 2^32
    // - T from there wraps to exactly that start, so only the count of consumed bytes can end the
    // loop.
    Parsed parsed = ParseBox(movie, moov, &context, int64_t{1} << 40);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(movie.trackMap.Count(), 1u);
    // This is the check that would notice a second read. The map would still hold one entry,
    // because an equal ID replaces the old one, but each track header adds a record to the
    // context.
    EXPECT_EQ(context.tracks.Count(), 1u);
}

// The payload size is positive, so the missing reader alone must cause the failure.
TEST(MovieBox, NoReaderFails) {
    ParseContext context;
    BoxMOOV movie;
    EXPECT_EQ(movie.Parse(nullptr, 100, &context), 0);
}

}  // namespace
