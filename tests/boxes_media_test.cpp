// Media boxes: mdia, mdhd, hdlr and minf, with the fields they write into the track record.
#include <gtest/gtest.h>
#include <string>
#include "BoxHDLR.h"
#include "BoxMDHD.h"
#include "BoxMDIA.h"
#include "BoxMINF.h"
#include "MovieBoxes.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

std::string NameOf(const BoxHDLR& handler) {
    return handler.name ? std::string(handler.name, handler.nameLength) : std::string("<none>");
}

// One complete mdia is parsed and followed to both places its values land: the shared track record
// that the context hands out, and the child box pointers the container keeps.
TEST(MediaBox, WritesTheMediaFieldsIntoTheCurrentRecord) {
    auto context = ContextWithTrack(1);
    BoxMDIA media;
    Bytes mdia = Mdia(Mdhd(900, 45000, Language("eng")), "vide");
    Parsed parsed = ParseBox(media, mdia, context.get());
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(mdia.size()));
    TrackInfo* track = context->GetCurrentTrack();
    EXPECT_EQ(track->handlerType, MakeFourCC("vide"));
    EXPECT_EQ(track->mediaTimescale, 900);
    EXPECT_EQ(track->mediaDuration, 45000u);
    // Three letters packed at five bits each, counting a as 1: e=5, n=14, g=7, so 5<<10 | 14<<5 |
    // 7 = 0x1400 + 0x1c0 + 7 = 0x15c7.
    EXPECT_EQ(track->language, 0x15c7);
    // Must be an ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(media.minfBox, nullptr);
    EXPECT_NE(media.minfBox->stblBox, nullptr);
    EXPECT_NE(media.minfBox->vmhdBox, nullptr);
    EXPECT_NE(media.minfBox->dinfBox, nullptr);
    EXPECT_EQ(media.minfBox->smhdBox, nullptr);
}

// The numbers in the case names are not checked: the parse result only separates 1 from 0. In the
// failing minf case the child is present but has no stbl, so its own parse fails and takes the
// mdia down with it.
TEST(MediaBox, Reasons) {
    struct Case {
        const char* name;
        Bytes mdia;
        int result;
    } cases[] = {
        {"complete", Box("mdia", {Mdhd(1, 1), Hdlr("soun"), Minf("soun")}), 1},
        {"no hdlr (102)", Box("mdia", {Mdhd(1, 1), Minf("soun")}), 0},
        {"no mdhd (101), no hdlr either", Box("mdia", {Minf("soun")}), 0},
        {"no minf (103)", Box("mdia", {Mdhd(1, 1), Hdlr("soun")}), 0},
        {"failing minf (10)", Box("mdia", {Mdhd(1, 1), Hdlr("soun"), Box("minf", {Smhd()})}), 0},
        {"failing mdhd (10)", Box("mdia", {Box("mdhd"), Hdlr("soun"), Minf("soun")}), 0},
        {"payload below 4", Box("mdia", {Zeros(3)}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = ContextWithTrack(1);
        BoxMDIA media;
        Parsed parsed = ParseBox(media, c.mdia, context.get());
        EXPECT_EQ(parsed.result, c.result);
        // Only the three-byte payload gives a box under 12 bytes (8 + 3 = 11). It is refused
        // before anything is read, so the reader stays at 8, just behind the header. Every other
        // case, failed or not, leaves the reader at the end of the box.
        EXPECT_EQ(parsed.reader->Tell(), c.mdia.size() < 12 ? 8 : static_cast<int64_t>(c.mdia.size()));
    }
}

// The minf has no stbl and fails. It still stays attached to the mdia, unlike a failing traf,
// which its moof does not keep. The hdlr behind it is never reached, so the record's handler type
// remains 0.
TEST(MediaBox, FailedChildStopsTheLoopAndStays) {
    auto context = ContextWithTrack(1);
    BoxMDIA media;
    Bytes mdia = Box("mdia", {Mdhd(600, 6), Box("minf", {Vmhd()}), Hdlr("vide")});
    EXPECT_EQ(ParseBox(media, mdia, context.get()).result, 0);
    EXPECT_NE(media.mdhdBox, nullptr);
    EXPECT_NE(media.minfBox, nullptr);
    EXPECT_EQ(media.hdlrBox, nullptr);  // after the failure: not read
    EXPECT_EQ(context->GetCurrentTrack()->handlerType, 0u);
}

// The null context is refused before the first read: the reader is still at 8 and no child box has
// been created.
TEST(MediaBox, WithoutContextFailsWithoutReading) {
    BoxMDIA media;
    Parsed parsed = ParseBox(media, Mdia(Mdhd(600, 6), "vide"), nullptr);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.reader->Tell(), 8);
    EXPECT_EQ(media.mdhdBox, nullptr);
}

// Children may repeat and may follow the minf. The later mdhd and hdlr win both in the box
// pointers and in the record.
TEST(MediaBox, LaterChildrenReplaceEarlierOnes) {
    auto context = ContextWithTrack(1);
    BoxMDIA media;
    Bytes mdia = Box("mdia", {Mdhd(600, 6), Hdlr("vide"), Minf("vide"), Mdhd(700, 7), Hdlr("soun", "Second")});
    ASSERT_EQ(ParseBox(media, mdia, context.get()).result, 1);
    EXPECT_EQ(media.mdhdBox->timescale, 700u);
    // The stored name includes its closing zero, six letters plus one byte, so the expected string
    // needs an explicit length of 7.
    EXPECT_EQ(NameOf(*media.hdlrBox), std::string("Second\0", 7));
    TrackInfo* track = context->GetCurrentTrack();
    EXPECT_EQ(track->mediaTimescale, 700);
    EXPECT_EQ(track->mediaDuration, 7u);
    EXPECT_EQ(track->handlerType, MakeFourCC("soun"));  // the last hdlr decides
}

// Version 1 carries a 64-bit duration: 0x1234567890 would come back as 0x34567890 if cut to 32
// bits. Any other version here is read with the 32-bit layout, so the version 2 box skips two
// words (1 and 2) and then yields 48000 and 96000.
TEST(MediaHeader, ReadsBothLayouts) {
    struct Case {
        const char* name;
        Bytes box;
        uint32_t timescale;
        uint64_t duration;
        uint16_t language;
    } cases[] = {
        {"version 0", Mdhd(44100, 441000, Language("und")), 44100, 441000, 0x55c4},
        {"version 1 above 2^32", Mdhd(90000, 0x1234567890ull, Language("fra"), 1), 90000, 0x1234567890ull, 0x1a41},
        {"version 2 as version 0", FullBox("mdhd", 2, 0, {U32(1), U32(2), U32(48000), U32(96000), U16(0x55c4), U16(0)}),
         48000, 96000, 0x55c4},
        {"timescale 0 stays 0", Mdhd(0, 10), 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = ContextWithTrack(1);
        BoxMDHD header;
        Parsed parsed = ParseBox(header, c.box, context.get());
        EXPECT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.box.size()));
        EXPECT_EQ(header.timescale, c.timescale);
        EXPECT_EQ(header.duration, c.duration);
        EXPECT_EQ(header.language, c.language);
        TrackInfo* track = context->GetCurrentTrack();
        // The record's timescale is compared as a signed 32-bit value, while the box keeps it
        // unsigned.
        EXPECT_EQ(track->mediaTimescale, static_cast<int32_t>(c.timescale));
        EXPECT_EQ(track->mediaDuration, c.duration);
        EXPECT_EQ(track->language, c.language);
    }
}

// A context without a current track is not an error, unlike the null context that mdia refuses:
// the box fills its own fields and succeeds. An mdhd with no payload fails all the same.
TEST(MediaHeader, WithoutRecordReadsAndWritesNothing) {
    ParseContext context;
    BoxMDHD header;
    Bytes box = Mdhd(600, 60);
    Parsed parsed = ParseBox(header, box, &context);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(header.timescale, 600u);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(box.size()));
    BoxMDHD empty;
    EXPECT_EQ(ParseBox(empty, Box("mdhd"), &context).result, 0);
}

// The name starts after 24 bytes: version and flags, two codes and 12 more bytes. If its first
// byte equals the number of bytes after it, that byte is a count and is dropped; 'V' is 86, not
// 12, so "VideoHandler" is kept whole with its zero. In the last case the name length is 2^32 + 3,
// which would shrink to 3 and give "Nam" if held in 32 bits.
TEST(Handler, NameForms) {
    struct Case {
        const char* name;
        Bytes box;
        int64_t payload;  // -1: the box's own
        std::string stored;
        int64_t end;  // reader position after the parse; -1: the end of the payload
    } cases[] = {
        {"ISO: twelve letters and a zero", Hdlr("vide", "VideoHandler"), -1, std::string("VideoHandler\0", 13), -1},
        {"QuickTime: counted", QtHdlr("mhlr", "vide", "Video"), -1, "Video", -1},
        {"exactly the fixed part: empty", FullBox("hdlr", 0, 0, {U32(0), Str("vide"), Zeros(12)}), -1, "", -1},
        // An ISO name whose first byte equals the bytes after it is taken as counted.
        {"ISO name that looks counted", FullBox("hdlr", 0, 0, {U32(0), Str("vide"), Zeros(12), U8(4), Str("abcd")}), -1,
         "abcd", -1},
        // Shorter than the fixed part: an empty name, and the reader moves back to the end.
        {"payload of 12", Cat({FullBox("hdlr", 0, 0, {U32(0), Str("soun")}), Zeros(20)}), 12, "", 20},
        {"payload of 4", Cat({FullBox("hdlr", 0, 0), Zeros(30)}), 4, "", 12},
        // Sizes that claim more than the stream holds: the name stops at the stream's end.
        {"payload beyond the stream", Hdlr("vide", "Name"), 5000, std::string("Name\0", 5), 5008},
        {"name length beyond 32 bits", Hdlr("vide", "Name"), (int64_t{1} << 32) + 24 + 3, std::string("Name\0", 5), -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = ContextWithTrack(1);
        BoxHDLR handler;
        Parsed parsed = ParseBox(handler, c.box, context.get(), c.payload);
        EXPECT_EQ(parsed.result, 1);
        EXPECT_EQ(NameOf(handler), c.stored);
        // Even an empty name is a real buffer, and it has one extra zero behind the nameLength
        // bytes, in addition to any zero the file stored.
        ASSERT_NE(handler.name, nullptr);
        EXPECT_EQ(handler.name[handler.nameLength], '\0');
        // An end of -2 leaves the reader position unchecked for that case.
        if (c.end != -2) {
            EXPECT_EQ(parsed.reader->Tell(), c.end < 0 ? static_cast<int64_t>(c.box.size()) : c.end);
        }
    }
}

// The first code, "mhlr" here, is passed over; the second goes to both the box and the track
// record.
TEST(Handler, TypeIsTheSecondCode) {
    auto context = ContextWithTrack(1);
    BoxHDLR handler;
    EXPECT_EQ(ParseBox(handler, QtHdlr("mhlr", "soun", "Sound"), context.get()).result, 1);
    EXPECT_EQ(handler.handlerType, MakeFourCC("soun"));
    EXPECT_EQ(context->GetCurrentTrack()->handlerType, MakeFourCC("soun"));
    // Without a record the box is still read.
    ParseContext none;
    BoxHDLR other;
    EXPECT_EQ(ParseBox(other, Hdlr("vide"), &none).result, 1);
    EXPECT_EQ(other.handlerType, MakeFourCC("vide"));
    // Three bytes cannot hold version and flags, so this fails whether or not there is a record.
    EXPECT_EQ(ParseBox(other, Box("hdlr", {Zeros(3)}), &none).result, 0);
}

// The stbl is the one required child, and an empty one is enough.
TEST(MediaInformation, Reasons) {
    struct Case {
        const char* name;
        Bytes minf;
        int result;
    } cases[] = {
        {"sample table only", Box("minf", {Box("stbl")}), 1},
        // Headers of any content are skipped whole; the next child is read from its own header.
        {"headers of any content",
         Box("minf",
             {Box("vmhd", {Fill(9, 0xff)}), Box("smhd", {Zeros(1)}), Box("dinf", {Fill(30, 0x11)}), Box("stbl")}),
         1},
        {"no sample table (101)", Box("minf", {Vmhd(), Dinf()}), 0},
        {"empty payload", Box("minf"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = ContextWithTrack(1);
        BoxMINF info;
        Parsed parsed = ParseBox(info, c.minf, context.get());
        EXPECT_EQ(parsed.result, c.result);
        // A missing stbl is noticed only after the children have been walked, so the reader ends
        // at the end of the box on failure too.
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.minf.size()));
    }
    BoxMINF info;
    EXPECT_EQ(ParseBox(info, Minf("vide"), nullptr).result, 0);  // no context
}

// The record starts as "vide", as it would after the hdlr of the enclosing mdia. A second hdlr
// inside minf describes data access with "alis"; if it were written to the record, the track would
// lose its media type.
TEST(MediaInformation, DataHandlerDoesNotChangeTheHandlerType) {
    auto context = ContextWithTrack(1, MakeFourCC("vide"));
    BoxMINF info;
    Bytes minf = Box("minf", {Vmhd(), QtHdlr("dhlr", "alis", "Alias"), Dinf(), Box("stbl")});
    EXPECT_EQ(ParseBox(info, minf, context.get()).result, 1);
    EXPECT_EQ(context->GetCurrentTrack()->handlerType, MakeFourCC("vide"));
}

}  // namespace
