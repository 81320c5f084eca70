// The status of a file: the four names, the list --only takes, and JudgeFile on built files of
// every kind, from the one verdict the export counts to encryption it does not.
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "ByteSource.h"
#include "FileIO.h"
#include "FileStatus.h"
#include "ProtectionBoxes.h"
#include "SampleEntries.h"
#include "SampleFiles.h"
#include "TestFiles.h"

using namespace bb;

namespace {

TEST(FileStatusNames, EachNameParsesBackToItsStatus) {
    const char* names[] = {"protected", "clear", "unparsed", "unreadable"};
    // The index is cast straight to a status, so the order of the names above is the enum's
    // numeric order: "protected" is 0 and "unreadable" is 3.
    for (int i = 0; i < kFileStatusCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(FileStatusName(static_cast<FileStatus>(i)), names[i]);
        FileStatus status = FileStatus::kClear;
        ASSERT_TRUE(ParseFileStatus(names[i], status));
        EXPECT_EQ(static_cast<int>(status), i);
    }
    FileStatus status;
    for (const char* other : {"", "error", "Protected", "protected ", "encrypted"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(ParseFileStatus(other, status));
    }
    // 7 lies outside the four statuses; a value with no name of its own reads as "unreadable".
    EXPECT_STREQ(FileStatusName(static_cast<FileStatus>(7)), "unreadable");
}

TEST(FileStatusNames, AListIsAllOrNothing) {
    // Starts with stray bits, so the equality below holds only if the parser replaces the old mask
    // instead of adding to it.
    unsigned mask = 99;
    EXPECT_TRUE(ParseFileStatusList("unreadable,protected", mask));
    EXPECT_EQ(mask, FileStatusBit(FileStatus::kUnreadable) | FileStatusBit(FileStatus::kProtected));
    // The first name is valid and the mask still holds two bits from the call before; a single bad
    // name must clear both.
    EXPECT_FALSE(ParseFileStatusList("protected,nonsense", mask));
    EXPECT_EQ(mask, 0u);  // nothing half-filled
}

const Bytes kKid = Hex("00112233445566778899aabbccddeeff");

// The qualifier is needed: inside this namespace the plain name finds this function first and
// hides the builder's.
Bytes Esds() { return bb::Esds(0x40, {0x12, 0x10}); }
// Only the scheme varies; the original format, the key ID and the rest of the entry stay the same,
// so a differing result comes from the scheme alone.
Bytes Enca(const std::string& scheme) {
    return AudioEntry("enca", AudioFields{},
                      {Esds(), Sinf({Frma("mp4a"), Schm(scheme, 0x10000), Schi({Tenc0(1, 8, kKid)})})});
}
// All entries go into the sample table of one sound track, so several schemes can meet within a
// single track.
Bytes SoundWith(const std::vector<Bytes>& entries) {
    return MovieFile(AudioFtyp(), {SpecFor(1, "soun", Stsd(entries))});
}

struct Expected {
    const char* what;
    Bytes file;
    FileStatus status;
    int32_t verdict;
    bool parsed;
    std::vector<std::string> schemes;
};

std::vector<std::string> SchemesOf(const FileJudgement& j) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < j.schemeCount; ++i) out.push_back(j.schemes[i]);
    return out;
}

TEST(JudgeFile, StatusVerdictAndSchemesOfBuiltFiles) {
    // The broken cenc row appends a box whose size field of 1 announces a 64-bit size; that size
    // is 8, less than the 16 bytes such a header takes, so parsing fails after the movie was
    // already read.
    const Expected cases[] = {
        {"store protection, the one the verdict counts",
         ProtectedAudioFile(),
         FileStatus::kProtected,
         1,
         true,
         {"drms"}},
        {"common encryption: protected, verdict 0",
         SoundWith({Enca("cenc")}),
         FileStatus::kProtected,
         0,
         true,
         {"cenc"}},
        {"two schemes, sorted and distinct",
         SoundWith({Enca("cens"), Enca("cbcs"), Enca("cens")}),
         FileStatus::kProtected,
         0,
         true,
         {"cbcs", "cens"}},
        {"an encrypted format without its protection box",
         SoundWith({AudioEntry("enca", AudioFields{}, {Esds()})}),
         FileStatus::kProtected,
         0,
         true,
         {"unknown"}},
        {"clear", ClearAudioFile(), FileStatus::kClear, 0, true, {}},
        {"protection on a hint track only", DrmsInHintTrackFile(), FileStatus::kClear, 0, true, {}},
        {"broken after a protected movie: unparsed, schemes kept",
         BrokenProtectedAudioFile(),
         FileStatus::kUnparsed,
         0,
         false,
         {"drms"}},
        {"broken after a cenc movie",
         Cat({SoundWith({Enca("cenc")}), U32(1), Str("free"), U64(8)}),
         FileStatus::kUnparsed,
         0,
         false,
         {"cenc"}},
        {"not a movie", Box("junk", {Zeros(24)}), FileStatus::kUnparsed, 0, false, {}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.file);
        FileJudgement j;
        JudgeFile(file.Path().c_str(), j);
        EXPECT_EQ(j.status, c.status) << FileStatusName(j.status);
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(j.parsed, c.parsed);
        // Three fields must agree: a parsed file has reason 0 and an empty failure text, an
        // unparsed one has both set.
        EXPECT_EQ(j.reason == 0, c.parsed) << j.reason;
        EXPECT_EQ(j.failure[0] == '\0', c.parsed) << j.failure;
        EXPECT_EQ(SchemesOf(j), c.schemes);
        EXPECT_EQ(j.bytes, static_cast<int64_t>(c.file.size()));
        // A file that opens but does not parse is no open error, so this stays 0 even for the junk
        // box.
        EXPECT_EQ(j.openError, 0);
    }
}

TEST(JudgeFile, WhatCannotBeOpenedIsUnreadableWithTheSystemsReason) {
    // One judgement serves all three calls, and each expects a different error code, so a value
    // left over from the call before would show.
    FileJudgement j;
    JudgeFile("/nonexistent/tarvix/x.mp4", j);
    EXPECT_EQ(j.status, FileStatus::kUnreadable);
    EXPECT_EQ(j.openError, ENOENT);
    // -1 stands for a size that was never learned, which 0 could not tell from an empty file.
    EXPECT_EQ(j.bytes, -1);
    EXPECT_EQ(j.schemeCount, 0u);
    EXPECT_FALSE(j.parsed);

    // The device exists and can be opened, so the refusal rests on its file type and carries the
    // project's own code instead of a system one.
    JudgeFile("/dev/null", j);
    EXPECT_EQ(j.status, FileStatus::kUnreadable);
    EXPECT_EQ(j.openError, kErrorNotRegularFile);

    JudgeFile(nullptr, j);
    EXPECT_EQ(j.status, FileStatus::kUnreadable);
    EXPECT_EQ(j.openError, EINVAL);
}

TEST(JudgeFile, ManySchemesKeepTheFirstAndSaySoMoreExist) {
    std::vector<Bytes> entries;
    // Gives twelve distinct four-character schemes, "cxa0" to "cxl0", already in sorted order, so
    // the first one kept is "cxa0".
    for (int i = 0; i < 12; ++i) entries.push_back(Enca(std::string("cx") + static_cast<char>('a' + i) + "0"));
    TempFile file(SoundWith(entries));
    FileJudgement j;
    JudgeFile(file.Path().c_str(), j);
    EXPECT_EQ(j.status, FileStatus::kProtected);
    EXPECT_EQ(j.schemeCount, FileJudgement::kMaxSchemes);
    EXPECT_TRUE(j.moreSchemes);
    EXPECT_STREQ(j.schemes[0], "cxa0");
}

}  // namespace

namespace {
// Gives its bytes until `failAt`, then fails every fetch.
class FailingSource final : public ByteSource {
public:
    FailingSource(const Bytes& bytes, int64_t failAt) : bytes(bytes), failAt(failAt) {}
    // A fetch reaching past failAt fails whole instead of coming back short: with failAt 40, 16
    // bytes at offset 24 are served, at offset 25 they are refused.
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override {
        if (offset + count > failAt) return -1;
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - offset);
        std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(n));
        return n;
    }
    // Reports the full length, so the failure shows up only when the bytes are fetched.
    int64_t Size() override { return static_cast<int64_t>(bytes.size()); }

private:
    Bytes bytes;
    int64_t failAt;
};

TEST(JudgeSource, BytesInMemoryAreJudgedAsTheFileWouldBe) {
    const Bytes file = SoundWith({Enca("cbcs")});
    MemorySource source(file.data(), file.size());
    FileJudgement j;
    JudgeSource(&source, j);
    EXPECT_EQ(j.status, FileStatus::kProtected);
    EXPECT_EQ(SchemesOf(j), std::vector<std::string>{"cbcs"});
    EXPECT_EQ(j.bytes, static_cast<int64_t>(file.size()));

    // The judgement still holds the protected result from above; a null source must replace it,
    // with the same error a null path gives.
    JudgeSource(nullptr, j);
    EXPECT_EQ(j.status, FileStatus::kUnreadable);
    EXPECT_EQ(j.openError, EINVAL);
}

TEST(JudgeSource, ASourceThatFailsToDeliverIsUnreadable) {
    const Bytes file = SoundWith({Enca("cenc")});
    FailingSource source(file, 40);  // inside the movie box
    FileJudgement j;
    JudgeSource(&source, j);
    EXPECT_EQ(j.status, FileStatus::kUnreadable);
    // The source reports only -1, yet the judgement names an I/O error, which keeps a failed read
    // apart from a malformed file, whose status would be unparsed.
    EXPECT_EQ(j.openError, EIO);
    EXPECT_EQ(j.verdict, 0);
}
}  // namespace
