// Whole files with a movie: the walk's reason and the track records, plain and compressed.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include "BoxMOOV.h"
#include "MovieBoxes.h"
#include "Mp4FileParser.h"
#include "ParseContext.h"
#include "TestFiles.h"

using namespace bb;

namespace {

// The movie of the fixture files: a video track with an empty edit ahead of its media and a
// sound track whose single edit starts at media time 0.
Bytes MovieChildren() {
    // Durations in the track header and the edits count movie units, 600 to the second: the empty
    // edit (media time -1) lasts 600 units or 1 s, the second 5400 or 9 s, together the header's
    // 6000. Width and height are 16.16 fixed point, hence the shifts.
    Bytes video = Trak(Tkhd(1, 640u << 16, 360u << 16, 0, 0, 6000), {Edts({{600, -1}, {5400, 0}})},
                       Mdia(Mdhd(30000, 300000, Language("eng")), "vide"));
    // The media header is 512 ticks longer than the edit (10 s at 48000 is 480000), so a test can
    // tell which of the two the parser took as the media duration.
    Bytes sound =
        Trak(Tkhd(2, 0, 0, 0x100, 1, 6000), {Edts({{6000, 0}})}, Mdia(Mdhd(48000, 480512, Language("fra"), 1), "soun"));
    // The tests index the parsed tracks by this order: video at 0, sound at 1.
    return Cat({Mvhd(600, 6000), video, sound});
}

// Flattens the model to text, so two parses compare with one EXPECT_EQ and a mismatch prints both.
// A field left out here is not compared by the compressed-movie tests.
std::string Describe(const ParseContext& context) {
    std::ostringstream out;
    out << "movie " << context.movieTimescale << "/" << context.movieDuration << "\n";
    for (const TrackInfo* t : context.tracks) {
        // std::hex stays set on the stream, so std::dec must follow the handler or every later
        // number would print in hex.
        out << "track " << t->trackId << " handler " << std::hex << t->handlerType << std::dec << " media "
            << t->mediaTimescale << "/" << t->mediaDuration << " lang " << t->language << " size " << t->trackWidth
            << "x" << t->trackHeight << " volume " << t->volume << " edits " << int(t->hasEditList) << " movieTs "
            << t->movieTimescale;
        for (const EditEntry& e : t->editList)
            out << " {" << e.segmentDuration << "," << e.mediaTime << "," << e.mediaRate << "}";
        out << "\n";
    }
    return out.str();
}

// Holds copies rather than pointers, because the parser that owns the model is gone by the time a
// test compares two outcomes.
struct Outcome {
    int result;
    int32_t reason;
    std::string model;
    size_t mapped;
};

Outcome ParseFileBytes(const Bytes& bytes) {
    TempFile file(bytes);
    Mp4FileParser parser;
    // Braces evaluate their items left to right, so LastReason() is read after ParseFile() has
    // run. A null context or movie box leaves the empty model and the zero count set here.
    Outcome out{parser.ParseFile(file.Path16().c_str()), parser.LastReason(), "", 0};
    if (parser.context) out.model = Describe(*parser.context);
    if (parser.movieBox) out.mapped = parser.movieBox->trackMap.Count();
    return out;
}

TEST(MovieFile, TwoTracksParseIntoTheirRecords) {
    Bytes file = Cat({Ftyp("isom", {"isom", "mp41"}), Box("moov", {MovieChildren()}), Mdat(64)});
    // Declared before the parser, so the file is destroyed after it.
    TempFile temp(file);
    Mp4FileParser parser;
    // ASSERT rather than EXPECT: the lines below dereference the context, then index its tracks.
    ASSERT_EQ(parser.ParseFile(temp.Path16().c_str()), 1);
    EXPECT_EQ(parser.LastReason(), 0);
    const ParseContext& context = *parser.context;
    EXPECT_EQ(context.movieTimescale, 600u);
    EXPECT_EQ(context.movieDuration, 6000u);
    ASSERT_EQ(context.tracks.Count(), 2u);

    const TrackInfo& video = *context.tracks[0];
    EXPECT_EQ(video.trackId, 1u);
    EXPECT_EQ(video.handlerType, MakeFourCC("vide"));
    EXPECT_EQ(video.mediaTimescale, 30000);
    EXPECT_EQ(video.mediaDuration, 300000u);  // 6000 movie units = 10 s at 30000
    EXPECT_EQ(video.language, Language("eng"));
    EXPECT_EQ(video.trackWidth, 640u << 16);
    EXPECT_EQ(video.trackHeight, 360u << 16);
    EXPECT_EQ(video.volume, 0u);
    EXPECT_EQ(video.hasEditList, 1);
    ASSERT_EQ(video.editList.Count(), 2u);
    EXPECT_EQ(video.editList[0].segmentDuration, 600);
    EXPECT_EQ(video.editList[0].mediaTime, -1);
    // 1.0 in 16.16 fixed point, normal speed.
    EXPECT_EQ(video.editList[0].mediaRate, 0x10000u);
    EXPECT_EQ(video.editList[1].segmentDuration, 5400);
    EXPECT_EQ(video.editList[1].mediaTime, 0);
    EXPECT_EQ(video.movieTimescale, 600u);

    const TrackInfo& sound = *context.tracks[1];
    EXPECT_EQ(sound.trackId, 2u);
    EXPECT_EQ(sound.handlerType, MakeFourCC("soun"));
    EXPECT_EQ(sound.mediaTimescale, 48000);
    EXPECT_EQ(sound.mediaDuration, 480000u);  // the edited 6000 units, not the header's 480512
    EXPECT_EQ(sound.language, Language("fra"));
    EXPECT_EQ(sound.trackWidth, 0u);
    // 1.0 in 8.8 fixed point, full volume.
    EXPECT_EQ(sound.volume, 0x100u);
    EXPECT_EQ(sound.hasEditList, 0);  // one edit at media time 0 is not kept
    EXPECT_TRUE(sound.editList.Empty());

    EXPECT_EQ(parser.movieBox->trackMap.Count(), 2u);
}

TEST(MovieFile, CompressedMovieGivesTheSameModel) {
    Outcome plain = ParseFileBytes(Cat({Ftyp("qt  ", {"qt  "}), Box("moov", {MovieChildren()}), Mdat(64)}));
    // The compressed payload is a whole moov box, header included, so one movie box sits inside
    // another once unpacked.
    Outcome packed =
        ParseFileBytes(Cat({Ftyp("qt  ", {"qt  "}), Movie({Cmov(Box("moov", {MovieChildren()}))}), Mdat(64)}));
    // Stops here if the baseline fails, since two empty models would compare equal.
    ASSERT_EQ(plain.result, 1);
    EXPECT_EQ(packed.result, 1);
    EXPECT_EQ(packed.reason, 0);
    EXPECT_EQ(packed.model, plain.model);
    // The track map is not part of the model text, so it is checked separately.
    EXPECT_EQ(packed.mapped, 2u);
    // A QuickTime file without a file type box, starting with the compressed movie.
    Outcome bare = ParseFileBytes(Cat({Movie({Cmov(Box("moov", {MovieChildren()}))}), Mdat(64)}));
    EXPECT_EQ(bare.result, 1);
    EXPECT_EQ(bare.model, plain.model);
}

TEST(MovieFile, CompressedMovieRunningPastTheEndOfTheFileParses) {
    // The last box of the file: moov and cmov claim 16 bytes more than the file holds and the
    // cmvd (size 0) runs to the end of the cmov. The zlib stream the file does hold is whole.
    Outcome plain = ParseFileBytes(Cat({Ftyp("qt  ", {"qt  "}), Box("moov", {MovieChildren()})}));
    Bytes inner = Box("moov", {MovieChildren()});
    // The payload opens with the unpacked length in 32 bits, followed by the zlib stream.
    Bytes cmvd = BoxWithSize(0, "cmvd", {U32(static_cast<uint32_t>(inner.size())), Deflate(inner)});
    Bytes dcom = Box("dcom", {Str("zlib")});
    // The box's own 8-byte header, its two children, then 16 bytes that are claimed but never
    // written.
    const uint32_t cmovSize = static_cast<uint32_t>(8 + dcom.size() + cmvd.size() + 16);
    Bytes cmov = BoxWithSize(cmovSize, "cmov", {dcom, cmvd});
    Bytes moov = BoxWithSize(cmovSize + 8, "moov", {cmov});
    // Nothing may follow the movie, or its first 16 bytes would fill the claimed gap.
    Outcome packed = ParseFileBytes(Cat({Ftyp("qt  ", {"qt  "}), moov}));
    ASSERT_EQ(plain.result, 1);
    EXPECT_EQ(packed.result, 1);
    EXPECT_EQ(packed.reason, 0);
    EXPECT_EQ(packed.model, plain.model);
    EXPECT_EQ(packed.mapped, 2u);
}

TEST(MovieFile, MovieBoxFailuresFailTheWalk) {
    // Each case spoils one thing in an otherwise plausible movie. In the last, 500 unpacked bytes
    // are promised but the 40 zero bytes are no zlib stream.
    struct Case {
        const char* name;
        Bytes moov;
    } cases[] = {
        {"no movie header", Movie({Track(1, "vide")})},
        {"no tracks", Movie({Mvhd(600, 10)})},
        {"track without media", Movie({Mvhd(600, 10), Box("trak", {Tkhd(1)})})},
        {"corrupt compressed movie",
         Movie({Box("cmov", {Box("dcom", {Str("zlib")}), Box("cmvd", {U32(500), Zeros(40)})})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = ParseFileBytes(Cat({Ftyp("isom", {"isom"}), c.moov, Mdat(16)}));
        EXPECT_EQ(out.result, 0);
        // The reason shows that the walk stopped because a box failed, which the result of 0 alone
        // does not tell.
        EXPECT_EQ(out.reason, Mp4FileParser::kBoxFailed);
    }
}

}  // namespace
