// Compressed movie box: inflating, its failures and bounds, and the nested parse of the movie box.
#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>
#include "BoxCMOV.h"
#include "BoxMOOV.h"
#include "BoxMVHD.h"
#include "BoxTRAK.h"
#include "MovieBoxes.h"
#include "ParseBudget.h"
#include "ParseHelpers.h"
#include "mmBufReader.h"

using namespace bb;

namespace {

// A cmov from its parts: dcom(method) and cmvd(declared size, data), with optional size fields.
Bytes CmovOf(const Bytes& dcom, const Bytes& cmvd) { return Box("cmov", {dcom, cmvd}); }
Bytes Dcom(const std::string& method = "zlib") { return Box("dcom", {Str(method)}); }
Bytes Cmvd(uint32_t declared, const Bytes& data) { return Box("cmvd", {U32(declared), data}); }

// A movie box of exactly `length` bytes: header, one track and a free box for the rest.
Bytes MovieOfLength(size_t length) {
    Bytes head = Cat({Mvhd(600, 10), Track(1, "vide")});
    return Movie({head, Box("free", {Zeros(length - 8 - head.size() - 8)})});
}

TEST(CompressedMovie, InflatesIntoAMemoryReaderAtItsStart) {
    Bytes movie = MovieOfLength(1000);
    ASSERT_EQ(movie.size(), 1000u);
    Bytes cmov = Cmov(movie);
    ASSERT_LT(cmov.size(), 300u);
    BoxCMOV box;
    Parsed parsed = ParseBox(box, cmov, nullptr);
    ASSERT_EQ(parsed.result, 1);
    ASSERT_NE(box.movieReader, nullptr);
    EXPECT_EQ(box.movieReader->GetSize(), 1000);
    EXPECT_EQ(box.movieReader->Tell(), 0);
    Bytes inflated(1000);
    box.movieReader->ReadBytes(inflated.data(), 1000);
    EXPECT_EQ(inflated, movie);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(cmov.size()));
}

TEST(CompressedMovie, FailuresLeaveNoReaderAndEndAtThePayloadEnd) {
    Bytes movie = MovieOfLength(400);
    Bytes packed = Deflate(movie);
    Bytes corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() - 1] ^= 0x55;  // the checksum as well
    struct Case {
        const char* name;
        Bytes cmov;
    } cases[] = {
        {"first child not dcom", CmovOf(Box("dcoM", {Str("zlib")}), Cmvd(400, packed))},
        {"method not zlib", CmovOf(Dcom("lzw "), Cmvd(400, packed))},
        {"second child not cmvd", CmovOf(Dcom(), Box("cmvD", {U32(400), packed}))},
        {"declared size equal to the cmvd size",
         CmovOf(Dcom(), Cmvd(static_cast<uint32_t>(packed.size() + 12), packed))},
        {"declared size below the cmvd size", CmovOf(Dcom(), Cmvd(20, packed))},
        {"corrupt stream", CmovOf(Dcom(), Cmvd(400, corrupt))},
        {"stream inflates past the declared size", CmovOf(Dcom(), Cmvd(399, packed))},
        {"stream cut short", CmovOf(Dcom(), Cmvd(400, Bytes(packed.begin(), packed.begin() + packed.size() / 2)))},
        {"cmvd without data", CmovOf(Dcom(), Cmvd(400, {}))},
        // Size fields below the 12 bytes the parser reads: the dcom skip would move almost
        // 4 GiB forward and the cmvd would ask for almost 4 GiB of compressed bytes.
        {"dcom size below 12", CmovOf(BoxWithSize(11, "dcom", {Str("zlib")}), Cmvd(400, packed))},
        {"dcom size 0", CmovOf(BoxWithSize(0, "dcom", {Str("zlib")}), Cmvd(400, packed))},
        {"cmvd size below 12", CmovOf(Dcom(), BoxWithSize(8, "cmvd", {U32(400), packed}))},
        // More compressed bytes claimed than the stream holds, and what it holds is cut short.
        {"cut stream claiming more than the stream holds",
         CmovOf(Dcom(), BoxWithSize(0x7ffffff0, "cmvd", {U32(0xffffffff), Bytes(packed.begin(), packed.end() - 8)}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxCMOV box;
        Parsed parsed = ParseBox(box, c.cmov, nullptr);
        EXPECT_EQ(parsed.result, 0);
        EXPECT_EQ(box.movieReader, nullptr);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.cmov.size()));
    }
}

TEST(CompressedMovie, CompressedBytesPastTheStreamEndInflateWhatItHolds) {
    // The cmvd claims far more compressed bytes than follow it: the complete stream that the
    // reader does hold inflates, and the reader still ends at the end of the cmov payload.
    Bytes movie = MovieOfLength(400);
    for (uint32_t cmvdSize : {0x7ffffff0u, 0xfffffff0u}) {
        SCOPED_TRACE(cmvdSize);
        Bytes cmov = CmovOf(Dcom(), BoxWithSize(cmvdSize, "cmvd", {U32(0xffffffff), Deflate(movie)}));
        BoxCMOV box;
        Parsed parsed = ParseBox(box, cmov, nullptr);
        EXPECT_EQ(parsed.result, 1);
        ASSERT_NE(box.movieReader, nullptr);
        EXPECT_EQ(box.movieReader->GetSize(), 400);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(cmov.size()));
    }
}

TEST(CompressedMovie, ZeroStreamBuilderMakesAValidStream) {
    const uint64_t length = (3u << 20) + 5;
    Bytes packed = DeflatedZeros(length);
    Bytes out(length + 16, 0xAA);
    uLongf produced = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(out.data(), &produced, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    EXPECT_EQ(produced, length);
    EXPECT_EQ(std::count(out.begin(), out.begin() + static_cast<long>(length), 0), static_cast<long>(length));

    // With bytes before the zeros: they come first, and the check value covers them.
    const Bytes prefix = Str("\x01\x02moov");
    const Bytes withPrefix = DeflatedZeros(length, prefix);
    produced = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(out.data(), &produced, withPrefix.data(), static_cast<uLong>(withPrefix.size())), Z_OK);
    EXPECT_EQ(produced, length + prefix.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(prefix.size())), prefix);
}

TEST(CompressedMovie, InflatedSizeIsCappedAtTheLimit) {
    // A few kilobytes that inflate to gigabytes fail as soon as the output passes the cap;
    // up to the cap a stream inflates whole.
    const struct {
        uint64_t length;
        int result;
    } cases[] = {
        {BoxCMOV::kMaxInflatedSize, 1},
        {BoxCMOV::kMaxInflatedSize + 1, 0},
        {uint64_t{2} << 30, 0},
        {uint64_t{0xfffffff0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes cmov = CmovOf(Dcom(), Cmvd(static_cast<uint32_t>(c.length), DeflatedZeros(c.length)));
        BoxCMOV box;
        Parsed parsed = ParseBox(box, cmov, nullptr);
        EXPECT_EQ(parsed.result, c.result);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(cmov.size()));
        if (c.result) {
            ASSERT_NE(box.movieReader, nullptr);
            EXPECT_EQ(box.movieReader->GetSize(), static_cast<int64_t>(c.length));
        } else {
            EXPECT_EQ(box.movieReader, nullptr);
        }
    }
}

TEST(CompressedMovie, OneParseInflatesNoMoreThanItsAllowanceInAll) {
    // Within one parse the compressed movies share one allowance of 64 MiB: two of 32 MiB
    // inflate, and then even a small one fails as a stream that inflates past its limit does.
    // Outside a parse, each box has the whole allowance to itself.
    const uint64_t half = ParseBudget::kDefaultInflatedBytes / 2;
    const Bytes large = CmovOf(Dcom(), Cmvd(static_cast<uint32_t>(half), DeflatedZeros(half)));
    const Bytes small = Cmov(MovieOfLength(1000));
    {
        ParseBudget budget;
        for (int i = 0; i < 2; ++i) {
            BoxCMOV box;
            EXPECT_EQ(ParseBox(box, large, nullptr).result, 1) << "box " << i;
        }
        EXPECT_EQ(budget.InflatedLeft(), 0);
        BoxCMOV last;
        Parsed parsed = ParseBox(last, small, nullptr);
        EXPECT_EQ(parsed.result, 0);
        EXPECT_EQ(last.movieReader, nullptr);
        EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(small.size()));
    }
    {
        // The allowance counts what was inflated, a stream that failed included.
        ParseBudget budget(ParseBudget::kDefaultBytes, 1500);
        BoxCMOV first;
        EXPECT_EQ(ParseBox(first, small, nullptr).result, 1);
        EXPECT_EQ(budget.InflatedLeft(), 500);
        BoxCMOV second;
        EXPECT_EQ(ParseBox(second, small, nullptr).result, 0);
        EXPECT_EQ(budget.InflatedLeft(), 0);
    }
    BoxCMOV outside;
    EXPECT_EQ(ParseBox(outside, small, nullptr).result, 1);
}

TEST(CompressedMovie, GuardFailsWithoutReading) {
    BoxCMOV box;
    Bytes cmov = Cmov(MovieOfLength(400));
    EXPECT_EQ(box.Parse(nullptr, 10, nullptr), 0);
    auto reader = Reader(cmov);
    reader->Skip(8);
    EXPECT_EQ(box.Parse(reader.get(), -1, nullptr), 0);
    EXPECT_EQ(reader->Tell(), 8);
}

TEST(CompressedMovie, CmvdOfSizeZeroTakesTheRestOfThePayload) {
    Bytes movie = MovieOfLength(500);
    Bytes cmov = CmovOf(Dcom(), BoxWithSize(0, "cmvd", {U32(500), Deflate(movie)}));
    BoxCMOV box;
    Parsed parsed = ParseBox(box, cmov, nullptr);
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(box.movieReader->GetSize(), 500);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(cmov.size()));
}

TEST(CompressedMovie, LongerDcomIsSkipped) {
    Bytes movie = MovieOfLength(500);
    Bytes cmov = CmovOf(Box("dcom", {Str("zlib"), Zeros(6)}), Cmvd(500, Deflate(movie)));
    BoxCMOV box;
    EXPECT_EQ(ParseBox(box, cmov, nullptr).result, 1);
    ASSERT_NE(box.movieReader, nullptr);
    EXPECT_EQ(box.movieReader->GetSize(), 500);
}

TEST(CompressedMovie, DeclaredSizeIsOnlyAnUpperBound) {
    // A stream that ends before the declared size yields just the bytes produced, however
    // much more the file claims; the claim costs no memory beyond what the stream can fill.
    Bytes movie = MovieOfLength(600);
    for (uint32_t declared : {700u, 100000u, 0xffffffffu}) {
        SCOPED_TRACE(declared);
        BoxCMOV box;
        EXPECT_EQ(ParseBox(box, CmovOf(Dcom(), Cmvd(declared, Deflate(movie))), nullptr).result, 1);
        ASSERT_NE(box.movieReader, nullptr);
        EXPECT_EQ(box.movieReader->GetSize(), 600);
    }
}

TEST(CompressedMovie, InflateLimitFollowsTheStreamAndTheReader) {
    struct Case {
        uint32_t declared;
        int64_t packed;
        int64_t limit;
    } cases[] = {
        {1000, 300, 1000},                                  // an ordinary movie: the declared size
        {0xffffffffu, 20, 20 * 1032},                       // a claim far beyond what 20 bytes hold
        {0xffffffffu, 3000000, BoxCMOV::kMaxInflatedSize},  // never more than the reader holds
        {0x80000000u, 0x7fffffff, BoxCMOV::kMaxInflatedSize},
        {5000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(BoxCMOV::InflateLimit(c.declared, c.packed), c.limit);
    }
}

TEST(CompressedMovie, MostCompressibleMovieStillFitsTheLimit) {
    // Deflate at its best (a long run of zeros) stays under the ratio the limit allows, so an
    // exactly declared size is never trimmed for a real stream.
    Bytes movie = MovieOfLength(4 << 20);
    Bytes packed = Deflate(movie);
    ASSERT_FALSE(packed.empty());
    EXPECT_LE(movie.size(), packed.size() * BoxCMOV::kMaxInflateRatio);
    BoxCMOV box;
    EXPECT_EQ(ParseBox(box, CmovOf(Dcom(), Cmvd(static_cast<uint32_t>(movie.size()), packed)), nullptr).result, 1);
    ASSERT_NE(box.movieReader, nullptr);
    EXPECT_EQ(box.movieReader->GetSize(), static_cast<int64_t>(movie.size()));
}

TEST(CompressedMovie, MovieBoxParsesTheInflatedMovieIntoItself) {
    ParseContext context;
    BoxMOOV movie;
    Bytes moov = Movie({Cmov(Movie({Mvhd(600, 6000), Track(1, "vide")}))});
    Parsed parsed = ParseBox(movie, moov, &context);
    EXPECT_EQ(parsed.result, 1);
    ASSERT_NE(movie.FindTrack(1), nullptr);
    ASSERT_NE(movie.mvhdBox, nullptr);
    EXPECT_EQ(context.movieTimescale, 600u);
    EXPECT_EQ(context.movieDuration, 6000u);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(moov.size()));
}

TEST(CompressedMovie, InflatedBoxOfAnyTypeIsReadAsAMovie) {
    ParseContext context;
    BoxMOOV movie;
    Bytes moov = Movie({Cmov(Box("junk", {Mvhd(600, 6000), Track(2, "soun")}))});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 1);
    EXPECT_NE(movie.FindTrack(2), nullptr);
}

TEST(CompressedMovie, OuterChildrenFollowTheNestedParse) {
    // The nested pass writes the duration of its own tracks; the outer pass then writes the
    // longest of the tracks it met itself, and judges header and tracks from the whole object.
    ParseContext context;
    BoxMOOV movie;
    Bytes moov = Movie({Cmov(Movie({Mvhd(600, 6000), Track(1, "vide", {}, {Edts({{700, 0}})})})),
                        Track(2, "soun", {}, {Edts({{300, 0}})})});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 1);
    EXPECT_EQ(movie.trackMap.Count(), 2u);
    EXPECT_EQ(context.movieDuration, 300u);
}

TEST(CompressedMovie, NestedFailureDoesNotFailTheMovie) {
    // The inflated movie has no header (its own pass fails); the outer movie has one.
    ParseContext context;
    BoxMOOV movie;
    Bytes moov = Movie({Mvhd(600, 100), Cmov(Movie({Track(1, "vide"), Box("trak")})), Track(2, "vide")});
    EXPECT_EQ(ParseBox(movie, moov, &context).result, 1);
    EXPECT_EQ(movie.trackMap.Count(), 2u);
}

TEST(CompressedMovie, FailedInflateFailsTheMovie) {
    ParseContext context;
    BoxMOOV movie;
    Bytes moov = Movie({Mvhd(600, 100), Track(1, "vide"), CmovOf(Dcom("lzw "), Cmvd(400, Zeros(40)))});
    Parsed parsed = ParseBox(movie, moov, &context);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(moov.size()));
}

TEST(CompressedMovie, OnlyTheOutermostLevelIsInflated) {
    // A compressed movie inside an inflated one is skipped: a stream that inflated to itself
    // would otherwise recurse without end, and each level would hold its own inflated copy.
    Bytes innermost = Movie({Mvhd(600, 1), Track(3, "vide")});
    Bytes inner = Movie({Mvhd(600, 2), Track(2, "vide"), Cmov(innermost), Track(4, "soun")});
    ParseContext context;
    BoxMOOV movie;
    EXPECT_EQ(ParseBox(movie, Movie({Cmov(inner)}), &context).result, 1);
    std::vector<int32_t> keys;
    for (const BoxMOOV::TrackMapEntry& entry : movie.trackMap) keys.push_back(entry.trackId);
    EXPECT_EQ(keys, (std::vector<int32_t>{2, 4}));  // parsing goes on after the skipped level
    EXPECT_EQ(movie.mvhdBox->duration, 2u);
}

TEST(CompressedMovie, DeepNestingEndsQuickly) {
    Bytes level = Movie({Mvhd(600, 1), Track(1, "vide")});
    for (int i = 0; i < 40; ++i) level = Movie({Cmov(level)});
    ParseContext context;
    BoxMOOV movie;
    EXPECT_EQ(ParseBox(movie, level, &context).result, 0);  // only the outer two levels are read
    EXPECT_TRUE(movie.trackMap.Empty());
}

}  // namespace
