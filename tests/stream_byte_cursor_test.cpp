// The cursor over loaded bytes: reads that do not fit, the box header read from memory as from a
// stream, and the protection reader's rules for the boxes inside a loaded box.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "ByteCursor.h"
#include "ReportParts.h"
#include "mmBufReader.h"

using namespace bb;

namespace {

enum class Read { kU8, kU16, kU24, kU32, kU64, kCode, kTake4 };

uint64_t Do(ByteCursor& c, Read r) {
    switch (r) {
        case Read::kU8: return c.U8();
        case Read::kU16: return c.U16();
        case Read::kU24: return c.U24();
        case Read::kU32: return c.U32();
        case Read::kU64: return c.U64();
        case Read::kCode: return c.Code();
        case Read::kTake4: {
            const uint8_t* p = c.Take(4);
            return p ? LoadU32BE(p) : 0;
        }
    }
    return 0;
}

struct ReadCase {
    const char* name;
    Bytes bytes;
    std::vector<Read> reads;
    std::vector<uint64_t> values;
    bool cutShort;
    size_t endPos;
};

TEST(ByteCursor, ReadsThatDoNotFitDeliverZeroAndEndTheCursor) {
    const ReadCase cases[] = {
        {"whole fields",
         Cat({U8(7), U16(0x0102), U24(0x030405), U32(0x06070809)}),
         {Read::kU8, Read::kU16, Read::kU24, Read::kU32},
         {7, 0x0102, 0x030405, 0x06070809},
         false,
         10},
        {"64-bit", U64(0x0102030405060708), {Read::kU64}, {0x0102030405060708}, false, 8},
        {"a code keeps its first character low", Str("tenc"), {Read::kCode}, {fourcc::tenc}, false, 4},
        {"a 32-bit read of 3 bytes", Cat({U24(0xabcdef)}), {Read::kU32, Read::kU8}, {0, 0}, true, 3},
        {"a short read after whole ones",
         Cat({U16(0x1234), U8(9)}),
         {Read::kU16, Read::kU16, Read::kU8},
         {0x1234, 0, 0},
         true,
         3},
        {"a 64-bit read of 7 bytes", Zeros(7), {Read::kU64}, {0}, true, 7},
        {"a code of 2 bytes", Str("te"), {Read::kCode}, {0}, true, 2},
        {"a take past the end",
         Cat({U8(1), U32(0x11223344)}),
         {Read::kU8, Read::kTake4, Read::kTake4},
         {1, 0x11223344, 0},
         true,
         5},
        {"nothing at all", {}, {Read::kU8}, {0}, true, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteCursor cursor(c.bytes.data(), c.bytes.size());
        for (size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(Do(cursor, c.reads[i]), c.values[i]) << "read " << i;
        EXPECT_EQ(cursor.cutShort, c.cutShort);
        EXPECT_EQ(cursor.pos, c.endPos);
    }
}

TEST(ByteCursor, MovingPastTheEndStopsThereAndCountsAsCutShort) {
    const Bytes bytes = Zeros(6);
    ByteCursor cursor(bytes.data(), bytes.size());
    cursor.MoveTo(6);
    EXPECT_FALSE(cursor.cutShort);
    cursor.MoveTo(7);
    EXPECT_TRUE(cursor.cutShort);
    EXPECT_EQ(cursor.pos, 6u);
    EXPECT_EQ(cursor.From(9).size, 0u);
    EXPECT_EQ(cursor.From(2).size, 4u);
}

// The same header bytes give the same header from memory as from a stream.
TEST(ByteCursor, ReadsABoxHeaderAsAStreamDoes) {
    struct Case {
        const char* name;
        Bytes bytes;
        HeaderKind kind;
    };
    const Case cases[] = {
        {"32-bit size", Box("free", {Zeros(4)}), HeaderKind::kChild},
        {"size 0 runs to the room", BoxWithSize(0, "mdat", {Zeros(4)}), HeaderKind::kTopLevel},
        {"64-bit size", LargeBox("moov", {Zeros(4)}), HeaderKind::kTopLevel},
        {"size 1 inside a container", BoxWithSize(1, "free", {U64(40)}), HeaderKind::kChild},
        {"64-bit size below its header", LargeBoxWithSize(15, "moov"), HeaderKind::kTopLevel},
        {"64-bit size past the signed range", LargeBoxWithSize(uint64_t{1} << 63, "moov"), HeaderKind::kTopLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mmBufReader stream(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        ByteCursor cursor(c.bytes.data(), c.bytes.size());
        const BoxHeader fromStream = ReadBoxHeader(&stream, 1000, c.kind);
        const BoxHeader fromMemory = ReadBoxHeader(cursor, 1000, c.kind);
        EXPECT_EQ(fromMemory.size, fromStream.size);
        EXPECT_EQ(fromMemory.type, fromStream.type);
        EXPECT_EQ(fromMemory.headerLength, fromStream.headerLength);
        EXPECT_EQ(fromMemory.sizeOutOfRange, fromStream.sizeOutOfRange);
        EXPECT_EQ(fromMemory.declared, fromStream.declared);
        EXPECT_EQ(static_cast<int64_t>(cursor.pos), stream.Tell());
        EXPECT_FALSE(cursor.cutShort);
    }
}

struct NextBoxCase {
    const char* name;
    Bytes parent;
    bool found;
    uint32_t type;
    size_t payloadSize;
    bool truncated;
    size_t endPos;  // where the parent's cursor stands after the call
};

TEST(ByteCursor, BoxesInsideALoadedBoxFollowTheReportsRules) {
    const Bytes tail = Box("skip", {Zeros(2)});
    const NextBoxCase cases[] = {
        {"a box that fits", Cat({Box("frma", {Str("avc1")}), tail}), true, fourcc::frma, 4, false, 12},
        {"size 0 runs to the parent's end", Cat({BoxWithSize(0, "schi", {Zeros(6)})}), true, fourcc::schi, 6, false,
         14},
        {"64-bit size", Cat({LargeBox("tenc", {Zeros(3)}), tail}), true, fourcc::tenc, 3, false, 19},
        {"claims more than the parent holds", BoxWithSize(100, "pssh", {Zeros(10)}), true, fourcc::pssh, 10, true, 18},
        {"64-bit size past the signed range", LargeBoxWithSize(uint64_t{1} << 63, "senc", {Zeros(5)}), true,
         fourcc::senc, 5, true, 21},
        {"size below the header", Cat({BoxWithSize(7, "free", {Zeros(4)})}), false, 0, 0, false, 0},
        {"64-bit size below its header", LargeBoxWithSize(12, "free", {Zeros(4)}), false, 0, 0, false, 0},
        {"64-bit size cut off", Cat({U32(1), Str("free"), U32(0)}), false, 0, 0, false, 0},
        {"less than a header", Cat({U32(8), Str("fr")}), false, 0, 0, false, 0},
    };
    for (const NextBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteCursor parent(c.parent.data(), c.parent.size());
        SpanBox box;
        ASSERT_EQ(NextBox(parent, box), c.found);
        EXPECT_EQ(parent.pos, c.endPos);
        if (!c.found) continue;
        EXPECT_EQ(box.type, c.type);
        EXPECT_EQ(box.payload.size, c.payloadSize);
        EXPECT_EQ(box.truncated, c.truncated);
    }
}

}  // namespace
