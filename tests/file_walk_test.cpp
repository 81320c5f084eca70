// The top-level walk: how the first box classifies the file, and the reasons a walk ends with.
#include <gtest/gtest.h>
#include <cerrno>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "BoxMOOV.h"
#include "ByteSource.h"
#include "FailureTrace.h"
#include "FragmentBoxes.h"
#include "Log.h"
#include "MovieBoxes.h"
#include "Mp4FileParser.h"
#include "Mp4StreamReader.h"
#include "ParseContext.h"
#include "TestFiles.h"

using namespace bb;

namespace {

Bytes Ftyp(const std::string& major = "isom") { return Box("ftyp", {Str(major), U32(0), Str("mp41")}); }
Bytes SmallMovie(uint32_t trackId = 1) { return Movie({Mvhd(600, 1200), Track(trackId, "soun")}); }
Bytes FirstBytes(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

struct WalkCase {
    const char* name;
    Bytes file;
    int32_t reason;
};

class WalkReasons : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkReasons, EndsWithItsReason) {
    const WalkCase& c = GetParam();
    TempFile file(c.file);
    Mp4FileParser parser;
    int ok = parser.ParseFile(file.Path16().c_str());
    EXPECT_EQ(parser.LastReason(), c.reason);
    EXPECT_EQ(ok != 0, c.reason == 0);
    EXPECT_NE(parser.context, nullptr);  // kept until Close, whatever the outcome

    // The same bytes from memory walk the same way.
    MemorySource memory(c.file.data(), c.file.size());
    Mp4FileParser fromMemory;
    EXPECT_EQ(fromMemory.ParseSource(&memory), ok);
    EXPECT_EQ(fromMemory.LastReason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, WalkReasons,
    ::testing::Values(
        WalkCase{"Empty", {}, 1}, WalkCase{"NineteenBytes", FirstBytes(Ftyp(), 19), 1},
        WalkCase{"OnlyFtyp", Ftyp(), 103},
        WalkCase{"FtypThenSkippedBoxes", Cat({Ftyp(), Box("free", {Zeros(4)}), Box("mdat", {Zeros(9)})}), 103},
        WalkCase{"JunkFirst", Box("junk", {Zeros(12)}), 101},
        WalkCase{"FtypTooShort", Cat({Box("ftyp", {Str("isom"), U32(0)}), Box("free", {Zeros(8)})}), 3},
        WalkCase{"FtypWithSizeOne", Cat({BoxWithSize(1, "ftyp", {Str("isom"), U32(0), Str("mp41")}), Zeros(8)}), 3},
        WalkCase{"LargeSizeBelowHeader", Cat({Ftyp(), LargeBoxWithSize(15, "mdat"), Zeros(8)}), 10},
        WalkCase{"LargeSizeBeyondSignedRange", Cat({Ftyp(), LargeBoxWithSize(uint64_t{1} << 63, "mdat"), Zeros(8)}),
                 10},
        WalkCase{"LargeSizeAllOnes", Cat({Ftyp(), LargeBoxWithSize(~uint64_t{0}, "free")}), 10},
        // The largest signed size runs past the end of the file: the walk ends there, and the
        // broken box behind it is never read.
        WalkCase{"LargeSizeAtTheTopOfTheSignedRange",
                 Cat({Ftyp(), SmallMovie(), LargeBoxWithSize(INT64_MAX, "mdat"), U32(5), Str("moov"), Zeros(8)}), 0},
        WalkCase{"FtypMovieMdat", Cat({Ftyp(), SmallMovie(), Mdat(32)}), 0},
        WalkCase{"MovieWithoutHeaderFails", Cat({Ftyp(), Movie({Track(1, "soun")})}), 10},
        WalkCase{"MovieShorterThanItsHeader", Cat({Ftyp(), U32(5), Str("moov"), Zeros(8)}), 10},
        WalkCase{"LargeSizeMovie", Cat({Ftyp(), LargeBox("moov", {Mvhd(600, 0), Track(1, "vide")}), Mdat(4)}), 0},
        WalkCase{"MovieToTheEnd", Cat({Ftyp(), BoxWithSize(0, "moov", {Mvhd(600, 0), Track(1, "vide")})}), 0},
        WalkCase{"QuickTimeMovieFirst", Cat({SmallMovie(), Mdat(8)}), 0}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

struct TraceCase {
    const char* name;
    Bytes file;
    const char* failure;  // "" when the walk succeeds
};

// The tool's failure trace names the box whose failure ended the walk, on the path from the top.
TEST(Walk, FailureTraceNamesTheBoxThatFailed) {
    const Bytes emptyStsz = Box("stsz");
    const Bytes noMinf = Trak(Tkhd(1), {}, Box("mdia", {Mdhd(1000, 0), Hdlr("soun")}));
    const Bytes hugeRun = Moof(1, {Traf(Tfhd(0, 1), {Trun(0x000100, 0x10000000u)})});
    // A failure inside an inflated movie does not decide the movie box, so it is not reported.
    const Bytes brokenInner = Movie({Mvhd(600, 0), Track(2, "vide", {emptyStsz})});
    const TraceCase cases[] = {
        {"parsed", Cat({Ftyp(), SmallMovie()}), ""},
        {"second track's sample sizes",
         Cat({Ftyp(), Movie({Mvhd(600, 0), Track(1, "soun"), Track(2, "vide", {emptyStsz})})}),
         "moov/trak[2]/mdia/minf/stbl/stsz: failed"},
        {"missing media information", Cat({Ftyp(), Movie({Mvhd(600, 0), noMinf})}), "moov/trak/mdia: no minf"},
        {"missing movie header", Cat({Ftyp(), Movie({Track(1, "soun")})}), "moov: no mvhd"},
        {"movie without tracks", Cat({Ftyp(), Movie({Mvhd(600, 0)}), Mdat(8)}), "moov: no trak"},
        {"third fragment's run", Cat({Ftyp(), SmallMovie(), Moof(1, {}), Moof(2, {}), hugeRun}),
         "moof[3]/traf/trun: failed"},
        {"broken 64-bit size", Cat({Ftyp(), SmallMovie(), LargeBoxWithSize(15, "mdat"), Zeros(8)}),
         "mdat: 64-bit size out of range"},
        {"short file type box", Cat({Box("ftyp", {Str("isom"), U32(0)}), Box("free", {Zeros(8)})}), "ftyp: failed"},
        {"not a movie", Box("junk", {Zeros(12)}), "junk: not a box a movie file starts with"},
        {"unprintable first type", Box(std::string("\x01xy\xA9", 4), {Zeros(12)}),
         "\\x01xy\\xa9: not a box a movie file starts with"},
        {"too short", FirstBytes(Ftyp(), 19), "shorter than 20 bytes"},
        {"no movie", Ftyp(), "no moov"},
        {"inflated movie fails", Cat({Ftyp(), Movie({Mvhd(600, 0), Track(1, "soun"), Cmov(brokenInner)})}), ""},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        FailureTrace trace;
        Mp4FileParser parser;
        parser.failureTrace = &trace;
        const int ok = parser.ParseFile(file.Path16().c_str());
        char text[FailureTrace::kTextSize];
        trace.Format(text, sizeof text);
        EXPECT_STREQ(text, c.failure);
        EXPECT_EQ(ok != 0, c.failure[0] == 0);
    }
}

TEST(Walk, MissingFileAndNullPath) {
    Mp4FileParser parser;
    EXPECT_EQ(parser.ParseFile(u"/nonexistent/tarvix/file.mp4"), 0);
    EXPECT_EQ(parser.LastReason(), 1);
    EXPECT_NE(parser.LastOpenError(), 0);
    EXPECT_EQ(parser.ParseFile(nullptr), 0);
    EXPECT_EQ(parser.reader, nullptr);
    EXPECT_EQ(parser.context, nullptr);
}

TEST(Walk, SourceThatCannotTellItsSizeIsUnreadable) {
    struct NoSize final : ByteSource {
        int64_t ReadAt(void*, int64_t, int64_t) override { return 0; }
        int64_t Size() override {
            errno = EIO;
            return -1;
        }
    } source;
    Mp4FileParser parser;
    EXPECT_EQ(parser.ParseSource(&source), 0);
    EXPECT_EQ(parser.LastReason(), 1);
    EXPECT_EQ(parser.LastOpenError(), EIO);
    EXPECT_EQ(parser.ParseSource(nullptr), 0);
}

// The diagnostic of a parse goes to that parse's own target, never to the process's log.
TEST(Walk, DiagnosticsGoToTheParsersOwnTarget) {
    struct Collected {
        std::vector<std::u16string> messages;
        static void Write(void* self, const char16_t* message) {
            static_cast<Collected*>(self)->messages.emplace_back(message);
        }
    };
    static int processMessages;
    processMessages = 0;
    SetLogSink([](const char16_t*) { ++processMessages; });
    // The first track has no track header before its media: nothing is current.
    const Bytes file = Cat({Ftyp(), Movie({Mvhd(600, 0), Box("trak", {Mdia(Mdhd(1000, 0), "soun")})})});
    TempFile f(file);
    Collected first, second;
    Mp4FileParser a, b;
    a.log = LogTarget{Collected::Write, &first};
    b.log = LogTarget{Collected::Write, &second};
    a.ParseFile(f.Path16().c_str());
    b.ParseFile(f.Path16().c_str());
    a.ParseFile(f.Path16().c_str());
    SetLogSink(nullptr);
    EXPECT_EQ(first.messages.size(), 2u);
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(second.messages[0], u"BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL");
    EXPECT_EQ(processMessages, 0);
}

TEST(Walk, QuickTimeFirstBoxesSetTheKind) {
    for (const char* type : {"wide", "free", "skip", "mdat", "pnot"}) {
        SCOPED_TRACE(type);
        TempFile file(Cat({Box(type, {Zeros(4)}), Box("mdat", {Zeros(16)})}));
        Mp4FileParser parser;
        parser.ParseFile(file.Path16().c_str());
        EXPECT_EQ(parser.context->fileKind, FileKind::kQuickTime);
        EXPECT_EQ(parser.LastReason(), 103);
        EXPECT_EQ(parser.fileTypeBox, nullptr);
    }
}

TEST(Walk, FtypRecordsTheBrandClass) {
    TempFile file(Ftyp("qt  "));
    Mp4FileParser parser;
    parser.ParseFile(file.Path16().c_str());
    ASSERT_NE(parser.fileTypeBox, nullptr);
    EXPECT_EQ(parser.context->fileKind, FileKind::kQuickTime);
    EXPECT_EQ(parser.context->majorBrand, MakeFourCC("qt  "));
}

TEST(Walk, SkippedBoxSizesMoveTheWalkExactly) {
    // A 64-bit mdat is skipped by its 64-bit size; a box of size 2..7 moves the walk by its size;
    // a box of size 0 runs to the end. Each is followed by a box whose header must be read in place:
    // a misplaced read would land in the 0xFF filler and fail the walk with a huge 64-bit size.
    // The size-4 box is only its size field: its "type" is the next box's size field.
    Bytes file = Cat({Ftyp(), LargeBox("mdat", {Fill(40, 0xFF)}), U32(4), Box("free", {Fill(3, 0xFF)}),
                      BoxWithSize(0, "mdat", {Fill(20, 0xFF)})});
    TempFile f(file);
    Mp4FileParser parser;
    parser.ParseFile(f.Path16().c_str());
    EXPECT_EQ(parser.LastReason(), 103);
    EXPECT_EQ(parser.reader->Tell(), static_cast<int64_t>(file.size()));
}

TEST(Walk, ChildHeaderAcrossTheEndOfTheFileIsNotReadAgain) {
    // A track claiming far more than the file holds, whose last child header (size 2) is cut by the
    // end of the file: skipped back by its size, the next header must come from after it, not from
    // the same place again (which once walked the same bytes some 80 million times).
    Bytes file =
        Cat({Ftyp(), Box("moov", {Mvhd(600, 0), BoxWithSize(0x0A000000u, "trak", {Tkhd(1), U32(2), U16(0)})})});
    TempFile f(file);
    Mp4FileParser parser;
    EXPECT_EQ(parser.ParseFile(f.Path16().c_str()), 0);
    EXPECT_EQ(parser.LastReason(), 10);
}

TEST(Walk, MovieFirstIsAQuickTimeFile) {
    TempFile file(Cat({SmallMovie(), Mdat(8)}));
    Mp4FileParser parser;
    ASSERT_EQ(parser.ParseFile(file.Path16().c_str()), 1);
    EXPECT_EQ(parser.context->fileKind, FileKind::kQuickTime);
    EXPECT_EQ(parser.fileTypeBox, nullptr);
    ASSERT_NE(parser.movieBox, nullptr);
    EXPECT_NE(parser.movieBox->FindTrack(1), nullptr);
}

TEST(Walk, SecondMovieBoxParsesIntoTheSameContext) {
    // The second movie box replaces the first; records of both stay, and a repeated track ID
    // selects the earlier record, which takes what the later boxes write.
    Bytes second = Movie({Mvhd(1000, 0), Trak(Tkhd(1), {}, Mdia(Mdhd(48000, 96000), "vide"))});
    TempFile file(Cat({Ftyp(), SmallMovie(1), second}));
    Mp4FileParser parser;
    ASSERT_EQ(parser.ParseFile(file.Path16().c_str()), 1);
    ASSERT_EQ(parser.context->tracks.Count(), 2u);
    EXPECT_EQ(parser.context->tracks[0]->handlerType, MakeFourCC("vide"));
    EXPECT_EQ(parser.context->tracks[0]->mediaTimescale, 48000);
    EXPECT_EQ(parser.context->tracks[1]->handlerType, 0u);
    EXPECT_EQ(parser.context->movieTimescale, 1000u);
}

TEST(Walk, FailedMovieBoxIsKeptUntilClose) {
    TempFile file(Cat({Ftyp(), Movie({Mvhd(600, 0)}), Mdat(8)}));
    Mp4FileParser parser;
    EXPECT_EQ(parser.ParseFile(file.Path16().c_str()), 0);
    EXPECT_EQ(parser.LastReason(), 10);
    EXPECT_NE(parser.movieBox, nullptr);
    EXPECT_EQ(parser.context->movieTimescale, 600u);
}

TEST(Walk, CloseReleasesEverythingAndCanRepeat) {
    TempFile file(Ftyp());
    Mp4FileParser parser;
    parser.ParseFile(file.Path16().c_str());
    parser.Close();
    EXPECT_EQ(parser.reader, nullptr);
    EXPECT_EQ(parser.context, nullptr);
    EXPECT_EQ(parser.fileTypeBox, nullptr);
    EXPECT_EQ(parser.movieBox, nullptr);
    EXPECT_EQ(parser.fragmentCount, 0u);
    parser.Close();
    // A second walk on the same parser starts afresh.
    EXPECT_EQ(parser.ParseFile(file.Path16().c_str()), 0);
    EXPECT_EQ(parser.LastReason(), 103);
}

TEST(Walk, NonAsciiPathOutsideTheBmp) {
    // U+00E9 and U+1F3B5 (a surrogate pair in UTF-16).
    std::string dir = TempDir();
    std::string path = dir + "/tarvix-caf\xC3\xA9-\xF0\x9F\x8E\xB5.mp4";
    WriteBytes(path, Ftyp());
    std::u16string path16 = Utf8ToUtf16(path);
    ASSERT_NE(path16.find(char16_t(0xD83C)), std::u16string::npos);
    Mp4FileParser parser;
    parser.ParseFile(path16.c_str());
    EXPECT_EQ(parser.LastReason(), 103);  // opened and walked, not reason 1
    std::remove(path.c_str());
}

}  // namespace
