/*
 * Checks how the esds, avcC and wave parsers fill in the current track: the raw decoder
 * configuration bytes and, for sound, the four-character format that later decoding goes by. A
 * test builds a box as bytes, parses it against a context that holds one track, then looks at the
 * track and at the reader. A result of 1 means the box was read past, not that something was
 * stored, so the tests look at the stored bytes or the format separately. The reader must stop at
 * the end of the payload length passed in, even if the contents claim more or less than that.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "BoxAVCC.h"
#include "BoxESDS.h"
#include "BoxWAVE.h"
#include "DecoderConfig.h"
#include "ParseHelpers.h"
#include "SampleEntries.h"

using namespace bb;

namespace {

// A missing buffer and a buffer of size zero both come back as empty bytes. A test that must tell
// them apart has to look at the decoderConfig pointer itself.
Bytes ConfigOf(const TrackInfo* track) {
    if (!track->decoderConfig) return {};
    return Bytes(track->decoderConfig, track->decoderConfig + track->decoderConfigSize);
}

// The format is set before parsing because the outcome depends on it: it decides whether esds and
// wave rename the format, and whether wave keeps the box.
std::unique_ptr<ParseContext> SoundTrack(FourCC format) {
    auto context = ContextWithTrack(1, fourcc::soun);
    context->GetCurrentTrack()->sampleFormat = format;
    return context;
}

// Each size byte gives seven bits, highest first, and a set high bit says that another byte
// follows. So 0x81 0x00 is (1 << 7) + 0 = 128, and with the tag byte that makes a header of 3
// bytes. The last case carries a spare 0x7F, which must stay unread: the reader stops after 5 of
// its 6 bytes.
TEST(DescriptorHeader, SizesOfOneToFourBytes) {
    const struct {
        Bytes bytes;
        uint32_t size;
        int32_t headerBytes;
    } cases[] = {
        {{0x05, 0x02}, 2, 2},
        {{0x05, 0x81, 0x00}, 128, 3},
        {{0x03, 0x80, 0x80, 0x80, 0x22}, 34, 5},
        // The fourth size byte ends the header whatever its high bit says.
        {{0x04, 0x81, 0x81, 0x81, 0x81, 0x7F}, (1u << 21) | (1u << 14) | (1u << 7) | 1u, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        auto reader = Reader(c.bytes);
        DescriptorHeader header = ReadDescriptorHeader(reader.get());
        EXPECT_EQ(header.tag, c.bytes[0]);
        EXPECT_EQ(header.size, c.size);
        EXPECT_EQ(header.headerBytes, c.headerBytes);
        EXPECT_EQ(reader->Tell(), c.headerBytes);
    }
}

TEST(BoxESDS, AudioObjectTypeStoresTheSpecificInfoAndKeepsTheName) {
    auto context = SoundTrack(MakeFourCC("mp4a"));
    Bytes box = Esds(0x40, {0x12, 0x10});
    BoxESDS esds;
    // The bytes after the box are outside the length passed in, so a parser that ran on to the end
    // of the data would fail the position check.
    Parsed p = ParseBox(esds, Cat({box, Str("next")}), context.get(), static_cast<int64_t>(box.size()) - 8);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
    TrackInfo* track = context->GetCurrentTrack();
    EXPECT_EQ(track->sampleFormat, MakeFourCC("mp4a"));
    EXPECT_EQ(ConfigOf(track), (Bytes{0x12, 0x10}));
}

TEST(BoxESDS, ObjectTypesThatRenameTheCodingName) {
    const struct {
        uint8_t objectType;
        FourCC format;
    } cases[] = {
        {0x6A, MakeFourCC("MP1V")}, {0x60, MakeFourCC("MP2V")}, {0x62, MakeFourCC("MP2V")}, {0x65, MakeFourCC("MP2V")},
        {0x69, MakeFourCC("MP3 ")}, {0x6B, MakeFourCC("MP3 ")}, {0x49, MakeFourCC("MP3 ")}, {0x4A, MakeFourCC("MP1V")},
        {0x41, MakeFourCC("MP2V")}, {0x40, MakeFourCC("drms")}, {0x66, MakeFourCC("drms")}, {0x20, MakeFourCC("drms")},
    };
    // Every case starts from drms, so the rows that expect drms are object types that leave the
    // format alone, while the others replace it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objectType);
        auto context = SoundTrack(fourcc::drms);
        BoxESDS esds;
        Parsed p = ParseBox(esds, Esds(c.objectType, {0x01}), context.get());
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, c.format);
    }
}

TEST(BoxESDS, FirstDescriptorOtherThanTagThreeSkipsOnlyTheId) {
    // Tag 0x10 with an id and no flags byte; the decoder configuration follows right after.
    Bytes decoderConfig = Descriptor(4, Cat({U8(0x69), U8(0x15), U24(0), U32(0), U32(0), Descriptor(5, {0xAB})}));
    // If a flags byte were skipped here as it is for tag 3, it would swallow the tag 4 byte, and
    // neither the new format nor the 0xAB would be found.
    Bytes box = FullBox("esds", 0, 0, {U8(0x10), U8(0x80), U8(0x80), U8(0x80), U8(0x10), U16(1), decoderConfig});
    auto context = SoundTrack(MakeFourCC("mp4a"));
    BoxESDS esds;
    Parsed p = ParseBox(esds, box, context.get());
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, MakeFourCC("MP3 "));
    EXPECT_EQ(ConfigOf(context->GetCurrentTrack()), (Bytes{0xAB}));
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
}

TEST(BoxESDS, UnexpectedTagsEndTheReadingEarly) {
    // Tag 3, then a tag 6 where the decoder configuration should be.
    Bytes box = FullBox("esds", 0, 0, {Descriptor(3, Cat({U16(1), U8(0), Descriptor(6, {0x69, 0, 0})}))});
    auto context = SoundTrack(MakeFourCC("mp4a"));
    BoxESDS esds;
    Parsed p = ParseBox(esds, box, context.get());
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, MakeFourCC("mp4a"));
    EXPECT_EQ(context->GetCurrentTrack()->decoderConfig, nullptr);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
}

TEST(BoxESDS, SpecificInfoIsReadPastTheEndOfTheBox) {
    // The box ends right after the tag 5 header: the descriptor's declared bytes that follow in
    // the stream are its contents, and the reader still ends at the end of the box.
    auto context = SoundTrack(MakeFourCC("mp4a"));
    Bytes bytes = Esds(0x40, {0x12, 0x10});
    // Version and flags 4, tag 3 header 2, its id and flags 3, tag 4 header 2, its fixed fields
    // 13, tag 5 header 2: 26 bytes. The box thus ends at offset 34, just where the two
    // configuration bytes start.
    const int64_t payload = 4 + 2 + 3 + 2 + 13 + 2;
    ASSERT_EQ(bytes[8 + payload - 2], 5);
    BoxESDS esds;
    Parsed p = ParseBox(esds, bytes, context.get(), payload);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(ConfigOf(context->GetCurrentTrack()), (Bytes{0x12, 0x10}));
    EXPECT_EQ(p.reader->Tell(), 8 + payload);
}

TEST(BoxESDS, SpecificInfoLargerThanTheFileIsNotStored) {
    auto context = SoundTrack(MakeFourCC("mp4a"));
    TrackInfo* track = context->GetCurrentTrack();
    // An older configuration is put in place first. It has to survive, so the claimed size must be
    // checked before the buffer is replaced.
    PrepareDecoderConfig(track, 1)[0] = 0x77;
    track->decoderConfigSize = 1;
    // The tag 5 size claims 0x0FFFFFFF bytes; the box and the file hold two.
    Bytes decoderConfig = Cat({U8(4), U8(0x80), U8(0x80), U8(0x80), U8(0x13), U8(0x40), U8(0x15), U24(0), U32(0),
                               U32(0), U8(5), U8(0xFF), U8(0xFF), U8(0xFF), U8(0x7F), U16(0x1210)});
    Bytes box = FullBox("esds", 0, 0, {Descriptor(3, Cat({U16(1), U8(0)})), decoderConfig});
    BoxESDS esds;
    Parsed p = ParseBox(esds, box, context.get());
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(ConfigOf(track), (Bytes{0x77}));
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
}

TEST(BoxESDS, ArgumentChecksAndMissingTrack) {
    BoxESDS esds;
    ParseContext empty;
    EXPECT_EQ(esds.Parse(nullptr, 10, &empty), 0);
    Bytes box = Esds(0x69, {0x01});
    // The length of zero is what fails here, since the same box and context succeed below with the
    // full length.
    EXPECT_EQ(ParseBox(esds, box, &empty, 0).result, 0);
    // No track, no context: the box is read past and nothing else happens.
    for (ParseContext* context : {&empty, static_cast<ParseContext*>(nullptr)}) {
        Parsed p = ParseBox(esds, box, context);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
    }
}

TEST(BoxAVCC, StoresThePayloadAndEndsAtItsEnd) {
    auto context = ContextWithTrack(1, fourcc::vide);
    Bytes box = AvcC();
    BoxAVCC avcc;
    Parsed p = ParseBox(avcc, Cat({box, Str("free")}), context.get(), static_cast<int64_t>(box.size()) - 8);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
    // Only the payload is kept, without the 8 header bytes, unlike the wave box below, which is
    // stored with its header.
    EXPECT_EQ(ConfigOf(context->GetCurrentTrack()), Payload(box));
}

TEST(BoxAVCC, EmptyPayloadLeavesAnEmptyConfiguration) {
    auto context = ContextWithTrack(1, fourcc::vide);
    BoxAVCC avcc;
    Parsed p = ParseBox(avcc, Box("avcC"), context.get());
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), 8);
    // Zero length is valid for avcC, though esds and wave refuse it. It leaves a buffer that is
    // not null with size 0, hence the check on the pointer; only a negative length fails.
    EXPECT_NE(context->GetCurrentTrack()->decoderConfig, nullptr);
    EXPECT_EQ(context->GetCurrentTrack()->decoderConfigSize, 0u);
    auto reader = Reader(Box("avcC"));
    EXPECT_EQ(avcc.Parse(reader.get(), -1, context.get()), 0);
}

TEST(BoxAVCC, PayloadBeyondTheFileIsNotStored) {
    auto context = ContextWithTrack(1, fourcc::vide);
    Bytes box = AvcC();
    BoxAVCC avcc;
    Parsed p = ParseBox(avcc, box, context.get(), 100000);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(context->GetCurrentTrack()->decoderConfig, nullptr);
    // The reader is moved to the declared end even though that lies beyond the data, so a position
    // alone does not prove that the bytes exist.
    EXPECT_EQ(p.reader->Tell(), 8 + 100000);
}

TEST(BoxWAVE, Qdm2StoresTheWholeBox) {
    auto context = SoundTrack(MakeFourCC("QDM2"));
    Bytes box = Box("wave", {Box("frma", {Str("QDM2")}), Box("QDCA", {U32(1), U32(2)}), U32(8), U32(0)});
    BoxWAVE wave;
    Parsed p = ParseBox(wave, Cat({box, Str("tail")}), context.get(), static_cast<int64_t>(box.size()) - 8);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
    Bytes config = ConfigOf(context->GetCurrentTrack());
    // The stored bytes start with the size and type in front of the payload, so the type is found
    // at offsets 4 to 7, and the trailing "tail" is left out.
    EXPECT_EQ(config, box);
    ASSERT_GE(config.size(), 8u);
    EXPECT_EQ(Bytes(config.begin() + 4, config.begin() + 8), Str("wave"));
}

// A flag of 1 reverses the four characters of in24 and in32, so "in24" becomes "42ni". A flag of
// 0, or another format such as twos or fl32, leaves the name as it was.
TEST(BoxWAVE, EndaMarksLittleEndianIntegerSamples) {
    const struct {
        const char* format;
        uint32_t flag;
        const char* expected;
    } cases[] = {
        {"in24", 1, "42ni"}, {"in24", 0, "in24"}, {"in32", 1, "23ni"},
        {"in32", 0, "in32"}, {"twos", 1, "twos"}, {"fl32", 1, "fl32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " flag " + std::to_string(c.flag));
        FourCC format = MakeFourCC("    ");
        // Copying the characters relies on FourCC keeping them in reading order in memory; the
        // expected value below is built the same way.
        std::memcpy(&format, c.format, 4);
        auto context = SoundTrack(format);
        Bytes box = Box("wave", {Box("frma", {Str(c.format)}), Box("enda", {U16(c.flag)}), U32(8), U32(0)});
        BoxWAVE wave;
        Parsed p = ParseBox(wave, box, context.get());
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
        FourCC expected;
        std::memcpy(&expected, c.expected, 4);
        EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, expected);
    }
}

TEST(BoxWAVE, UnknownAtomsAreSteppedIntoNotOver) {
    // The enda sits inside an unknown atom's contents and is still found; an enda placed after an
    // atom whose size would have to be used to pass over it is not.
    auto context = SoundTrack(MakeFourCC("in24"));
    Bytes inside = Box("wave", {Box("xxxx", {Box("enda", {U16(1)})}), U32(8), U32(0)});
    BoxWAVE wave;
    EXPECT_EQ(ParseBox(wave, inside, context.get()).result, 1);
    EXPECT_EQ(context->GetCurrentTrack()->sampleFormat, MakeFourCC("42ni"));

    auto other = SoundTrack(MakeFourCC("in24"));
    // Six content bytes put the enda out of step with 8-byte headers. Read as a header, they give
    // the size 0x01020304 and a type of four zero bytes, the last two taken from the size of the
    // enda, so its name is never seen as a type.
    Bytes behind = Box("wave", {Box("xxxx", {U32(0x01020304), U16(0)}), Box("enda", {U16(1)}), U32(0)});
    EXPECT_EQ(ParseBox(wave, behind, other.get()).result, 1);
    EXPECT_EQ(other->GetCurrentTrack()->sampleFormat, MakeFourCC("in24"));
}

TEST(BoxWAVE, ArgumentChecksAndMissingTrack) {
    BoxWAVE wave;
    Bytes box = Box("wave", {Box("enda", {U16(1)}), U32(0)});
    // Unlike esds, wave fails without a context; a context that merely has no track is accepted,
    // as the last parse here confirms.
    EXPECT_EQ(ParseBox(wave, box, nullptr).result, 0);
    EXPECT_EQ(wave.Parse(nullptr, 10, nullptr), 0);
    ParseContext empty;
    EXPECT_EQ(ParseBox(wave, box, &empty, 0).result, 0);
    Parsed p = ParseBox(wave, box, &empty);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(box.size()));
}

// A size of 0 still yields a usable pointer, while a negative size clears the track's buffer and
// returns null. Callers must set decoderConfigSize themselves once the bytes are in place: after
// room for 40 bytes is made, it still reads 0.
TEST(PrepareDecoderConfig, ReplacesTheBufferAndLeavesTheSizeToTheCaller) {
    TrackInfo track(1);
    uint8_t* first = PrepareDecoderConfig(&track, 0);
    ASSERT_NE(first, nullptr);
    track.decoderConfigSize = 0;
    uint8_t* second = PrepareDecoderConfig(&track, 40);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(track.decoderConfig, second);
    EXPECT_EQ(track.decoderConfigSize, 0u);
    std::memset(second, 0xEE, 40);  // room for 40 bytes (the sanitizer build checks)
    EXPECT_EQ(PrepareDecoderConfig(&track, -1), nullptr);
    EXPECT_EQ(track.decoderConfig, nullptr);
    EXPECT_EQ(PrepareDecoderConfig(nullptr, 4), nullptr);
}

}  // namespace
