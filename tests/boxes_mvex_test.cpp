// Movie extends box with its track extends boxes and movie extends headers.
#include <gtest/gtest.h>
#include "BoxMEHD.h"
#include "BoxMVEX.h"
#include "BoxTREX.h"
#include "MovieBoxes.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

// Builds a full box of 32 bytes: 8 of header, 4 of version and flags, and five 32-bit fields.
// Position checks further down count on that size.
Bytes Trex(uint32_t trackId, uint32_t index = 1, uint32_t duration = 0, uint32_t size = 0, uint32_t flags = 0) {
    return FullBox("trex", 0, 0, {U32(trackId), U32(index), U32(duration), U32(size), U32(flags)});
}

// The IDs run 2, 1, 1, so sorting by ID or merging equal IDs would change the list. The leva child
// is skipped by its size, which is odd on purpose: a skip that rounded would misread the trex
// behind it.
TEST(MovieExtends, KeepsTrackExtendsInFileOrder) {
    BoxMVEX extends;
    Bytes mvex = Box("mvex", {Trex(2, 1, 1024, 300, 0x10000), Box("leva", {Zeros(9)}), Trex(1, 2), Trex(1, 3)});
    Parsed parsed = ParseBox(extends, mvex, nullptr);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(mvex.size()));
    ASSERT_EQ(extends.trexBoxes.Count(), 3u);
    const BoxTREX& first = *extends.trexBoxes[0];
    EXPECT_EQ(first.trackId, 2u);
    EXPECT_EQ(first.defaultSampleDescriptionIndex, 1u);
    EXPECT_EQ(first.defaultSampleDuration, 1024u);
    EXPECT_EQ(first.defaultSampleSize, 300u);
    EXPECT_EQ(first.defaultSampleFlags, 0x10000u);
    EXPECT_EQ(extends.trexBoxes[1]->defaultSampleDescriptionIndex, 2u);  // both boxes of track 1 stay
    EXPECT_EQ(extends.trexBoxes[2]->defaultSampleDescriptionIndex, 3u);
}

TEST(MovieExtends, FindsTheFirstTrackExtendsOfATrackIdAmongMany) {
    // Thousands of tracks, in falling ID order, each track ID twice: the first box in list order
    // is found, also among boxes a later mvex appends after a lookup.
    std::vector<Bytes> first, second;
    // Counting down with an unsigned counter ends cleanly, since 0 already fails the condition.
    // These boxes take the positions 0 to 2999, so ID 3000 is at 0 and ID 1 at 2999.
    for (uint32_t id = 3000; id >= 1; --id) first.push_back(Trex(id, 1));
    for (uint32_t id = 1; id <= 3000; ++id) first.push_back(Trex(id, 2));
    for (uint32_t id = 3001; id <= 3100; ++id) second.push_back(Trex(id, 3));
    BoxMVEX extends;
    ASSERT_EQ(ParseBox(extends, Box("mvex", first), nullptr).result, 1);
    for (uint32_t id : {1u, 1500u, 3000u}) {
        ASSERT_NE(extends.FindTrackExtends(id), nullptr);
        // Compares addresses, so the second box of the same ID does not pass. For ID 1500 the
        // first box is at position 1500, while its twin with index 2 is at 2999 + 1500 = 4499.
        EXPECT_EQ(extends.FindTrackExtends(id), extends.trexBoxes[3000 - id]);
    }
    // The miss comes before the second mvex on purpose. If the lookup remembers anything about the
    // list, it has to take in the boxes appended afterwards, or the same ID would still be missing
    // below.
    EXPECT_EQ(extends.FindTrackExtends(3050), nullptr);
    ASSERT_EQ(ParseBox(extends, Box("mvex", second), nullptr).result, 1);
    ASSERT_NE(extends.FindTrackExtends(3050), nullptr);
    EXPECT_EQ(extends.FindTrackExtends(3050)->defaultSampleDescriptionIndex, 3u);
    EXPECT_EQ(extends.FindTrackExtends(0), nullptr);
}

// Parsing into the same object adds to its lists instead of clearing them. The movie box relies on
// this when it meets more than one mvex.
TEST(MovieExtends, SecondBoxAppendsToTheLists) {
    BoxMVEX extends;
    ASSERT_EQ(ParseBox(extends, Box("mvex", {Trex(1)}), nullptr).result, 1);
    ASSERT_EQ(ParseBox(extends, Box("mvex", {FullBox("mehd", 0, 0, {U32(5)}), Trex(2)}), nullptr).result, 1);
    ASSERT_EQ(extends.trexBoxes.Count(), 2u);
    EXPECT_EQ(extends.trexBoxes[1]->trackId, 2u);
    EXPECT_EQ(extends.mehdBoxes.Count(), 1u);
}

// Version 0 has a 32-bit duration and any other version a 64-bit one. The value 0x100000001 shows
// which layout version 2 took, since reading only its first four bytes would give 1. The movie
// header goes the other way and reads version 2 as 32-bit.
TEST(MovieExtends, HeaderLayouts) {
    BoxMVEX extends;
    Bytes mvex = Box("mvex", {FullBox("mehd", 0, 0, {U32(900)}), FullBox("mehd", 1, 3, {U64(0x123456789aull)}),
                              FullBox("mehd", 2, 0, {U64(0x100000001ull)})});
    ASSERT_EQ(ParseBox(extends, mvex, nullptr).result, 1);
    ASSERT_EQ(extends.mehdBoxes.Count(), 3u);
    EXPECT_EQ(extends.mehdBoxes[0]->version, 0);
    EXPECT_EQ(extends.mehdBoxes[0]->fragmentDuration, 900u);
    EXPECT_EQ(extends.mehdBoxes[1]->flags, 3u);
    EXPECT_EQ(extends.mehdBoxes[1]->fragmentDuration, 0x123456789aull);
    EXPECT_EQ(extends.mehdBoxes[2]->fragmentDuration, 0x100000001ull);  // every nonzero version is 64-bit
}

// A size of 4 leaves a payload of -4, which both child parsers must refuse. The trex behind the
// bad child must not be added, since the loop ends at the first failure.
TEST(MovieExtends, ChildShorterThanItsHeaderFailsAtOnce) {
    for (const char* type : {"trex", "mehd"}) {
        SCOPED_TRACE(type);
        BoxMVEX extends;
        Bytes mvex = Box("mvex", {Trex(1), BoxWithSize(4, type, {Zeros(24)}), Trex(2)});
        Parsed parsed = ParseBox(extends, mvex, nullptr);
        EXPECT_EQ(parsed.result, 0);
        EXPECT_EQ(extends.trexBoxes.Count(), 1u);  // what came before stays
        EXPECT_EQ(extends.mehdBoxes.Count(), 0u);
        // The sum is the mvex header, the first trex of 32 bytes and the failing child's own
        // header. Unlike the movie box, this box does not move to its end after a failure.
        EXPECT_EQ(parsed.reader->Tell(), 8 + 32 + 8);  // where the failing child stopped
    }
}

// The fixed fields are read even though the payload is empty. The next box's size goes where
// version and flags would be, and its type where the track ID would be. The move back is what lets
// the following trex be read as a box of its own with ID 7.
TEST(MovieExtends, EmptyTrackExtendsReadsAheadAndMovesBack) {
    BoxMVEX extends;
    Bytes mvex = Box("mvex", {Box("trex"), Trex(7)});
    Parsed parsed = ParseBox(extends, mvex, nullptr);
    EXPECT_EQ(parsed.result, 1);
    ASSERT_EQ(extends.trexBoxes.Count(), 2u);
    EXPECT_EQ(extends.trexBoxes[0]->trackId, 0x74726578u);  // "trex": the next box's type
    EXPECT_EQ(extends.trexBoxes[1]->trackId, 7u);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(mvex.size()));
}

// An mvex without children is valid and leaves both lists empty, whereas a missing reader is an
// error for all three parsers. The sizes 24 and 8 fit a real trex and mehd payload, so they cannot
// be the reason for the failure.
TEST(MovieExtends, EmptyPayloadAndGuards) {
    BoxMVEX extends;
    Parsed parsed = ParseBox(extends, Box("mvex"), nullptr);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_TRUE(extends.trexBoxes.Empty());
    EXPECT_TRUE(extends.mehdBoxes.Empty());
    EXPECT_EQ(extends.Parse(nullptr, 0, nullptr), 0);
    BoxTREX trex;
    EXPECT_EQ(trex.Parse(nullptr, 24, nullptr), 0);
    BoxMEHD mehd;
    EXPECT_EQ(mehd.Parse(nullptr, 8, nullptr), 0);
}

}  // namespace
