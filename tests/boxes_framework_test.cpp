// The box framework: the default parser, the child header and the common container loop,
// and the file type box with its brand classes.
#include <gtest/gtest.h>
#include <vector>
#include "BoxBase.h"
#include "BoxBuilder.h"
#include "BoxFTYP.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

TEST(BoxBase, DefaultParseSkipsThePayload) {
    BoxBase box;
    Bytes dinf = Box("dinf", {Box("dref", {Zeros(12)})});
    Parsed p = ParseBox(box, dinf, nullptr);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(dinf.size()));
    EXPECT_EQ(box.Parse(nullptr, 4, nullptr), 0);
}

struct Seen {
    FourCC type;
    int64_t payload;
};

// Runs the container loop over `payload`, parsing "good" children (by skipping them), failing at
// "fail", leaving every other type to the loop.
std::vector<Seen> Loop(const Bytes& payload, int& reason, int64_t& end, int64_t declared = -1) {
    std::vector<Seen> seen;
    auto reader = Reader(payload);
    if (declared < 0) declared = static_cast<int64_t>(payload.size());
    reason = RunChildLoop(reader.get(), declared, 0, [&](FourCC type, int64_t size) {
        seen.push_back({type, size});
        if (type == MakeFourCC("fail") || type == MakeFourCC("good")) {
            reader->Skip(size);
            return type == MakeFourCC("fail") ? ChildResult::kFailed : ChildResult::kParsed;
        }
        return ChildResult::kUnknown;
    });
    end = reader->Tell();
    return seen;
}

TEST(ChildLoop, UnknownChildrenAreSkippedAndTheNextHeaderIsReadInPlace) {
    int reason;
    int64_t end;
    Bytes payload = Cat({Box("abcd", {Zeros(5)}), Box("good", {Zeros(3)}), Box("efgh")});
    auto seen = Loop(payload, reason, end);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, MakeFourCC("abcd"));
    EXPECT_EQ(seen[0].payload, 5);
    EXPECT_EQ(seen[1].type, MakeFourCC("good"));
    EXPECT_EQ(seen[2].payload, 0);
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(end, static_cast<int64_t>(payload.size()));
}

TEST(ChildLoop, SizeZeroRunsToTheEndAndSizeOneIsNotLarge) {
    int reason;
    int64_t end;
    Bytes payload = Cat({Box("good"), BoxWithSize(0, "abcd", {Zeros(10)})});
    auto seen = Loop(payload, reason, end);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].payload, 10);
    EXPECT_EQ(end, static_cast<int64_t>(payload.size()));

    // Size 1 is a one-byte box with a negative payload; the loop moves on by one byte.
    Bytes tiny = Cat({BoxWithSize(1, "abcd"), Zeros(7)});
    seen = Loop(tiny, reason, end, 8);
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload, -7);
    EXPECT_EQ(end, 8);
}

TEST(ChildLoop, TrailingBytesAreSkippedAndOverrunsMovedBack) {
    int reason;
    int64_t end;
    // Three bytes after the last child: a header is read across the end, then the reader comes back.
    Bytes payload = Cat({Box("good", {Zeros(4)}), Zeros(3), Fill(8, 0xEE)});
    Loop(payload, reason, end, 15);
    EXPECT_EQ(end, 15);

    // A child that claims more than the payload ends the loop; the reader comes back to the end.
    Bytes over = Cat({BoxWithSize(40, "good", {Zeros(32)})});
    auto seen = Loop(over, reason, end, 20);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(end, 20);
}

TEST(ChildLoop, FailingChildStopsTheLoop) {
    int reason;
    int64_t end;
    Bytes payload = Cat({Box("fail", {Zeros(4)}), Box("good")});
    auto seen = Loop(payload, reason, end);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(reason, 10);
    EXPECT_EQ(end, static_cast<int64_t>(payload.size()));
}

FourCC CodeOf(const char* s) {
    return static_cast<FourCC>(static_cast<uint8_t>(s[0])) | static_cast<FourCC>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<FourCC>(static_cast<uint8_t>(s[2])) << 16 | static_cast<FourCC>(static_cast<uint8_t>(s[3])) << 24;
}

struct BrandCase {
    const char* major;
    std::vector<const char*> compatible;
    int32_t kind;
};

TEST(FileTypeBox, BrandClasses) {
    const BrandCase cases[] = {
        {"isom", {}, 1},          {"mp41", {}, 1},          {"mp42", {"qt  "}, 1},
        {"qt  ", {"isom"}, 2},    {"3gp4", {}, 3},          {"MSNV", {}, 4},
        {"3g2a", {}, 5},          {"ISOM", {}, 0},          {"M4A ", {"3gp4", "isom"}, 3},
        {"M4A ", {"abcd", "mp42"}, 1}, {"M4A ", {"abcd", "efgh"}, 0}, {"avc1", {"isom", "qt  "}, 1},
    };
    for (const BrandCase& c : cases) {
        SCOPED_TRACE(std::string(c.major));
        std::vector<Bytes> parts = {Str(c.major), U32(0x200)};
        for (const char* b : c.compatible) parts.push_back(Str(b));
        if (c.compatible.empty()) parts.push_back(Str("zzzz"));
        Bytes ftyp = Box("ftyp", parts);
        ParseContext context;
        BoxFTYP box;
        Parsed p = ParseBox(box, ftyp, &context);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(context.fileKind, c.kind);
        EXPECT_EQ(context.majorBrand, CodeOf(c.major));
        EXPECT_EQ(p.reader->Tell(), static_cast<int64_t>(ftyp.size()));
    }
}

TEST(FileTypeBox, GuardsAndAnOverlappingLastBrand) {
    ParseContext context;
    BoxFTYP box;
    Bytes eight = Box("ftyp", {Str("isom"), U32(0)});
    EXPECT_EQ(ParseBox(box, eight, &context).result, 0);
    EXPECT_EQ(context.majorBrand, 0u);  // nothing read
    Bytes twelve = Box("ftyp", {Str("isom"), U32(0), Str("mp41")});
    EXPECT_EQ(ParseBox(box, twelve, nullptr).result, 0);

    // 13 bytes: the second brand read overlaps the next box by three bytes, then the reader moves back.
    Bytes ftyp = Cat({Box("ftyp", {Str("abcd"), U32(0), Str("efgh"), U8('m')}), Str("p42"), Zeros(8)});
    Parsed p = ParseBox(box, ftyp, &context, 13);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(context.fileKind, 1);  // "mp42" assembled across the boundary
    EXPECT_EQ(p.reader->Tell(), 8 + 13);
}

TEST(FileTypeBox, HugeDeclaredSizeStopsTheScanAtTheEndOfTheStream) {
    // Four gigabytes of brands declared, twelve bytes present: the scan must not read zeros for minutes.
    Bytes ftyp = BoxWithSize(0xFFFFFFF0u, "ftyp", {Str("abcd"), U32(0), Str("efgh"), Str("3g2a")});
    ParseContext context;
    BoxFTYP box;
    Parsed p = ParseBox(box, ftyp, &context, 0xFFFFFFF0u - 8);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(context.fileKind, 5);

    ParseContext unknown;
    Bytes none = BoxWithSize(0xFFFFFFF0u, "ftyp", {Str("abcd"), U32(0), Str("efgh")});
    EXPECT_EQ(ParseBox(box, none, &unknown, 0xFFFFFFF0u - 8).result, 1);
    EXPECT_EQ(unknown.fileKind, 0);
}

}  // namespace
