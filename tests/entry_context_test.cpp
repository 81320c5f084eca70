/*
 * Checks the track records a parse context holds and the trace that says where a failure happened.
 * Creating a record leaves the selection alone; selecting by ID moves the current index to the
 * first matching record, or leaves it where it was when none matches. The trace collects one
 * reason and then the enclosing boxes from the innermost outward, and formatting turns that into a
 * path from the top. Both are driven directly, without a file, and the larger tests compare them
 * with a plain scan or a table of texts.
 */
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "FailureTrace.h"
#include "ParseContext.h"

namespace {

TEST(ParseContext, StartsEmpty) {
    ParseContext c;
    EXPECT_EQ(c.movieTimescale, 1000u);
    EXPECT_EQ(c.movieDuration, 0u);
    EXPECT_EQ(c.fileKind, FileKind::kUnknown);
    EXPECT_EQ(c.tracks.Count(), 0u);
    EXPECT_EQ(c.GetCurrentTrack(), nullptr);
    EXPECT_EQ(c.title[0], 0);
}

TEST(ParseContext, CreateDoesNotSelect) {
    ParseContext c;
    TrackInfo* t = c.CreateTrack(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->trackId, 5u);
    EXPECT_EQ(t->handlerType, 0u);
    EXPECT_EQ(t->decoderConfig, nullptr);
    EXPECT_EQ(c.GetCurrentTrack(), nullptr);
    c.SelectTrack(5);
    EXPECT_EQ(c.GetCurrentTrack(), t);
}

TEST(ParseContext, SelectFindsTheFirstRecordAndKeepsTheCurrentOneOtherwise) {
    ParseContext c;
    TrackInfo* first = c.CreateTrack(1);
    TrackInfo* second = c.CreateTrack(2);
    c.CreateTrack(1);
    c.SelectTrack(1);
    EXPECT_EQ(c.GetCurrentTrack(), first);
    c.SelectTrack(2);
    EXPECT_EQ(c.GetCurrentTrack(), second);
    // ID 9 has no record, so the second one stays current at index 1. In a context without records
    // the index stays at -1.
    c.SelectTrack(9);
    EXPECT_EQ(c.GetCurrentTrack(), second);
    EXPECT_EQ(c.currentTrackIndex, 1);

    ParseContext empty;
    empty.SelectTrack(1);
    EXPECT_EQ(empty.currentTrackIndex, -1);
}

// The first record of a track ID is found however many records there are and in whatever order
// their IDs come, repeated ones included, and records appended to the list directly are found
// too. The scan over every record is the reference.
TEST(ParseContext, SelectFindsTheFirstRecordAmongManyInAnyOrder) {
    // A named rule that gives the record at position i its track ID. The lambdas below capture
    // nothing, so they convert to plain function pointers.
    struct Order {
        const char* name;
        uint32_t (*id)(uint32_t i);
    };
    // With 20,000 records, "repeating" uses each of its 977 IDs 20 or 21 times. "High bits only"
    // leaves the low 20 bits zero and still fits, as 3000 << 20 is below 2^32. "Scattered"
    // multiplies by an odd number, which gives distinct IDs modulo 2^32.
    const Order orders[] = {
        {"rising", [](uint32_t i) { return i + 1; }},
        {"falling", [](uint32_t i) { return 100000 - i; }},
        {"repeating", [](uint32_t i) { return i % 977; }},
        {"high bits only", [](uint32_t i) { return (i % 3001) << 20; }},
        {"scattered", [](uint32_t i) { return i * 2654435761u; }},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        ParseContext c;
        const uint32_t n = 20000;
        for (uint32_t i = 0; i < n; ++i) {
            // Every fifth record (i = 4, 9, 14...) bypasses CreateTrack, so selection cannot rely
            // on that call having seen each record.
            if (i % 5 == 4) {
                TrackInfo* direct = new TrackInfo(order.id(i));
                ASSERT_TRUE(c.tracks.Append(direct));
            } else {
                ASSERT_NE(c.CreateTrack(order.id(i)), nullptr);
            }
            // Selecting while the list still grows would expose a lookup that remembers earlier
            // records but misses those added later.
            if (i % 3 == 0) c.SelectTrack(order.id(i));
        }
        // The step of 7 shares no factor with 5, so the probes reach both kinds of record: 7 was
        // created, 14 was appended directly.
        for (uint32_t probe = 0; probe < n; probe += 7) {
            const uint32_t id = order.id(probe);
            int32_t expected = -1;
            for (uint32_t k = 0; k < c.tracks.Count() && expected < 0; ++k) {
                if (c.tracks[k]->trackId == id) expected = static_cast<int32_t>(k);
            }
            c.SelectTrack(id);
            ASSERT_EQ(c.currentTrackIndex, expected) << "track ID " << id;
        }
        const int32_t before = c.currentTrackIndex;
        c.SelectTrack(0xfffffff7u);  // no such ID: the current record stays
        EXPECT_EQ(c.currentTrackIndex, before);
    }
}

struct TraceCase {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> steps;  // innermost first, as the failure rises
    const char* reason;                                   // null: the reason the first Enter gives
    // Counts the terminating zero: a room of 8 leaves "moov: n", seven characters, and a room of 1
    // leaves the empty text.
    size_t room;
    std::string text;
};

// The failure trace as the tool prints it: the path from the top, indices from the second sibling
// on, bytes that are not printable as \xHH, cut to the room it is given.
TEST(FailureTrace, FormatsThePathFromTheTop) {
    std::vector<std::pair<const char*, uint32_t>> deep;
    for (int i = 0; i < 20; ++i) deep.push_back({"trak", static_cast<uint32_t>(i + 1)});
    std::string kept;
    // The steps are stored innermost first, so the path starts at the last one. It runs from
    // trak[20] to trak[5]: 16 steps, with the four innermost dropped.
    for (int i = 19; i >= 4; --i)
        kept += (kept.empty() ? "" : "/") + std::string("trak") + (i ? "[" + std::to_string(i + 1) + "]" : "");
    const TraceCase cases[] = {
        {"nothing failed", {}, nullptr, 64, ""},
        {"a reason alone", {}, "no moov", 64, "no moov"},
        {"a failing child",
         {{"stsz", 1}, {"stbl", 1}, {"minf", 1}, {"mdia", 1}, {"trak", 2}, {"moov", 1}},
         nullptr,
         64,
         "moov/trak[2]/mdia/minf/stbl/stsz: failed"},
        {"a missing child", {{"mdia", 1}, {"trak", 1}, {"moov", 1}}, "no minf", 64, "moov/trak/mdia: no minf"},
        {"not counted", {{"abcd", 0}}, nullptr, 64, "abcd: failed"},
        {"unprintable and backslash", {{"\001a\\\xA9", 1}}, nullptr, 64, "\\x01a\\x5c\\xa9: failed"},
        {"cut to its room", {{"moov", 1}}, "no mvhd", 8, "moov: n"},
        {"no room at all", {{"moov", 1}}, "no mvhd", 1, ""},
        {"deeper than kept: the outer steps stay", deep, "no stbl", FailureTrace::kTextSize, kept + ": no stbl"},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        FailureTrace trace;
        // The reason has to come before the first Enter, which otherwise supplies "failed" itself.
        if (c.reason) trace.Fail(c.reason);
        for (const auto& [type, index] : c.steps) {
            FourCC code = 0;
            // The first character goes into the lowest byte, so "moov" becomes 0x766F6F6D. The
            // cast to uint8_t keeps a byte such as 0xA9 from being sign-extended over the others
            // where char is signed.
            for (int i = 0; i < 4; ++i) code |= static_cast<FourCC>(static_cast<uint8_t>(type[i])) << (8 * i);
            trace.Enter(code, index);
        }
        EXPECT_EQ(trace.Failed(), c.reason != nullptr || !c.steps.empty());
        // One byte longer than the largest room, so that text[c.room] is a valid guard byte even
        // when the room is kTextSize.
        std::string text(FailureTrace::kTextSize + 1, 'X');
        trace.Format(&text[0], c.room);
        EXPECT_EQ(std::string(text.c_str()), c.text);
        EXPECT_EQ(text[c.room], 'X');  // nothing written past the room given
    }
}

// The later "no moov" must not replace the first reason, and a cleared trace must format as an
// empty text rather than keep its old path.
TEST(FailureTrace, TheFirstReasonStaysAndClearStartsAgain) {
    FailureTrace trace;
    trace.Fail("no mdia");
    trace.Fail("no moov");
    trace.Enter(MakeFourCC("trak"), 1);
    char text[FailureTrace::kTextSize];
    trace.Format(text, sizeof text);
    EXPECT_STREQ(text, "trak: no mdia");
    trace.Clear();
    EXPECT_FALSE(trace.Failed());
    trace.Format(text, sizeof text);
    EXPECT_STREQ(text, "");
}

}  // namespace
