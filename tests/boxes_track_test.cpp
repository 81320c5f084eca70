// Track box and track header: records, the edit list and its durations, tref, the diagnostic.
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include "BoxMDHD.h"
#include "BoxMDIA.h"
#include "BoxMOOV.h"
#include "BoxTKHD.h"
#include "BoxTRAK.h"
#include "Log.h"
#include "MovieBoxes.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

// Kept at namespace scope because Collect is a plain function whose sole argument is the message.
// The list outlives a LogCapture and is emptied when the next one is constructed.
std::vector<std::u16string> g_messages;
void Collect(const char16_t* message) { g_messages.emplace_back(message); }

// Collects the log messages sent while it lives.
struct LogCapture {
    // Clearing before the sink is set keeps messages of an earlier capture out of the counts.
    // Captures must not overlap: an inner one would empty the list of the outer one and, on
    // destruction, remove its sink.
    LogCapture() {
        g_messages.clear();
        SetLogSink(Collect);
    }
    ~LogCapture() { SetLogSink(nullptr); }
};

Bytes Media(uint32_t timescale = 1000, uint64_t duration = 0, const std::string& handler = "vide") {
    return Mdia(Mdhd(timescale, duration), handler);
}

// A raw edts whose inner list states `count` entries and holds `entries`.
Bytes EdtsWithCount(int32_t count, const std::vector<Edit>& entries, uint8_t version = 0) {
    // The stated count is written as given, independent of entries.size(), so a test can make the
    // two disagree.
    std::vector<Bytes> parts{I32(count)};
    for (const Edit& e : entries) parts.push_back(Cat({I32(e.segmentDuration), I32(e.mediaTime), U32(e.mediaRate)}));
    Bytes body = Cat(parts);
    // The 12 covers the elst size, type, and version with flags; the entry count is already part
    // of the body. One entry gives a body of 4 + 12 = 16 bytes and an elst size of 28. The version
    // is just a label here, since the entries keep their 32-bit fields.
    return Box("edts", {U32(static_cast<uint32_t>(body.size() + 12)), Str("elst"), U8(version), U24(0), body});
}

TEST(TrackHeader, ReadsBothLayoutsAndCreatesTheRecord) {
    // The version 1 duration is 2^32, which a 32-bit read would turn into 0 or 1. The version 2
    // row is built field by field in the 32-bit layout and has to give the same kind of result as
    // version 0.
    struct Case {
        const char* name;
        Bytes box;
        uint32_t trackId;
        uint64_t duration;
    } cases[] = {
        {"version 0", Tkhd(3, 320 << 16, 240 << 16, 0x100, 0, 5000), 3, 5000},
        {"version 1", Tkhd(4, 320 << 16, 240 << 16, 0x100, 1, 0x100000000ull), 4, 0x100000000ull},
        {"version 2 as version 0",
         FullBox("tkhd", 2, 7,
                 {U32(1), U32(2), U32(5), U32(0), U32(77), Zeros(8), U16(0), U16(0), U16(0x100), U16(0), UnityMatrix(),
                  U32(320 << 16), U32(240 << 16)}),
         5, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context per case, so the count of one record below is the work of this header
        // alone.
        ParseContext context;
        BoxTKHD header;
        Parsed parsed = ParseBox(header, c.box, &context);
        EXPECT_EQ(parsed.result, 1);
        EXPECT_EQ(header.trackId, c.trackId);
        EXPECT_EQ(header.duration, c.duration);
        EXPECT_EQ(header.flags, 7u);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.box.size()));
        ASSERT_EQ(context.tracks.Count(), 1u);
        TrackInfo* track = context.GetCurrentTrack();
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->trackId, c.trackId);
        // Width and height reach the record as the raw 16.16 fixed-point values, without a shift
        // down to whole pixels.
        EXPECT_EQ(track->trackWidth, 320u << 16);
        EXPECT_EQ(track->trackHeight, 240u << 16);
        EXPECT_EQ(track->volume, 0x100u);
    }
}

TEST(TrackHeader, ShortPayloadIsReadInFullAndTheReaderMovesBack) {
    // A version-1 header cut to 40 bytes, followed by other bytes the parser reads past.
    Bytes full = Payload(Tkhd(9, 0, 0, 0, 1));
    // The stated size is 8 + 40 = 48. A full version 1 payload takes 96 bytes, so the 60 filler
    // bytes let the field reads run to their end (40 + 60 = 100). The track id lies at payload
    // bytes 20 to 23, inside the part that is kept.
    Bytes box = Cat({U32(48), Str("tkhd"), Bytes(full.begin(), full.begin() + 40), Fill(60, 0xff)});
    ParseContext context;
    BoxTKHD header;
    Parsed parsed = ParseBox(header, box, &context, 40);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(header.trackId, 9u);
    // The position follows the stated size, not the bytes consumed, so a following sibling would
    // be read from its own start.
    EXPECT_EQ(parsed.reader->Tell(), 48);
}

// Failure comes before a record is made: the context stays empty, the id keeps its starting value
// 1, and the reader stays just behind the 8-byte box header.
TEST(TrackHeader, EmptyPayloadFailsAndKeepsTheInitialId) {
    ParseContext context;
    BoxTKHD header;
    Parsed parsed = ParseBox(header, Box("tkhd"), &context);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(header.trackId, 1u);
    EXPECT_EQ(parsed.reader->Tell(), 8);
    EXPECT_TRUE(context.tracks.Empty());
}

TEST(TrackHeader, WithoutContextOnlyReads) {
    BoxTKHD header;
    EXPECT_EQ(ParseBox(header, Tkhd(6), nullptr).result, 1);
    EXPECT_EQ(header.trackId, 6u);
}

// Apart from the 3-byte payload, which leaves the reader at 8, failing tracks also end at the end
// of their box, so a caller can go on with the next one. An empty tkhd fails the track even though
// a media box follows it.
TEST(TrackBox, GuardsAndReasons) {
    struct Case {
        const char* name;
        Bytes trak;
        int64_t payload;  // -1: the box's own
        int result;
        int64_t end;  // reader position after the parse; -1: the end of the box
    } cases[] = {
        {"payload of 3 bytes", Box("trak", {Zeros(3)}), -1, 0, 8},
        {"header and media", Trak(Tkhd(3), {}, Media()), -1, 1, -1},
        {"no media box (102)", Box("trak", {Tkhd(3)}), -1, 0, -1},
        {"failing media box", Trak(Tkhd(3), {}, Box("mdia", {Mdhd(1000, 0)})), -1, 0, -1},
        {"failing header and no media", Box("trak", {Box("tkhd"), Media()}), -1, 0, -1},
        {"unknown children are skipped", Trak(Tkhd(3), {Box("uuid", {Zeros(20)}), Box("load", {Zeros(4)})}, Media()),
         -1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        BoxTRAK track;
        Parsed parsed = ParseBox(track, c.trak, &context, c.payload);
        EXPECT_EQ(parsed.result, c.result);
        EXPECT_EQ(parsed.reader->Tell(), c.end < 0 ? static_cast<int64_t>(c.trak.size()) : c.end);
    }
}

// The tkhd has to come first: it makes the record current, and the media boxes then write
// timescale, duration and handler into whichever record is current. With no edits the duration
// stays the 4500 of the mdhd.
TEST(TrackBox, HeaderRecordIsCurrentWhileTheMediaIsRead) {
    ParseContext context;
    BoxTRAK track;
    ASSERT_EQ(ParseBox(track, Trak(Tkhd(3), {}, Media(900, 4500)), &context).result, 1);
    ASSERT_EQ(context.tracks.Count(), 1u);
    TrackInfo* record = context.tracks[0];
    EXPECT_EQ(context.GetCurrentTrack(), record);
    EXPECT_EQ(record->trackId, 3u);
    EXPECT_EQ(record->mediaTimescale, 900);
    EXPECT_EQ(record->mediaDuration, 4500u);
    EXPECT_EQ(record->handlerType, MakeFourCC("vide"));
    EXPECT_EQ(record->hasEditList, 0);
}

TEST(TrackBox, RepeatedHeadersAndMediaBoxes) {
    // The second tkhd is parsed into the first one's object and makes a second record; the
    // second mdia replaces the first.
    ParseContext context;
    BoxTRAK track;
    Bytes trak = Box("trak", {Tkhd(1), Media(500), Tkhd(2), Media(700)});
    ASSERT_EQ(ParseBox(track, trak, &context).result, 1);
    ASSERT_NE(track.tkhdBox, nullptr);
    EXPECT_EQ(track.tkhdBox->trackId, 2u);
    ASSERT_EQ(context.tracks.Count(), 2u);
    // The timescales show which record was current at each mdia: 500 went to the record of the
    // first tkhd, 700 to that of the second. Replacing the mdia object does not undo what the
    // first one wrote.
    EXPECT_EQ(context.tracks[0]->mediaTimescale, 500);
    EXPECT_EQ(context.tracks[1]->mediaTimescale, 700);
    ASSERT_NE(track.mdiaBox, nullptr);
    EXPECT_EQ(track.mdiaBox->mdhdBox->timescale, 700u);
}

TEST(TrackBox, EditListsAndTheirDurations) {
    // The media duration becomes the sum of the edits * 900 / 600, so 500 gives 750. A lone edit
    // at media time 0 counts in the sum but is not stored. That rule looks at the whole list: two
    // edts boxes with one edit each keep both. Without any edit read, the 4242 stays; a list whose
    // sum is 0, as in the version 1 row, replaces it with 0.
    struct Case {
        const char* name;
        std::vector<Bytes> edts;
        uint8_t hasEditList;
        std::vector<Edit> stored;
        int64_t editDuration;
        uint64_t mediaDuration;  // media timescale 900, movie timescale 600; 4242 = unchanged
    } cases[] = {
        {"one edit at media time 0", {Edts({{500, 0}})}, 0, {}, 500, 750},
        {"empty edit then one at 0", {Edts({{300, -1}, {700, 0}})}, 1, {{300, -1}, {700, 0}}, 1000, 1500},
        {"one edit at a later media time", {Edts({{600, 90, 0x8000}})}, 1, {{600, 90, 0x8000}}, 600, 900},
        {"all bits set count as -1", {Edts({{-1, 0}, {601, 0}})}, 1, {{-1, 0}, {601, 0}}, 600, 900},
        {"negative sum", {Edts({{-600, 0}})}, 0, {}, -600, static_cast<uint64_t>(-900)},
        {"two edts append", {Edts({{100, 0}}), Edts({{200, 5}})}, 1, {{100, 0}, {200, 5}}, 300, 450},
        {"edts of size 8", {Box("edts")}, 0, {}, 0, 4242},
        {"entry count 0", {EdtsWithCount(0, {{100, 0}})}, 0, {}, 0, 4242},
        {"negative entry count", {EdtsWithCount(-2, {{100, 0}, {200, 0}})}, 0, {}, 0, 4242},
        // Version 1 lists are still read with 32-bit entries: the halves of the 64-bit fields.
        {"version 1 list", {Box("edts", {Elst({{800, 0}}, 1)})}, 1, {{0, 800, 0}}, 0, 0},
        // A count beyond the box stops at its end instead of reading the media box as edits.
        {"count larger than the box",
         {EdtsWithCount(1000000, {{100, 0}, {200, -1}})},
         1,
         {{100, 0}, {200, -1}},
         300,
         450},
        {"count near the 32-bit limit", {EdtsWithCount(INT32_MAX, {{100, 7}})}, 1, {{100, 7}}, 100, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        // Set by hand because no mvhd is parsed here.
        context.movieTimescale = 600;
        BoxTRAK track;
        Bytes trak = Trak(Tkhd(1), c.edts, Media(900, 4242));
        Parsed parsed = ParseBox(track, trak, &context);
        EXPECT_EQ(parsed.result, 1);  // the media box after the edits is read from its own header
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(trak.size()));
        TrackInfo* record = context.GetCurrentTrack();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->hasEditList, c.hasEditList);
        // Must be an ASSERT: it leaves the test on a mismatch, so the loop below does not index
        // past the stored edits.
        ASSERT_EQ(record->editList.Count(), c.stored.size());
        for (size_t i = 0; i < c.stored.size(); ++i) {
            EXPECT_EQ(record->editList[i].segmentDuration, c.stored[i].segmentDuration);
            EXPECT_EQ(record->editList[i].mediaTime, c.stored[i].mediaTime);
            EXPECT_EQ(record->editList[i].mediaRate, c.stored[i].mediaRate);
        }
        EXPECT_EQ(track.editDuration, c.editDuration);
        EXPECT_EQ(record->mediaDuration, c.mediaDuration);
        // The record gets the movie timescale together with the edited duration, so 0 here means
        // that no edits were applied.
        EXPECT_EQ(record->movieTimescale, c.mediaDuration == 4242 ? 0u : 600u);
    }
}

TEST(TrackBox, EditedDurationArithmetic) {
    // The result is sum * mediaTimescale / movieTimescale, and the last argument comes back when
    // the divisor is 0. In the 2^62 row the product is 2^64, whose low 64 bits are 0. INT64_MIN /
    // -1 needs care because the plain signed division is undefined in C++.
    struct Case {
        int64_t sum;
        int32_t mediaTimescale;
        int32_t movieTimescale;
        int64_t result;
    } cases[] = {
        {500, 900, 600, 750},
        {-7, 1, 2, -3},  // truncated toward zero
        {1000, 44100, 1000, 44100},
        {int64_t{1} << 40, INT32_MAX, 1, static_cast<int64_t>((uint64_t{1} << 40) * INT32_MAX)},
        {int64_t{1} << 62, 4, 1, 0},                      // the product keeps its low 64 bits
        {-(int64_t{1} << 32), INT32_MIN, -1, INT64_MIN},  // -2^63 / -1: its low 64 bits
        {100, 900, 0, 4242},                              // no divisor: the earlier value stays
        {100, 900, -1, -90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        EXPECT_EQ(ScaleEditedDuration(c.sum, c.mediaTimescale, c.movieTimescale, 4242), c.result);
    }
}

TEST(TrackBox, QuotientThatDoesNotFitThroughTheParsers) {
    // Movie timescale with every bit set (-1 as a signed value), media timescale 2^31 and two
    // edits of -2^31: the product is 2^63, whose low 64 bits are -2^63.
    ParseContext context;
    BoxMOOV movie;
    // The mvhd stands before the trak so that its timescale is already in the context when the
    // track ends.
    Bytes moov = Movie({Mvhd(0xffffffffu, 0),
                        Trak(Tkhd(1), {Edts({{INT32_MIN, 0}, {INT32_MIN, 0}})}, Mdia(Mdhd(0x80000000u, 0), "vide"))});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 1);
    ASSERT_EQ(context.tracks.Count(), 1u);
    EXPECT_EQ(context.tracks[0]->mediaDuration, uint64_t{1} << 63);
    // The sum needs 64 bits: two edits of -2^31 make -2^32, which would wrap to 0 in 32 bits.
    EXPECT_EQ(movie.FindTrack(1)->editDuration, -(int64_t{1} << 32));
}

TEST(TrackBox, TimescaleInForceWhenTheTrackEnds) {
    // No movie header yet: the context's initial 1000.
    ParseContext context;
    BoxTRAK track;
    ASSERT_EQ(ParseBox(track, Trak(Tkhd(1), {Edts({{2000, 0}})}, Media(500)), &context).result, 1);
    EXPECT_EQ(context.tracks[0]->movieTimescale, 1000u);
    // 2000 * 500 / 1000 = 1000, replacing the duration 0 from the mdhd.
    EXPECT_EQ(context.tracks[0]->mediaDuration, 1000u);
}

TEST(TrackBox, HeaderAfterTheMediaBox) {
    // The media boxes write into the record current before; the edits go to this header's.
    auto context = ContextWithTrack(1);
    BoxTRAK track;
    Bytes trak = Box("trak", {Media(800, 1600), Edts({{50, 3}}), Tkhd(2)});
    // The edts is read while record 1 is current, yet its edit lands in record 2, so edits are
    // held until the track ends and then go to the record current at that point.
    ASSERT_EQ(ParseBox(track, trak, context.get()).result, 1);
    ASSERT_EQ(context->tracks.Count(), 2u);
    EXPECT_EQ(context->tracks[0]->mediaTimescale, 800);
    EXPECT_EQ(context->tracks[0]->hasEditList, 0);
    EXPECT_EQ(context->tracks[1]->mediaTimescale, 0);
    EXPECT_EQ(context->tracks[1]->hasEditList, 1);
}

TEST(TrackBox, TrackReferencesAreReadOver) {
    // The two malformed rows state sizes of 2147483632 and, read as signed, -16. The tref's own
    // size has to decide where reading goes on.
    struct Case {
        const char* name;
        Bytes tref;
    } cases[] = {
        {"two reference boxes", Box("tref", {Box("hint", {U32(1), U32(2)}), Box("chap", {U32(3)})})},
        {"empty tref", Box("tref")},
        {"count beyond the tref", Box("tref", {BoxWithSize(0x7ffffff0, "hint", {U32(1)})})},
        {"negative size", Box("tref", {BoxWithSize(0xfffffff0, "hint", {U32(1)})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        BoxTRAK track;
        Bytes trak = Trak(Tkhd(1), {c.tref}, Media(600));
        Parsed parsed = ParseBox(track, trak, &context);
        EXPECT_EQ(parsed.result, 1);
        // The media box follows the tref, so its timescale arrives only if the reader was put
        // exactly at the end of the tref.
        EXPECT_EQ(context.tracks[0]->mediaTimescale, 600);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(trak.size()));
    }
}

TEST(TrackBox, MissingRecordIsLoggedOncePerTrack) {
    LogCapture capture;
    ParseContext context;
    {
        BoxTRAK track;
        // No tkhd in the first track of a file: nothing is current.
        EXPECT_EQ(ParseBox(track, Box("trak", {Edts({{100, 5}}), Media()}), &context).result, 1);
        // With no record to store them in, the edits are not summed either, although the parse
        // itself succeeds.
        EXPECT_EQ(track.editDuration, 0);
    }
    ASSERT_EQ(g_messages.size(), 1u);
    // The whole text is compared, number and spacing included, so a change to the message has to
    // be repeated here.
    EXPECT_EQ(g_messages[0], u"BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL");
    {
        BoxTRAK track;
        // The track fails for want of a media box, but its tkhd has already made a record. That
        // record belongs to the context and stays current for the next track, which has no tkhd of
        // its own.
        EXPECT_EQ(ParseBox(track, Box("trak", {Tkhd(1)}), &context).result, 0);  // logs nothing
        BoxTRAK next;
        EXPECT_EQ(ParseBox(next, Box("trak", {Media()}), &context).result, 1);  // nor this: track 1 is current
    }
    EXPECT_EQ(g_messages.size(), 1u);
}

TEST(TrackBox, FailedTrackStillStoresItsEdits) {
    ParseContext context;
    BoxTRAK track;
    // The missing media box decides the result, not whether the edits are kept: 300 + 400 = 700 is
    // still summed and the list is still stored in the record.
    Bytes trak = Box("trak", {Tkhd(1), Edts({{300, -1}, {400, 0}})});
    Parsed parsed = ParseBox(track, trak, &context);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(track.editDuration, 700);
    EXPECT_EQ(context.tracks[0]->hasEditList, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(trak.size()));
}

}  // namespace
