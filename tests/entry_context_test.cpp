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
    c.SelectTrack(9);
    EXPECT_EQ(c.GetCurrentTrack(), second);
    EXPECT_EQ(c.currentTrackIndex, 1);

    ParseContext empty;
    empty.SelectTrack(1);
    EXPECT_EQ(empty.currentTrackIndex, -1);
}

struct TraceCase {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> steps;  // innermost first, as the failure rises
    const char* reason;                                   // null: the reason the first Enter gives
    size_t room;
    std::string text;
};

// The failure trace as the tool prints it: the path from the top, indices from the second sibling
// on, bytes that are not printable as \xHH, cut to the room it is given.
TEST(FailureTrace, FormatsThePathFromTheTop) {
    std::vector<std::pair<const char*, uint32_t>> deep;
    for (int i = 0; i < 20; ++i) deep.push_back({"trak", static_cast<uint32_t>(i + 1)});
    std::string kept;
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
        if (c.reason) trace.Fail(c.reason);
        for (const auto& [type, index] : c.steps) {
            FourCC code = 0;
            for (int i = 0; i < 4; ++i) code |= static_cast<FourCC>(static_cast<uint8_t>(type[i])) << (8 * i);
            trace.Enter(code, index);
        }
        EXPECT_EQ(trace.Failed(), c.reason != nullptr || !c.steps.empty());
        std::string text(FailureTrace::kTextSize + 1, 'X');
        trace.Format(&text[0], c.room);
        EXPECT_EQ(std::string(text.c_str()), c.text);
        EXPECT_EQ(text[c.room], 'X');  // nothing written past the room given
    }
}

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
