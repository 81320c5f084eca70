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

// Runs the container loop over `payload` with `rules`, parsing "good" children (by skipping
// them), failing at "fail", leaving every other type to the loop.
std::vector<Seen> Loop(const Bytes& payload, int& reason, int64_t& end, int64_t declared = -1,
                       const ChildLoopRules& rules = ChildLoopRules{}, int64_t consumed = 0) {
    std::vector<Seen> seen;
    auto reader = Reader(payload);
    if (declared < 0) declared = static_cast<int64_t>(payload.size());
    reader->Skip(consumed);
    reason = RunChildLoop(reader.get(), declared, consumed, rules, [&](const BoxHeader& child) {
        seen.push_back({child.type, child.PayloadSize()});
        if (child.type == MakeFourCC("fail") || child.type == MakeFourCC("good")) {
            reader->Skip(child.PayloadSize());
            return child.type == MakeFourCC("fail") ? ChildResult::kFailed : ChildResult::kParsed;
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

// Each rule of the loop against the plain loop on the same bytes: what the loop hands on, its
// result and where it leaves the reader.
ChildLoopRules With(void (*set)(ChildLoopRules&)) {
    ChildLoopRules rules;
    set(rules);
    return rules;
}

struct RuleCase {
    const char* name;
    ChildLoopRules rules;
    Bytes payload;
    int64_t declared;  // -1: the payload's own size
    size_t children;   // handed to onChild
    int reason;
    int64_t end;
};

TEST(ChildLoop, EachRuleChangesOnlyItsOwnCase) {
    const ChildLoopRules plain{};
    const ChildLoopRules failAtOnce = With([](ChildLoopRules& r) { r.failWithoutFinalSkip = true; });
    const ChildLoopRules keepOverrun = With([](ChildLoopRules& r) { r.keepOverrunPosition = true; });
    const ChildLoopRules stopShort = With([](ChildLoopRules& r) { r.stopOnShortHeader = true; });
    const ChildLoopRules wholeHeader = With([](ChildLoopRules& r) { r.minBytesForHeader = 8; });
    const ChildLoopRules streamBound = With([](ChildLoopRules& r) { r.boundByStreamSize = true; });

    const Bytes failFirst = Cat({Box("fail", {Zeros(4)}), Box("good", {Zeros(4)})});
    const Bytes overrun = BoxWithSize(40, "good", {Zeros(32)});
    // A one-byte box first: the plain loop reads the next header one byte on, where it claims 256.
    const Bytes shortFirst = Cat({U32(1), Zeros(4), Box("good")});
    const Bytes sevenLeft = Cat({Box("good"), Fill(7, 0x11)});
    // The second child claims far beyond the stream; the header after it is read past the end.
    const Bytes runaway = Cat({Box("good"), BoxWithSize(64, "good", {Zeros(4)})});
    const int64_t huge = int64_t{1} << 20;

    const RuleCase cases[] = {
        {"plain: failure skips to the end", plain, failFirst, -1, 1, 10, 24},
        {"failWithoutFinalSkip: the reader stays after the child", failAtOnce, failFirst, -1, 1, 10, 12},
        {"plain: an overrun moves back", plain, overrun, 20, 1, 0, 20},
        {"keepOverrunPosition: an overrun stays", keepOverrun, overrun, 20, 1, 0, 40},
        {"keepOverrunPosition: a short child still skips", keepOverrun, Box("good"), 20, 2, 0, 20},
        {"plain: a short header is handed on", plain, shortFirst, -1, 2, 0, 16},
        {"stopOnShortHeader: a short header ends the loop", stopShort, shortFirst, -1, 0, 0, 16},
        {"plain: seven bytes are read as a header", plain, sevenLeft, -1, 2, 0, 15},
        {"minBytesForHeader: seven bytes are not", wholeHeader, sevenLeft, -1, 1, 0, 15},
        {"plain: the loop reads on past the stream", plain, runaway, huge, 3, 0, huge},
        {"boundByStreamSize: the loop stops past the stream", streamBound, runaway, huge, 2, 0, huge},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        int reason = -1;
        int64_t end = -1;
        auto seen = Loop(c.payload, reason, end, c.declared, c.rules);
        EXPECT_EQ(seen.size(), c.children);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(end, c.end);
    }
}

TEST(ChildLoop, StartsAfterTheContainersOwnFields) {
    int reason;
    int64_t end;
    // Four bytes of version and flags, then one child; the count starts at 4.
    Bytes payload = Cat({Zeros(4), Box("good", {Zeros(2)})});
    auto seen = Loop(payload, reason, end, -1, ChildLoopRules{}, 4);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, MakeFourCC("good"));
    EXPECT_EQ(end, static_cast<int64_t>(payload.size()));
}

TEST(ChildLoop, TopLevelHeadersReadTheLargeSizeAndRefuseBrokenOnes) {
    ChildLoopRules top;
    top.header = HeaderKind::kTopLevel;
    int reason;
    int64_t end;
    Bytes large = Cat({LargeBox("good", {Zeros(4)}), Box("abcd")});
    auto seen = Loop(large, reason, end, -1, top);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].payload, 4);
    EXPECT_EQ(reason, 0);

    // A large size below its own header fails before any child sees it.
    Bytes broken = Cat({LargeBoxWithSize(15, "good"), Zeros(8)});
    seen = Loop(broken, reason, end, -1, top);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(reason, 10);
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    HeaderKind kind;
    int64_t size;
    int64_t headerLength;
    bool outOfRange;
};

TEST(BoxHeader, SizeForms) {
    const int64_t room = 1000;
    const HeaderCase cases[] = {
        {"size 0 is the room", BoxWithSize(0, "abcd"), HeaderKind::kChild, room, 8, false},
        {"size 1 in a container is one byte", BoxWithSize(1, "abcd"), HeaderKind::kChild, 1, 8, false},
        {"size 7 is shorter than its header", BoxWithSize(7, "abcd"), HeaderKind::kChild, 7, 8, false},
        {"the largest 32-bit size", BoxWithSize(0xFFFFFFFFu, "abcd"), HeaderKind::kChild, 0xFFFFFFFFll, 8, false},
        {"size 1 at the top is the 64-bit form", LargeBoxWithSize(1u << 20, "abcd"), HeaderKind::kTopLevel, 1 << 20, 16,
         false},
        {"size 0 at the top is the room", BoxWithSize(0, "abcd"), HeaderKind::kTopLevel, room, 8, false},
        {"a 64-bit size of 16 holds just the header", LargeBoxWithSize(16, "abcd"), HeaderKind::kTopLevel, 16, 16,
         false},
        {"a 64-bit size below 16", LargeBoxWithSize(15, "abcd"), HeaderKind::kTopLevel, 16, 16, true},
        {"a 64-bit size of 2^63", LargeBoxWithSize(uint64_t{1} << 63, "abcd"), HeaderKind::kTopLevel, 16, 16, true},
        {"the largest signed 64-bit size", LargeBoxWithSize(INT64_MAX, "abcd"), HeaderKind::kTopLevel, INT64_MAX, 16,
         false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Reader(Cat({c.bytes, Zeros(16)}));
        const BoxHeader header = ReadBoxHeader(reader.get(), room, c.kind);
        EXPECT_EQ(header.type, MakeFourCC("abcd"));
        EXPECT_EQ(header.size, c.size);
        EXPECT_EQ(header.headerLength, c.headerLength);
        EXPECT_EQ(header.sizeOutOfRange, c.outOfRange);
        EXPECT_EQ(reader->Tell(), c.headerLength);
    }
}

FourCC CodeOf(const char* s) {
    return static_cast<FourCC>(static_cast<uint8_t>(s[0])) | static_cast<FourCC>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<FourCC>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<FourCC>(static_cast<uint8_t>(s[3])) << 24;
}

struct BrandCase {
    const char* major;
    std::vector<const char*> compatible;
    FileKind kind;
};

TEST(FileTypeBox, BrandClasses) {
    const BrandCase cases[] = {
        {"isom", {}, FileKind::kIso},
        {"mp41", {}, FileKind::kIso},
        {"mp42", {"qt  "}, FileKind::kIso},
        {"qt  ", {"isom"}, FileKind::kQuickTime},
        {"3gp4", {}, FileKind::k3gp4},
        {"MSNV", {}, FileKind::kMsnv},
        {"3g2a", {}, FileKind::k3g2a},
        {"ISOM", {}, FileKind::kUnknown},
        {"M4A ", {"3gp4", "isom"}, FileKind::k3gp4},
        {"M4A ", {"abcd", "mp42"}, FileKind::kIso},
        {"M4A ", {"abcd", "efgh"}, FileKind::kUnknown},
        {"avc1", {"isom", "qt  "}, FileKind::kIso},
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
    EXPECT_EQ(context.fileKind, FileKind::kIso);  // "mp42" assembled across the boundary
    EXPECT_EQ(p.reader->Tell(), 8 + 13);
}

TEST(FileTypeBox, HugeDeclaredSizeStopsTheScanAtTheEndOfTheStream) {
    // Four gigabytes of brands declared, twelve bytes present: the scan must not read zeros for minutes.
    Bytes ftyp = BoxWithSize(0xFFFFFFF0u, "ftyp", {Str("abcd"), U32(0), Str("efgh"), Str("3g2a")});
    ParseContext context;
    BoxFTYP box;
    Parsed p = ParseBox(box, ftyp, &context, 0xFFFFFFF0u - 8);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(context.fileKind, FileKind::k3g2a);

    ParseContext unknown;
    Bytes none = BoxWithSize(0xFFFFFFF0u, "ftyp", {Str("abcd"), U32(0), Str("efgh")});
    EXPECT_EQ(ParseBox(box, none, &unknown, 0xFFFFFFF0u - 8).result, 1);
    EXPECT_EQ(unknown.fileKind, FileKind::kUnknown);
}

}  // namespace
