#include <gtest/gtest.h>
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

}  // namespace
