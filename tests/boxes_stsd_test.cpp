/*
 * Checks how a sample description becomes the properties of the current track. The description box
 * picks the audio or the visual entry parser by the track's handler type and lets it read the
 * first entry. That parser stores the fixed fields in the track and then looks at the entry's
 * child boxes, which can add a decoder configuration or replace the coding name. The tests
 * therefore build an entry, parse it against a context with one track and read the outcome from
 * that track. The handler and the file kind have to be set before the parse, since both steer it.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "BoxSTSD.h"
#include "DecoderConfig.h"
#include "ParseHelpers.h"
#include "SampleEntries.h"

using namespace bb;

namespace {

constexpr FileKind kIso = FileKind::kIso;
constexpr FileKind kQt = FileKind::kQuickTime;

// Holds no box, only the context. The description object is gone by the time a test looks at the
// track, so whatever the parser stores there, the configuration bytes included, must not depend on
// it.
struct StsdRun {
    std::unique_ptr<ParseContext> context;
    int result = 0;
    int64_t end = 0;  // where the reader stopped
    TrackInfo* Track() { return context->GetCurrentTrack(); }
};

// Parses `stsd` for a track with the given handler, as its sample table would.
StsdRun ParseStsd(const Bytes& stsd, FourCC handler, FileKind fileKind = kIso) {
    StsdRun run;
    run.context = ContextWithTrack(1, handler, fileKind);
    BoxSTSD box;
    Parsed p = ParseBox(box, stsd, run.context.get());
    run.result = p.result;
    run.end = p.reader->Tell();
    return run;
}

// Parses one sample entry as the description does: from its coding name, payload = size - 4.
template <typename T>
Parsed ParseEntry(T& parser, const Bytes& entry, ParseContext* context, int64_t payload = -1) {
    // An entry parser starts at the coding name, because the description has already read the
    // 4-byte size. Skipping those bytes here puts the reader in the same place.
    Parsed out{0, Reader(entry)};
    out.reader->Skip(4);
    // A negative payload stands for the whole entry. Tests that need a shorter one pass it
    // themselves, and it counts from the coding name.
    if (payload < 0) payload = static_cast<int64_t>(entry.size()) - 4;
    out.result = parser.Parse(out.reader.get(), payload, context);
    return out;
}

// Copies the bytes so they can be compared by value. A track without a configuration gives an
// empty vector, which is also what a configuration of length 0 would give, so tests that care
// about the difference look at the pointer.
Bytes ConfigOf(const TrackInfo* track) {
    if (!track->decoderConfig) return {};
    return Bytes(track->decoderConfig, track->decoderConfig + track->decoderConfigSize);
}

// Copies the characters in memory order, as they stand in a file. The string must have at least
// four characters; spaces count, as in "raw ".
FourCC Fcc(const char* s) {
    FourCC f;
    std::memcpy(&f, s, 4);
    return f;
}

// The extension has to match the version: none for 0, SoundV1 for 1 and SoundV2 for 2. Nothing
// here checks that they agree.
AudioFields Sound(uint32_t sampleSize = 16, uint32_t version = 0, Bytes extension = {}) {
    AudioFields f;
    f.sampleSize = sampleSize;
    f.version = version;
    f.extension = std::move(extension);
    return f;
}

// ---- BoxSTSD ----

TEST(BoxSTSD, DispatchGoesByHandlerTypeNotCodingName) {
    // The same drms entry under each handler; only vide and soun read it.
    const Bytes stsd = Stsd({AudioEntry("drms", Sound())});
    // A handler other than vide or soun skips the entry and still succeeds, leaving the coding
    // name at 0. The match is exact, so "SOUN" counts as unknown. MPEG is the one handler that
    // makes the description fail.
    const struct {
        const char* handler;
        int result;
        FourCC format;
    } cases[] = {
        {"soun", 1, fourcc::drms},
        {"vide", 1, fourcc::drms},
        {"hint", 1, 0},
        {"meta", 1, 0},
        {"text", 1, 0},
        {"SOUN", 1, 0},
        {"MPEG", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        StsdRun run = ParseStsd(Cat({stsd, Str("next")}), Fcc(c.handler));
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.Track()->sampleFormat, c.format);
    }
    // With no handler known yet there is nothing to choose a parser by. The description is skipped
    // as a whole, so a track whose hdlr comes later gets no coding name from it.
    StsdRun before = ParseStsd(stsd, 0);  // parsed ahead of the track's hdlr
    EXPECT_EQ(before.result, 1);
    EXPECT_EQ(before.Track()->sampleFormat, 0u);
    EXPECT_EQ(before.end, static_cast<int64_t>(stsd.size()));
}

// Both orders are tried, so the result cannot come from a preference for one coding name. The
// reader still ends behind the second entry, although that one is not parsed.
TEST(BoxSTSD, OnlyTheFirstEntryIsRead) {
    Bytes stsd = Stsd({AudioEntry("mp4a", Sound()), AudioEntry("drms", Sound())});
    StsdRun run = ParseStsd(stsd, fourcc::soun);
    EXPECT_EQ(run.Track()->sampleFormat, MakeFourCC("mp4a"));
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));

    StsdRun protectedFirst = ParseStsd(Stsd({AudioEntry("drms", Sound()), AudioEntry("mp4a", Sound())}), fourcc::soun);
    EXPECT_EQ(protectedFirst.Track()->sampleFormat, fourcc::drms);
    EXPECT_EQ(protectedFirst.Track()->bitsPerSample, 0);
}

TEST(BoxSTSD, EntrySizeZeroTakesTheRestOfThePayload) {
    // An esds as first child; with the size given as 0 the entry still reaches it.
    Bytes entry = AudioEntry("mp4a", Sound(), {Esds(0x6B, {0x01})});
    // Clears the size after the entry has been built, so all else in it stays valid.
    std::memset(entry.data(), 0, 4);
    Bytes stsd = Box("stsd", std::vector<Bytes>{U32(0), U32(1), entry});
    StsdRun run = ParseStsd(stsd, fourcc::soun);
    EXPECT_EQ(run.result, 1);
    // The entry says mp4a, and "MP3 " can only come from the esds child. It therefore proves that
    // the computed size was large enough to include the children.
    EXPECT_EQ(run.Track()->sampleFormat, MakeFourCC("MP3 "));
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
}

// A context without tracks and no context at all are treated alike: the payload is skipped, the
// result is 1 and no entry parser is created. A caller cannot tell from the result that nothing
// was stored.
TEST(BoxSTSD, WithoutCurrentTrackSkipsAndSucceeds) {
    Bytes stsd = Stsd({AudioEntry("drms", Sound())});
    ParseContext empty;
    for (ParseContext* context : {&empty, static_cast<ParseContext*>(nullptr)}) {
        BoxSTSD box;
        Parsed p = ParseBox(box, stsd, context);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(stsd.size()));
        EXPECT_EQ(box.entry, nullptr);
    }
    // The entry parsers on their own store nothing either.
    Bytes entry = AudioEntry("drms", Sound());
    BoxSTSD::AudioSampleEntry audio;
    Parsed a = ParseEntry(audio, entry, &empty);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.reader->Tell(), static_cast<int64_t>(entry.size()));
    BoxSTSD::VisualSampleEntry visual;
    // The visual parser is given an audio entry on purpose. Without a track it only has to move to
    // the end of the payload, so the contents do not matter.
    Parsed v = ParseEntry(visual, entry, nullptr);
    EXPECT_EQ(v.result, 1);
    EXPECT_EQ(v.reader->Tell(), static_cast<int64_t>(entry.size()));
}

TEST(BoxSTSD, ArgumentChecks) {
    BoxSTSD box;
    auto context = ContextWithTrack(1, fourcc::soun);
    EXPECT_EQ(box.Parse(nullptr, 100, context.get()), 0);
    // An empty payload is an error, unlike for the sample table box, where it succeeds. This is
    // what makes a table with a bare stsd child fail.
    EXPECT_EQ(ParseBox(box, Stsd({}), context.get(), 0).result, 0);
}

// Every cut of a description, with the payload size still claiming the whole, parses without
// reading outside the bytes and ends at the end of the declared payload.
TEST(BoxSTSD, TruncatedDescriptionsEndAtTheirDeclaredEnd) {
    // The entries are chosen for their nested reads: visual children with lengths of their own, a
    // wave behind four stray bytes, a version 2 sound extension and a stored alac box. Each cut
    // ends the data inside another of these reads.
    const struct {
        Bytes stsd;
        FourCC handler;
        FileKind fileKind;
    } cases[] = {
        {Stsd({VisualEntry("SVQ3", VisualFields{},
                           {Box("SMI ", {Str("SEQH"), U32(6), Zeros(6)}), AvcC(), Esds(0x6A, {1, 2})})}),
         fourcc::vide, kIso},
        {Stsd({AudioEntry("in24", Sound(24, 1, SoundV1(1, 3, 6, 3)),
                          {U32(0), Box("wave", {Box("frma", {Str("in24")}), Box("enda", {U16(1)})})})}),
         fourcc::soun, kQt},
        {Stsd({AudioEntry("QDM2", Sound(16, 2, SoundV2(44100, 2)), {Box("wave", {U32(0)})})}), fourcc::soun, kQt},
        {Stsd({AudioEntry("alac", Sound(), {Box("alac", {U32(0), Zeros(24)})})}), fourcc::soun, kIso},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        const int64_t declared = static_cast<int64_t>(c.stsd.size()) - 8;
        // Starts with the bare box header and includes the full length, so the uncut description
        // runs through the same checks.
        for (size_t cut = 8; cut <= c.stsd.size(); ++cut) {
            SCOPED_TRACE(cut);
            Bytes prefix(c.stsd.begin(), c.stsd.begin() + static_cast<std::ptrdiff_t>(cut));
            auto context = ContextWithTrack(1, c.handler, c.fileKind);
            BoxSTSD box;
            Parsed p = ParseBox(box, prefix, context.get(), declared);
            EXPECT_EQ(p.result, 1);
            // For every shorter cut this position lies behind the last byte. The parser has to go
            // by the declared size, not by how much data was there.
            EXPECT_EQ(p.reader->Tell(), 8 + declared);
        }
    }
}

// ---- Audio entries ----

TEST(AudioSampleEntry, PcmSubstitutions) {
    const struct {
        const char* name;
        // The sample size as the entry states it. Together with the coding name it decides the
        // stored name, for example twos with 8 bits is stored as sowt and with 24 bits as in24.
        uint32_t sampleSize;
        const char* format;
        // The stored depth, which can differ from the size in the entry: ulaw gives 8 even when
        // the entry says 16, and "raw " stays at 8 with 24 given. It is 0 for mp4a and drms,
        // whatever their entry says.
        int32_t bits;
    } cases[] = {
        {"twos", 8, "sowt", 8},   {"sowt", 8, "sowt", 8},   {"lpcm", 8, "sowt", 8},   {"twos", 24, "in24", 24},
        {"sowt", 24, "in24", 24}, {"lpcm", 24, "in24", 24}, {"raw ", 16, "twos", 16}, {"NONE", 16, "twos", 16},
        {"twos", 16, "twos", 16}, {"sowt", 16, "sowt", 16}, {"raw ", 8, "raw ", 8},   {"raw ", 24, "raw ", 8},
        {"in24", 24, "in24", 24}, {"in32", 32, "in32", 32}, {"ulaw", 16, "ulaw", 8},  {"Twos", 8, "sowt", 8},
        {"mp4a", 16, "mp4a", 0},  {"drms", 8, "drms", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.sampleSize));
        StsdRun run = ParseStsd(Stsd({AudioEntry(c.name, Sound(c.sampleSize))}), fourcc::soun);
        EXPECT_EQ(run.Track()->sampleFormat, Fcc(c.format));
        EXPECT_EQ(run.Track()->bitsPerSample, c.bits);
    }
}

TEST(AudioSampleEntry, FixedFieldsAndOverwrite) {
    AudioFields f = Sound(16);
    f.channels = 6;
    // The rate is a 16.16 fixed-point number, so this is just under 48001. Rounding instead of
    // cutting off would give 48001.
    f.rate = (48000u << 16) | 0xFFFF;  // the fraction is dropped
    auto context = ContextWithTrack(1, fourcc::soun);
    // Puts a name in place beforehand to show that an audio entry replaces it. A visual entry
    // would leave it alone.
    context->GetCurrentTrack()->sampleFormat = MakeFourCC("old ");
    BoxSTSD box;
    ParseBox(box, Stsd({AudioEntry("sowt", f)}), context.get());
    TrackInfo* track = context->GetCurrentTrack();
    EXPECT_EQ(track->sampleFormat, MakeFourCC("sowt"));
    EXPECT_EQ(track->channelCount, 6);
    EXPECT_EQ(track->sampleRate, 48000u);
    EXPECT_EQ(track->bitsPerSample, 16);
}

// In a version 0 entry samr overrides what the file says: 2 channels, 8 bits and 16000 become 1,
// 16 and 8000. The version 2 extension is read after that and wins, so its 2 channels and 16000
// stay.
TEST(AudioSampleEntry, SamrIsMonoSixteenBitEightKilohertz) {
    AudioFields v0 = Sound(8);
    v0.channels = 2;
    v0.rate = 16000u << 16;
    StsdRun plain = ParseStsd(Stsd({AudioEntry("samr", v0)}), fourcc::soun);
    EXPECT_EQ(plain.Track()->channelCount, 1);
    EXPECT_EQ(plain.Track()->bitsPerSample, 16);
    EXPECT_EQ(plain.Track()->sampleRate, 8000u);

    StsdRun v2 = ParseStsd(Stsd({AudioEntry("samr", Sound(16, 2, SoundV2(16000.0, 2)))}), fourcc::soun);
    EXPECT_EQ(v2.Track()->channelCount, 2);
    EXPECT_EQ(v2.Track()->bitsPerSample, 16);
    EXPECT_EQ(v2.Track()->sampleRate, 16000u);
}

// Rates that are not finite and rates that round below zero become 0, and those too large stop at
// 2^32 - 1. The limits must be applied before the conversion, because turning an out-of-range
// double into an integer is undefined in C++. For example -0.7 + 0.5 is still negative and gives
// 0, and 4294967294.6 rounds to the largest value that fits.
TEST(AudioSampleEntry, VersionTwoRateIsRoundedHalfUp) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double rate;
        uint32_t expected;
    } cases[] = {
        {44100.0, 44100},
        {44100.5, 44101},
        {44100.49, 44100},
        {0.5, 1},
        {0.0, 0},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
        {-0.7, 0},
        {-5000.0, 0},
        {4294967294.6, 4294967295u},
        {1e300, 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // The rounding is checked once on its own and once through a whole entry, so a failure
        // shows whether the arithmetic or the reading of the field is at fault.
        EXPECT_EQ(RoundSampleRate(c.rate), c.expected);
        StsdRun run = ParseStsd(Stsd({AudioEntry("lpcm", Sound(16, 2, SoundV2(c.rate, 3)))}), fourcc::soun, kQt);
        EXPECT_EQ(run.Track()->sampleRate, c.expected);
        EXPECT_EQ(run.Track()->channelCount, 3);
        EXPECT_EQ(run.Track()->samplesPerPacket, 0);
    }
}

// The same bytes are parsed as both file kinds. In an ISO file the compression ID and the packet
// fields stay 0, although the entry has version 1 and carries them. The negative ID checks that
// the sign survives.
TEST(AudioSampleEntry, QuickTimeFieldsOnlyInQuickTimeFiles) {
    AudioFields f = Sound(16, 1, SoundV1(1024, 400, 800, 2));
    f.compressionId = -2;
    Bytes stsd = Stsd({AudioEntry("mp4a", f)});
    StsdRun qt = ParseStsd(stsd, fourcc::soun, kQt);
    EXPECT_EQ(qt.Track()->compressionId, -2);
    EXPECT_EQ(qt.Track()->samplesPerPacket, 1024);
    EXPECT_EQ(qt.Track()->bytesPerPacket, 400u);
    EXPECT_EQ(qt.Track()->bytesPerFrame, 800);
    EXPECT_EQ(qt.end, static_cast<int64_t>(stsd.size()));

    StsdRun iso = ParseStsd(stsd, fourcc::soun, kIso);
    EXPECT_EQ(iso.Track()->compressionId, 0);
    EXPECT_EQ(iso.Track()->samplesPerPacket, 0);
    EXPECT_EQ(iso.Track()->bytesPerPacket, 0u);
    EXPECT_EQ(iso.Track()->bytesPerFrame, 0);
}

// In QuickTime files ima4 gets 64, 34 and 68 for values the entry leaves out or gives as 0. Each
// is filled in by itself: 128, 0 and 70 become 128, 34 and 70. ISO files get no defaults.
TEST(AudioSampleEntry, Ima4DefaultsInQuickTimeFiles) {
    const struct {
        uint32_t version;
        Bytes extension;
        FileKind fileKind;
        int32_t samplesPerPacket;
        uint32_t bytesPerPacket;
        int32_t bytesPerFrame;
    } cases[] = {
        {0, {}, kQt, 64, 34, 68},
        {0, {}, kIso, 0, 0, 0},
        {1, SoundV1(0, 0, 0, 2), kQt, 64, 34, 68},
        {1, SoundV1(128, 0, 70, 2), kQt, 128, 34, 70},
        {2, SoundV2(8000, 2), kQt, 64, 34, 68},
    };
    for (const auto& c : cases) {
        // Joins version and file kind into one number, since version 0 appears with both kinds.
        SCOPED_TRACE(c.version * 10 + static_cast<int>(c.fileKind));
        StsdRun run =
            ParseStsd(Stsd({AudioEntry("ima4", Sound(16, c.version, c.extension))}), fourcc::soun, c.fileKind);
        EXPECT_EQ(run.Track()->samplesPerPacket, c.samplesPerPacket);
        EXPECT_EQ(run.Track()->bytesPerPacket, c.bytesPerPacket);
        EXPECT_EQ(run.Track()->bytesPerFrame, c.bytesPerFrame);
    }
}

// The two entries hold the same children in a different order. With sinf in front the esds is not
// looked for, so the name stays drms and no configuration is stored.
TEST(AudioSampleEntry, IsoFilesLookAtTheFirstChildOnly) {
    StsdRun first = ParseStsd(Stsd({AudioEntry("drms", Sound(), {Esds(0x69, {0x01}), Box("sinf")})}), fourcc::soun);
    EXPECT_EQ(first.Track()->sampleFormat, MakeFourCC("MP3 "));

    StsdRun second = ParseStsd(Stsd({AudioEntry("drms", Sound(), {Box("sinf"), Esds(0x69, {0x01})})}), fourcc::soun);
    EXPECT_EQ(second.Track()->sampleFormat, fourcc::drms);
    EXPECT_EQ(second.Track()->decoderConfig, nullptr);
}

// The value 0x40 leaves the coding name as it is, while 0x69 in the test above turns drms into
// "MP3 ". The configuration is stored either way and holds only the bytes inside the descriptor.
TEST(AudioSampleEntry, EsdsChildStoresTheConfiguration) {
    Bytes stsd = Stsd({AudioEntry("drms", Sound(), {Esds(0x40, {0x12, 0x10})})});
    StsdRun run = ParseStsd(stsd, fourcc::soun);
    EXPECT_EQ(run.Track()->sampleFormat, fourcc::drms);
    EXPECT_EQ(ConfigOf(run.Track()), (Bytes{0x12, 0x10}));
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
}

TEST(AudioSampleEntry, AlacChildIsStoredWithItsHeader) {
    // The whole box is kept, its 8 bytes of size and type included. This differs from avcC in a
    // visual entry, where only the payload is stored, so a reader of the configuration must know
    // which one it has.
    Bytes alac = Box("alac", {U32(0), U32(4096), U8(0), U8(16), Zeros(18)});
    Bytes stsd = Stsd({AudioEntry("alac", Sound(), {alac})});
    StsdRun run = ParseStsd(stsd, fourcc::soun);
    EXPECT_EQ(ConfigOf(run.Track()), alac);
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));

    // A child that claims more than the file holds stores nothing.
    Bytes huge = BoxWithSize(0x7FFFFFF0, "alac", {U32(0)});
    StsdRun big = ParseStsd(Stsd({AudioEntry("alac", Sound(), {huge})}), fourcc::soun);
    EXPECT_EQ(big.Track()->decoderConfig, nullptr);
}

TEST(AudioSampleEntry, QuickTimeSearchFindsWaveBehindExtraBytes) {
    // The enda box with value 1 turns the coding name into its reverse, "42ni". That name is the
    // sign that wave was reached, and "in24" means that it was not.
    Bytes wave = Box("wave", {Box("frma", {Str("in24")}), Box("enda", {U16(1)}), U32(8), U32(0)});
    // The search looks for the atom in steps of four bytes. Four stray bytes are passed, but with
    // six the atom starts between two steps and is missed.
    const struct {
        std::vector<Bytes> children;
        FileKind fileKind;
        const char* format;
    } cases[] = {
        {{wave}, kQt, "42ni"},
        {{U32(0), wave}, kQt, "42ni"},                    // four stray bytes ahead of the atom
        {{U32(0), U16(0), wave}, kQt, "in24"},            // the search moves in steps of four
        {{U32(0), wave}, kIso, "in24"},                   // only QuickTime files search
        {{Box("chan", {Zeros(12)}), wave}, kQt, "in24"},  // chan ends the search, wave is not reached
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Bytes stsd = Stsd({AudioEntry("in24", Sound(24, 1, SoundV1(1, 3, 6, 3)), c.children)});
        StsdRun run = ParseStsd(stsd, fourcc::soun, c.fileKind);
        EXPECT_EQ(run.Track()->sampleFormat, Fcc(c.format));
        EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
    }
}

// For QDM2 the complete wave atom, header included, is the configuration. The boxes inside it are
// kept as raw bytes and the coding name does not change.
TEST(AudioSampleEntry, Qdm2WaveBecomesTheConfiguration) {
    Bytes wave = Box("wave", {Box("frma", {Str("QDM2")}), Box("QDCA", {U32(1)}), U32(8), U32(0)});
    Bytes stsd = Stsd({AudioEntry("QDM2", Sound(16, 1, SoundV1(2048, 0, 0, 2)), {wave})});
    StsdRun run = ParseStsd(stsd, fourcc::soun, kQt);
    EXPECT_EQ(run.Track()->sampleFormat, MakeFourCC("QDM2"));
    EXPECT_EQ(ConfigOf(run.Track()), wave);
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
}

TEST(AudioSampleEntry, ChildSizesBelowEightAreNotFollowed) {
    for (uint32_t size : {1u, 4u, 7u}) {
        SCOPED_TRACE(size);
        // A complete esds with 0x69 is placed inside the undersized one. If the parser went on
        // into the bytes behind the header, the name would become "MP3 " instead of staying drms.
        Bytes stsd = Stsd({AudioEntry("drms", Sound(), {BoxWithSize(size, "esds", {Esds(0x69, {1})})})});
        StsdRun run = ParseStsd(stsd, fourcc::soun);
        EXPECT_EQ(run.Track()->sampleFormat, fourcc::drms);
        EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
    }
}

// ---- Visual entries ----

TEST(VisualSampleEntry, FixedFields) {
    VisualFields f;
    f.width = 1920;
    f.height = 1080;
    f.depth = 24;
    Bytes stsd = Stsd({VisualEntry("avc1", f, {AvcC()})});
    StsdRun run = ParseStsd(stsd, fourcc::vide);
    TrackInfo* track = run.Track();
    EXPECT_EQ(track->sampleFormat, MakeFourCC("avc1"));
    EXPECT_EQ(track->width, 1920u);
    EXPECT_EQ(track->height, 1080u);
    EXPECT_EQ(track->depth, 24u);
    // Only the payload of avcC is stored, without its 8-byte header.
    EXPECT_EQ(ConfigOf(track), Payload(AvcC()));
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
}

// A first byte of up to 31 is taken as a length and dropped; the following 31 bytes move to the
// front and a zero fills the last place. From 32 on it counts as text and the field is kept
// unchanged. So 31 followed by x's loses its first byte, while 32 followed by y's keeps it.
TEST(VisualSampleEntry, CompressorNameForms) {
    Bytes plain = Str("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");  // 32 bytes, first byte 'A' = 65
    Bytes shortCount = Cat({U8(3), Str("abcdef")});         // the count does not shorten the copy
    shortCount.resize(32, 0);
    Bytes fullCount = Cat({U8(31), Fill(31, 'x')});
    const struct {
        Bytes field;
        Bytes recorded;
    } cases[] = {
        {CountedName("Hello"), Cat({Str("Hello"), Zeros(27)})},
        {shortCount, Cat({Str("abcdef"), Zeros(26)})},
        {fullCount, Cat({Fill(31, 'x'), Zeros(1)})},
        {Cat({U8(32), Fill(31, 'y')}), Cat({U8(32), Fill(31, 'y')})},
        {plain, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        VisualFields f;
        f.compressorName = c.field;
        StsdRun run = ParseStsd(Stsd({VisualEntry("mp4v", f)}), fourcc::vide);
        // Compares all 32 bytes, so the zeros behind the name are checked as well as the text.
        EXPECT_EQ(Bytes(run.Track()->compressorName, run.Track()->compressorName + 32), c.recorded);
    }
}

// A visual entry sets the coding name only when the track has none, while an audio entry always
// writes its own. The first half therefore ends with jpeg and the second with drms.
TEST(VisualSampleEntry, KeepsAnEarlierCodingNameWhileAudioOverwrites) {
    auto context = ContextWithTrack(1, fourcc::vide);
    context->GetCurrentTrack()->sampleFormat = MakeFourCC("jpeg");
    BoxSTSD visual;
    ParseBox(visual, Stsd({VisualEntry("drms", VisualFields{})}), context.get());
    EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, MakeFourCC("jpeg"));

    // Turns the same track into a sound track, so the audio entry starts with the jpeg that the
    // visual entry left in place.
    context->GetCurrentTrack()->handlerType = fourcc::soun;
    BoxSTSD audio;
    ParseBox(audio, Stsd({AudioEntry("drms", Sound())}), context.get());
    EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, fourcc::drms);
}

TEST(VisualSampleEntry, ChildrenNeedAPayloadOfNinetyBytes) {
    Bytes entry = VisualEntry("avc1", VisualFields{}, {Box("avcC")});  // payload 82 + 8
    // The fixed part is 82 bytes from the coding name on, and a child needs at least 8 for its
    // header. At 89 the children are not looked at, at 90 the avcC is read. Both runs end at the
    // declared payload.
    for (int64_t payload : {89, 90}) {
        auto context = ContextWithTrack(1, fourcc::vide);
        BoxSTSD::VisualSampleEntry parser;
        Parsed p = ParseEntry(parser, entry, context.get(), payload);
        EXPECT_EQ(p.reader->Tell(), 4 + payload);
        // The avcC is empty, so a stored configuration of length 0 still has a pointer that is not
        // null. Checking the bytes would not tell the two runs apart.
        EXPECT_EQ(context->GetCurrentTrack()->decoderConfig != nullptr, payload == 90) << payload;
    }
}

// Unlike an audio entry in an ISO file, a visual entry goes through its children: the esds is
// found behind btrt. Its 0x6A also replaces the mp4v that the entry had just set.
TEST(VisualSampleEntry, EsdsAndOtherChildren) {
    Bytes stsd =
        Stsd({VisualEntry("mp4v", VisualFields{},
                          {Box("btrt", {Zeros(12)}), Esds(0x6A, {0x00, 0x00, 0x01}), Box("pasp", {U32(1), U32(1)})})});
    StsdRun run = ParseStsd(stsd, fourcc::vide);
    EXPECT_EQ(run.Track()->sampleFormat, MakeFourCC("MP1V"));
    EXPECT_EQ(ConfigOf(run.Track()), (Bytes{0x00, 0x00, 0x01}));
    EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
}

TEST(VisualSampleEntry, ChildSizesBelowEightEndTheChildren) {
    // The first bad child has the form of a box with a 64-bit size, which is not followed here. In
    // both cases the children end there, so the valid avcC behind it is not read and no
    // configuration is stored.
    for (Bytes bad : {BoxWithSize(1, "avcC", {U64(16)}), BoxWithSize(7, "xxxx")}) {
        // Puts the big-endian size together from its four bytes, only to name the case in a
        // failure message.
        SCOPED_TRACE(::testing::Message()
                     << "child of size " << ((bad[0] << 24) | (bad[1] << 16) | (bad[2] << 8) | bad[3]));
        Bytes stsd = Stsd({VisualEntry("avc1", VisualFields{}, {bad, AvcC()})});
        StsdRun run = ParseStsd(stsd, fourcc::vide);
        EXPECT_EQ(run.Track()->decoderConfig, nullptr);
        EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
    }
    // Size 0 runs to the end of the entry.
    Bytes stsd = Stsd({VisualEntry("avc1", VisualFields{}, {BoxWithSize(0, "avcC", {U32(0x01020304)})})});
    StsdRun run = ParseStsd(stsd, fourcc::vide);
    EXPECT_EQ(ConfigOf(run.Track()), (Bytes{1, 2, 3, 4}));
}

// The expected configuration has a 90-byte prefix, the coding name and 86 zeros, followed by the
// sequence header with its own 8 bytes of tag and length.
Bytes SmiConfig(const Bytes& header) { return Cat({Str("SVQ3"), Zeros(86), header}); }

// The length behind SEQH decides how much is copied. In the first case that is 8 + 5 = 13 bytes,
// and the three zeros behind them are left out. A length that is zero, negative when read as
// signed, or larger than the child leaves the track without a configuration.
TEST(VisualSampleEntry, SmiSequenceHeaderBehindTheSvq3Prefix) {
    Bytes small = Cat({Str("SEQH"), U32(5), Bytes{1, 2, 3, 4, 5}});
    Bytes large = Cat({Str("SEQH"), U32(2000), Fill(2000, 0x5A)});  // more than a 1000-byte scratch read
    const struct {
        Bytes smiPayload;
        Bytes config;
    } cases[] = {
        {Cat({small, Zeros(3)}), SmiConfig(small)},          {large, SmiConfig(large)},
        {Cat({Str("SEQH"), U32(0), Zeros(4)}), {}},           // nothing enclosed
        {Cat({Str("SEQH"), U32(0xFFFFFFFF), Zeros(4)}), {}},  // negative length
        {Cat({Str("SEQH"), U32(5000), Zeros(900)}), {}},      // claims more than the child holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        // The free box behind the SMI child checks that the walk goes on from the child's declared
        // end, even when the sequence header was refused.
        Bytes stsd = Stsd({VisualEntry("SVQ3", VisualFields{}, {Box("SMI ", {c.smiPayload}), Box("free")})});
        StsdRun run = ParseStsd(stsd, fourcc::vide);
        EXPECT_EQ(ConfigOf(run.Track()), c.config);
        EXPECT_EQ(run.end, static_cast<int64_t>(stsd.size()));
    }
}

}  // namespace
