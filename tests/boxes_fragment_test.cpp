// The movie fragment boxes parsed on their own.
#include <gtest/gtest.h>
#include <vector>
#include "BoxMFHD.h"
#include "BoxMOOF.h"
#include "BoxTFHD.h"
#include "BoxTRAF.h"
#include "BoxTRUN.h"
#include "FragmentBoxes.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

// The records of a run, read back from the stream it was parsed from.
std::vector<BoxTRUN::Sample> Records(const BoxTRUN& run, mmStreamReader* reader) {
    std::vector<BoxTRUN::Sample> out(run.sampleCount);
    const int64_t here = reader->Tell();
    run.ReadRecords(reader, 0, run.sampleCount, out.data());
    reader->Seek(here);
    return out;
}

TEST(FragmentBoxes, MoofKeepsHeaderAndTrackFragmentsInOrder) {
    Bytes moof = Box(
        "moof", {Mfhd(42), Traf(Tfhd(0, 7), {}), Box("skip", {Zeros(12)}), Traf(Tfhd(0, 9), {Trun(0, 0)}), Mfhd(43)});
    BoxMOOF box;
    auto parsed = ParseBox(box, moof, nullptr);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(moof.size()));
    ASSERT_NE(box.mfhdBox, nullptr);
    EXPECT_EQ(box.mfhdBox->sequenceNumber, 43u);  // a later header is read into the same object
    ASSERT_EQ(box.trafBoxes.Count(), 2u);
    EXPECT_EQ(box.trafBoxes[0]->tfhdBox->trackId, 7u);
    EXPECT_EQ(box.trafBoxes[1]->tfhdBox->trackId, 9u);
    EXPECT_EQ(box.trafBoxes[1]->trunBoxes.Count(), 1u);
}

TEST(FragmentBoxes, TrafSkipsOtherChildren) {
    Bytes traf = Traf(Tfhd(0, 3), {Box("sdtp", {Zeros(12)}), Trun(0x000200, 1, {U32(77)})});
    BoxTRAF box;
    auto parsed = ParseBox(box, traf, nullptr);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(traf.size()));
    ASSERT_EQ(box.trunBoxes.Count(), 1u);
    EXPECT_EQ(Records(*box.trunBoxes[0], parsed.reader.get())[0].size, 77u);

    BoxTRAF empty;
    EXPECT_EQ(ParseBox(empty, Box("traf"), nullptr).result, 1);
    EXPECT_EQ(empty.tfhdBox, nullptr);
    EXPECT_EQ(empty.trunBoxes.Count(), 0u);
}

TEST(FragmentBoxes, FailingChildFailsTheFragment) {
    // A run whose size is below its own header has a negative payload.
    Bytes moof = Box("moof", {Box("traf", {Tfhd(0, 1), BoxWithSize(4, "trun")})});
    BoxMOOF box;
    EXPECT_EQ(ParseBox(box, moof, nullptr).result, 0);
    EXPECT_EQ(box.trafBoxes.Count(), 0u);
    BoxMOOF none;
    EXPECT_EQ(none.Parse(nullptr, 0, nullptr), 0);
    EXPECT_EQ(ParseBox(none, moof, nullptr, -1 - int64_t{1}).result, 0);
}

TEST(FragmentBoxes, TrafShorterThanItsHeaderSucceeds) {
    // A size below 8 gives a negative payload: nothing is read and the reader moves back by it.
    for (int64_t payload : {int64_t{-7}, int64_t{-4}, int64_t{-1}}) {
        SCOPED_TRACE(payload);
        Bytes bytes = Cat({BoxWithSize(static_cast<uint32_t>(8 + payload), "traf"), Zeros(16)});
        auto reader = Reader(bytes);
        reader->Skip(8);
        BoxTRAF box;
        EXPECT_EQ(box.Parse(reader.get(), payload, nullptr), 1);
        EXPECT_EQ(reader->Tell(), 8 + payload);
        EXPECT_EQ(box.tfhdBox, nullptr);
        EXPECT_EQ(box.trunBoxes.Count(), 0u);
    }
    // In a fragment, a traf of size 1 is kept and the walk goes on one byte after it: the bytes
    // 00 00 01 74 there are a child of 0x174 bytes, which ends where the next traf begins.
    Bytes moof = Box("moof", {Mfhd(5), BoxWithSize(1, "traf"), Zeros(365), Traf(Tfhd(0, 3), {})});
    BoxMOOF box;
    auto parsed = ParseBox(box, moof, nullptr);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(moof.size()));
    ASSERT_EQ(box.trafBoxes.Count(), 2u);
    EXPECT_EQ(box.trafBoxes[0]->tfhdBox, nullptr);
    ASSERT_NE(box.trafBoxes[1]->tfhdBox, nullptr);
    EXPECT_EQ(box.trafBoxes[1]->tfhdBox->trackId, 3u);
}

TEST(FragmentBoxes, TfhdFieldsFollowTheFlags) {
    struct Case {
        Bytes box;
        int64_t consumed;
        uint64_t base;
        uint32_t descriptionIndex, duration, size, flags;
        uint8_t durationIsEmpty;
    } cases[] = {
        {Tfhd(0x000038, 1, {U32(512), U32(100), U32(0x10000)}), 20, 0, 0, 512, 100, 0x10000, 0},
        {Tfhd(0x010000, 1), 8, 0, 0, 0, 0, 0, 1},
        // One of the two defaults alone: the value is that one's, never taken for the other.
        {Tfhd(BoxTFHD::kDefaultSampleSize, 1, {U32(100)}), 12, 0, 0, 0, 100, 0, 0},
        {Tfhd(0x02003b, 1, {U64(uint64_t{1} << 32), U32(2), U32(3), U32(4), U32(5)}), 32, uint64_t{1} << 32, 2, 3, 4, 5,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        // The box is followed by other bytes: what the reader consumed is what the flags say.
        Bytes bytes = Cat({c.box, Zeros(16)});
        BoxTFHD box;
        auto parsed = ParseBox(box, bytes, nullptr, c.consumed);
        ASSERT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.reader->Tell(), 8 + c.consumed);
        EXPECT_EQ(static_cast<int64_t>(c.box.size()) - 8, c.consumed);
        EXPECT_EQ(box.trackId, 1u);
        EXPECT_EQ(box.baseDataOffset, c.base);
        EXPECT_EQ(box.sampleDescriptionIndex, c.descriptionIndex);
        EXPECT_EQ(box.defaultSampleDuration, c.duration);
        EXPECT_EQ(box.defaultSampleSize, c.size);
        EXPECT_EQ(box.defaultSampleFlags, c.flags);
        EXPECT_EQ(box.durationIsEmpty, c.durationIsEmpty);
    }
}

TEST(FragmentBoxes, TrunRecords) {
    Bytes trun = Trun(0x000301, 3, {I32(-8), U32(10), U32(100), U32(20), U32(200), U32(30), U32(300)});
    ASSERT_EQ(trun.size(), 8u + 36);
    BoxTRUN box;
    auto parsed = ParseBox(box, trun, nullptr);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), 44);
    EXPECT_EQ(box.dataOffset, -8);
    ASSERT_EQ(box.sampleCount, 3u);
    EXPECT_EQ(box.recordsAt, 8 + 12);
    const std::vector<BoxTRUN::Sample> records = Records(box, parsed.reader.get());
    EXPECT_EQ(records[0].duration, 10u);
    EXPECT_EQ(records[1].size, 200u);
    EXPECT_EQ(records[2].duration, 30u);
    EXPECT_EQ(records[2].size, 300u);
    EXPECT_EQ(records[2].flags, 0u);
    EXPECT_EQ(records[2].compositionTimeOffset, 0u);

    BoxTRUN first;
    auto firstParsed = ParseBox(first, Trun(0x000004, 2, {U32(0x2000000)}), nullptr);
    ASSERT_EQ(firstParsed.result, 1);
    EXPECT_EQ(first.firstSampleFlags, 0x2000000u);
    EXPECT_EQ(first.sampleCount, 2u);
    EXPECT_EQ(first.RecordSize(), 0u);  // no per-sample field: the records are all zero
    EXPECT_EQ(Records(first, firstParsed.reader.get())[1].size, 0u);

    BoxTRUN empty;
    EXPECT_EQ(ParseBox(empty, Trun(0x000f01, 0, {U32(0)}), nullptr).result, 1);
    EXPECT_EQ(empty.sampleCount, 0u);

    BoxTRUN all;
    auto allParsed = ParseBox(all, Trun(0x000f00, 1, {U32(1), U32(2), U32(3), U32(4)}), nullptr);
    ASSERT_EQ(allParsed.result, 1);
    const BoxTRUN::Sample whole = Records(all, allParsed.reader.get())[0];
    EXPECT_EQ(whole.duration, 1u);
    EXPECT_EQ(whole.size, 2u);
    EXPECT_EQ(whole.flags, 3u);
    EXPECT_EQ(whole.compositionTimeOffset, 4u);
}

TEST(FragmentBoxes, TrunCountNeverBuysMoreRecordsThanTheStreamHolds) {
    // 2^28 - 1 records of 8 bytes declared in a 20-byte run followed by a 72-byte box: records
    // go on past the payload into the bytes after it, but only the ten whole records the stream
    // holds are samples, and the reader ends at the payload's end.
    Bytes bytes = Cat({Trun(0x000300, 0x0fffffffu, {U32(5), U32(6), U32(7)}), Box("free", {Zeros(64)})});
    BoxTRUN box;
    auto parsed = ParseBox(box, bytes, nullptr, 20);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), 28);
    ASSERT_EQ(box.sampleCount, (12u + 72u) / 8);
    const std::vector<BoxTRUN::Sample> records = Records(box, parsed.reader.get());
    EXPECT_EQ(records[0].duration, 5u);
    EXPECT_EQ(records[0].size, 6u);
    EXPECT_EQ(records[1].duration, 7u);
    EXPECT_EQ(records[1].size, 72u);  // the size field of the box after the run
    EXPECT_EQ(records[9].size, 0u);

    // Without per-sample fields a count costs no memory at all: the samples use the defaults.
    BoxTRUN defaults;
    ASSERT_EQ(ParseBox(defaults, Trun(0, 0x0fffffffu), nullptr).result, 1);
    EXPECT_EQ(defaults.sampleCount, 0x0fffffffu);
}

TEST(FragmentBoxes, TrunOf2To28SamplesOrMoreFails) {
    const struct {
        uint32_t flags, count;
    } cases[] = {{0, 0x10000000u}, {0, 0xffffffffu}, {0x000300, 0x10000000u}, {0x000001, 0x80000000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        BoxTRUN box;
        EXPECT_EQ(ParseBox(box, Trun(c.flags, c.count, {U32(5), U32(6)}), nullptr).result, 0);
    }
    Bytes moof = Box("moof", {Mfhd(1), Traf(Tfhd(0, 1), {Trun(0, 0x10000000u)})});
    BoxMOOF fragment;
    EXPECT_EQ(ParseBox(fragment, moof, nullptr).result, 0);
}

}  // namespace
