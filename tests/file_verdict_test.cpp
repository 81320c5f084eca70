// The verdict of whole files: which tracks count as protected, and that a failed parse answers 0.
#include <gtest/gtest.h>
#include "SampleFiles.h"
#include "TestFiles.h"
#include "tarvix.h"

using namespace bb;

namespace {

int32_t Judge(const Bytes& file) {
    TempFile temp(file);
    return JudgeMP4HaveDRM(temp.Path16().c_str());
}

Bytes SoundStsd(const std::string& codingName, const std::vector<Bytes>& children = {}) {
    return Stsd({AudioEntry(codingName, AudioFields{}, children)});
}
Bytes VideoStsd(const std::string& codingName) { return Stsd({VisualEntry(codingName, VisualFields{}, {AvcC()})}); }

TEST(FileVerdict, BundledSamples) {
    const struct {
        const char* name;
        Bytes file;
        int32_t verdict;
    } cases[] = {
        {"protected audio", ProtectedAudioFile(), 1},
        {"clear audio", ClearAudioFile(), 0},
        {"clear video", ClearVideoFile(), 0},
        {"quicktime twos", QuickTimeTwosFile(), 0},
        {"drms in hint track", DrmsInHintTrackFile(), 0},
        {"broken protected audio", BrokenProtectedAudioFile(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Judge(c.file), c.verdict) << c.name;
}

TEST(FileVerdict, OnlyDrmsInVideoOrSoundTracksCounts) {
    const struct {
        const char* name;
        std::vector<TrackSpec> tracks;
        int32_t verdict;
    } cases[] = {
        {"soun drms", {SpecFor(1, "soun", SoundStsd("drms"))}, 1},
        {"vide drms", {SpecFor(1, "vide", VideoStsd("drms"))}, 1},
        {"hint drms", {SpecFor(1, "hint", SoundStsd("drms"))}, 0},
        {"meta drms", {SpecFor(1, "meta", SoundStsd("drms"))}, 0},
        {"text drms", {SpecFor(1, "text", SoundStsd("drms"))}, 0},
        {"soun DRMS", {SpecFor(1, "soun", SoundStsd("DRMS"))}, 0},
        {"vide Drms", {SpecFor(1, "vide", VideoStsd("Drms"))}, 0},
        {"soun enca", {SpecFor(1, "soun", SoundStsd("enca"))}, 0},
        {"soun mp4a, then vide drms",
         {SpecFor(1, "soun", SoundStsd("mp4a")), SpecFor(2, "vide", VideoStsd("drms"))},
         1},
        {"vide avc1, then soun drms",
         {SpecFor(1, "vide", VideoStsd("avc1")), SpecFor(2, "soun", SoundStsd("drms"))},
         1},
        {"soun mp4a first entry, drms second",
         {SpecFor(1, "soun", Stsd({AudioEntry("mp4a", AudioFields{}), AudioEntry("drms", AudioFields{})}))},
         0},
        // The esds renames the coding name, and the renamed track is judged.
        {"soun drms renamed MP3 by its esds", {SpecFor(1, "soun", SoundStsd("drms", {Esds(0x6B, {0x01})}))}, 0},
        {"soun drms with AAC esds", {SpecFor(1, "soun", SoundStsd("drms", {Esds(0x40, {0x12, 0x10})}))}, 1},
        // An MPEG track's description fails the parse, and with it the drms track before it.
        {"soun drms, then MPEG", {SpecFor(1, "soun", SoundStsd("drms")), SpecFor(2, "MPEG", SoundStsd("mp4a"))}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Judge(MovieFile(VideoFtyp(), c.tracks)), c.verdict) << c.name;
}

TEST(FileVerdict, QuickTimeMovieWithoutFileType) {
    TrackSpec sound = SpecFor(1, "soun", SoundStsd("drms"));
    sound.quickTimeHandler = true;
    EXPECT_EQ(Judge(MovieFile({}, {sound})), 1);
    sound.stsd = SoundStsd("ima4");
    EXPECT_EQ(Judge(MovieFile({}, {sound})), 0);
}

TEST(FileVerdict, RecordsThatWereNeverFilledTakePart) {
    // A track with a zero handler and no description leaves an empty record ahead of the
    // protected one.
    Bytes protectedTrack = TrackBox(SpecFor(2, "soun", SoundStsd("drms")), 0);
    Bytes emptyTrack = Trak(Tkhd(1), {}, Mdia(Mdhd(1000, 0), std::string(4, '\0')));
    Bytes file = Cat({VideoFtyp(), Movie({Mvhd(600, 0), emptyTrack, protectedTrack}), Mdat(16)});
    EXPECT_EQ(Judge(file), 1);
}

TEST(FileVerdict, FailedWalkAnswersZero) {
    const Bytes protectedFile = ProtectedAudioFile();
    EXPECT_EQ(Judge(protectedFile), 1);
    // A failing top-level box after the movie.
    EXPECT_EQ(Judge(Cat({protectedFile, U32(1), Str("mdat"), U64(4)})), 0);
    // A sample table child that fails after the description was read.
    TrackSpec track = SpecFor(1, "soun", SoundStsd("drms"));
    Bytes trak = Trak(Tkhd(1), {},
                      Box("mdia", {Mdhd(44100, 0), Hdlr("soun"),
                                   Box("minf", {Smhd(), Dinf(), Box("stbl", {track.stsd, Box("stsd")})})}));
    EXPECT_EQ(Judge(Cat({AudioFtyp(), Movie({Mvhd(600, 0), trak}), Mdat(16)})), 0);
    // No movie box at all.
    EXPECT_EQ(Judge(Cat({AudioFtyp(), Mdat(64)})), 0);
}

// Every cut of a protected file answers 0 or 1 (the sanitizer build checks the reads).
TEST(FileVerdict, EveryTruncationAnswers) {
    const Bytes file = Cat({ProtectedAudioFile(), ClearVideoFile()});
    for (size_t cut = 0; cut <= file.size(); cut += 3) {
        const int32_t verdict = Judge(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_TRUE(verdict == 0 || verdict == 1) << cut;
    }
}

}  // namespace
