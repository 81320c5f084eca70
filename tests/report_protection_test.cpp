// The protection report read from built files: one fixture per scheme family, the key system
// boxes, the fragments, and what a file cut short reports.
#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <string>
#include "BoxBuilder.h"
#include "FragmentBoxes.h"
#include "IpmpFile.h"
#include "MovieBoxes.h"
#include "ParseBudget.h"
#include "ProtectionBoxes.h"
#include "ProtectionReport.h"
#include "ReportAccess.h"
#include "SampleEntries.h"
#include "SampleFiles.h"
#include "TableBoxes.h"
#include "TableMemory.h"
#include "TestFiles.h"
#include "mmBufReader.h"

using namespace bb;

namespace {

// These strings serve both as input, through Hex, and as the expected text of the report. Key IDs
// and IVs are therefore written the way the report prints them, as lower-case hex without dashes,
// and system IDs as lower-case hex with dashes.
const std::string kKid = "0123456789abcdef0123456789abcdef";
const std::string kKid2 = "fedcba9876543210fedcba9876543210";
const std::string kIv = "00112233445566778899aabbccddeeff";
const std::string kWidevine = "edef8ba9-79d6-4ace-a3c8-27dcd51d21ed";
const std::string kPlayReady = "9a04f079-9840-4286-ab92-e65be0885f95";
const std::string kCommon = "1077efec-c0b2-4d02-ace3-3c1e52e2fb4b";

// Reads a whole file held in memory into a fresh report. Many callers pass a temporary, so both
// the bytes and the reader are gone by the time the report is checked: nothing in the report may
// point into the file. The reader takes its length as a signed 32-bit number, so a file has to
// stay below 2 GiB.
ProtectionReport ReportOf(const Bytes& file) {
    // The limit is 1,048,576 bytes. The file with 300,000 sample entries, at 8 bytes each about
    // 2.4 MB, stays out of the seeds.
    if (file.size() < (1u << 20)) SaveSeed(file);  // the fuzz target's seeds, small ones only
    mmBufReader reader(file.data(), static_cast<int32_t>(file.size()));
    ProtectionReport report;
    ReadProtectionReport(&reader, report);
    return report;
}

// The order is fixed: the movie header, then the tracks, then the extras. The item limit test
// depends on it, since its key system box has to come after the track that fills the report.
Bytes MovieFileWith(const std::vector<Bytes>& tracks, const std::vector<Bytes>& moovExtras = {}) {
    std::vector<Bytes> children{Mvhd(1000, 0)};
    children.insert(children.end(), tracks.begin(), tracks.end());
    children.insert(children.end(), moovExtras.begin(), moovExtras.end());
    return Cat({Ftyp("isom", {"isom"}), Movie(children)});
}

// A child box for sound entries that several cases put ahead of the sinf, so that finding the
// protection means stepping over another box first.
Bytes Aac() { return Esds(0x40, {0x12, 0x10}); }

// A FourCC as the report holds it (first character in the low byte).
uint32_t CodeOf(const std::string& s) {
    // Each character passes through uint8_t before it is widened, so that one above 0x7F cannot
    // spread its sign bit over the higher bytes. For "cenc" (63 65 6E 63) the result is
    // 0x636E6563. The string needs at least four characters.
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// Turns an absent code into text as well, so that an optional can be compared with a plain string
// and a failure prints something readable.
std::string Text(const std::optional<uint32_t>& code) { return code ? FourCCToText(*code) : "(none)"; }

// One sample entry and what the report must say about it. An empty optional means that the file
// does not hold the field, which is not the same as zero: the cbcs case expects an IV size of 0,
// the store cases expect none. The cases are filled by position, so the order of these fields must
// not change without changing the whole table.
struct EntryCase {
    const char* name;
    std::string handler;
    Bytes entry;
    std::string format, originalFormat, scheme;
    std::optional<uint32_t> schemeVersion, isProtected, ivSize;
    std::optional<std::string> keyId, constantIv;
    std::optional<uint32_t> crypt, skip, keyIndex;
    std::optional<bool> accountFields;
};

}  // namespace

TEST(ProtectionReport, EachSchemeFamilyReportsWhatItsEntryHolds) {
    VisualFields video;
    // The cases vary what lies between the entry's header and its sinf. Sound entries of version 1
    // and 2 carry extra fields ahead of their child boxes, and the enct entry has 38 bytes (6 + 2
    // + 30) before its sinf in a layout the reader does not know. If a skip is wrong, the sinf is
    // missed and sinfCount is no longer 1.
    const EntryCase cases[] = {
        {"store protection, sound", "soun",
         AudioEntry("drms", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(3, true)})}), "drms",
         "mp4a", "itun", 0u, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3u,
         true},
        {"store protection, video", "vide",
         VisualEntry("drmi", video, {AvcC(), Sinf({Frma("avc1"), Schm("itun", 0), StoreSchi(7, true)})}), "drmi",
         "avc1", "itun", 0u, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 7u,
         true},
        {"store protection without account fields", "soun",
         AudioEntry("drms", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(1, false)})}), "drms",
         "mp4a", "itun", 0u, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1u,
         false},
        {"cenc with a per-sample IV", "soun",
         AudioEntry("enca", AudioFields{},
                    {Aac(), Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})}),
         "enca", "mp4a", "cenc", 0x10000u, 1u, 8u, kKid, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"cbcs with a constant IV and a pattern", "vide",
         VisualEntry("encv", video,
                     {AvcC(),
                      Sinf({Frma("avc1"), Schm("cbcs", 0x10000), Schi({Tenc1(1, 0, Hex(kKid), 1, 9, Hex(kIv))})})}),
         "encv", "avc1", "cbcs", 0x10000u, 1u, 0u, kKid, kIv, 1u, 9u, std::nullopt, std::nullopt},
        {"older uuid track encryption", "soun",
         AudioEntry("enca", AudioFields{},
                    {Sinf({Frma("wma "), Schm("piff", 0x10001), Schi({LegacyTenc(1, 16, Hex(kKid))})})}),
         "enca", "wma ", "piff", 0x10001u, 1u, 16u, kKid, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"older uuid track encryption, algorithm 0", "soun",
         AudioEntry("enca", AudioFields{},
                    {Sinf({Frma("mp4a"), Schm("piff", 0x10001), Schi({LegacyTenc(0, 8, Hex(kKid))})})}),
         "enca", "mp4a", "piff", 0x10001u, 0u, 8u, kKid, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"sound version 1 entry", "soun",
         AudioEntry("enca", AudioFields{1, 2, 16, -2, 44100u << 16, SoundV1(1024, 1, 4, 2)},
                    {Sinf({Frma("mp4a"), Schm("cens", 0x10000), Schi({Tenc0(1, 16, Hex(kKid2))})})}),
         "enca", "mp4a", "cens", 0x10000u, 1u, 16u, kKid2, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"sound version 2 entry", "soun",
         AudioEntry("enca", AudioFields{2, 3, 16, -2, 0x10000, SoundV2(48000.0, 6)},
                    {Sinf({Frma("ac-3"), Schm("cbc1", 0x10000), Schi({Tenc0(1, 16, Hex(kKid2))})})}),
         "enca", "ac-3", "cbc1", 0x10000u, 1u, 16u, kKid2, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"ISMA encryption", "soun",
         AudioEntry("enca", AudioFields{},
                    {Aac(), Sinf({Frma("mp4a"), Schm("iAEC", 1), IsmaSchi("https://keys.example/kms")})}),
         "enca", "mp4a", "iAEC", 1u, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"OMA DRM", "vide",
         VisualEntry("encv", video, {AvcC(), Sinf({Frma("avc1"), Schm("odkm", 0x200), OmaSchi("cid:film@example")})}),
         "encv", "avc1", "odkm", 0x200u, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"protected text entry of unknown layout", "text",
         Box("enct", {Zeros(6), U16(1), Zeros(30),
                      Sinf({Frma("tx3g"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})}),
         "enct", "tx3g", "cenc", 0x10000u, 1u, 8u, kKid, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(MovieFileWith({Track(1, c.handler, {Stsd({c.entry})})}));
        // The sizes are asserted and not merely expected, because the references below index into
        // both lists.
        ASSERT_EQ(r.tracks.size(), 1u);
        ASSERT_EQ(r.tracks[0].entries.size(), 1u);
        const SampleEntryReport& e = r.tracks[0].entries[0];
        const EntryProtection& p = e.protection;
        // Two different facts share a name. The entry's isProtected says that the entry counts as
        // protected at all, while the one in protection is the value from its track encryption
        // box. With algorithm 0 the first is true and the second is 0; with store protection the
        // second is absent.
        EXPECT_TRUE(e.isProtected);
        EXPECT_FALSE(e.truncated);
        EXPECT_EQ(FourCCToText(e.format), c.format);
        EXPECT_EQ(p.sinfCount, 1u);
        EXPECT_EQ(Text(p.originalFormat), c.originalFormat);
        EXPECT_EQ(Text(p.scheme), c.scheme);
        EXPECT_EQ(p.schemeVersion, c.schemeVersion);
        EXPECT_FALSE(p.schemeUri);
        EXPECT_EQ(p.isProtected, c.isProtected);
        EXPECT_EQ(p.perSampleIvSize, c.ivSize);
        EXPECT_EQ(p.keyId, c.keyId);
        EXPECT_EQ(p.constantIv, c.constantIv);
        EXPECT_EQ(p.cryptByteBlock, c.crypt);
        EXPECT_EQ(p.skipByteBlock, c.skip);
        EXPECT_EQ(p.keyIndex, c.keyIndex);
        EXPECT_EQ(p.accountFieldsPresent, c.accountFields);
        // With a single entry in the file the list must hold exactly its scheme, so a scheme
        // picked up from anywhere else would show here.
        EXPECT_EQ(ProtectionSchemes(r), std::vector<std::string>{c.scheme});
    }
}

// The protected entry is the second of its track, behind a clear one, so a reader that looked at
// the first entry alone would call the file clear. Entry indexes count from 1, and the key index
// of 2 comes from the store's box, not from the entry's position.
TEST(ProtectionReport, EveryEntryIsListedAndADrmsSecondEntryIsFound) {
    const Bytes drms =
        AudioEntry("drms", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(2, true)})});
    const ProtectionReport r =
        ReportOf(MovieFileWith({Track(1, "soun", {Stsd({AudioEntry("mp4a", AudioFields{}, {Aac()}), drms})}),
                                Track(2, "vide", {Stsd({AvcEntry()})})}));
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_EQ(r.tracks[0].trackId, 1u);
    EXPECT_EQ(FourCCToText(r.tracks[0].handlerType), "soun");
    ASSERT_EQ(r.tracks[0].entries.size(), 2u);
    EXPECT_EQ(r.tracks[0].entries[0].index, 1u);
    EXPECT_FALSE(r.tracks[0].entries[0].isProtected);
    EXPECT_EQ(r.tracks[0].entries[1].index, 2u);
    EXPECT_EQ(FourCCToText(r.tracks[0].entries[1].format), "drms");
    EXPECT_TRUE(r.tracks[0].entries[1].isProtected);
    EXPECT_EQ(r.tracks[0].entries[1].protection.keyIndex, 2u);
    EXPECT_EQ(r.tracks[1].trackId, 2u);
    ASSERT_EQ(r.tracks[1].entries.size(), 1u);
    EXPECT_FALSE(r.tracks[1].entries[0].isProtected);
    // One protected entry is enough for the whole file, although the other two entries are clear.
    EXPECT_TRUE(r.AnyProtected());
}

TEST(ProtectionReport, ClearFileListsItsEntriesAndNothingProtected) {
    const ProtectionReport r =
        ReportOf(MovieFileWith({Track(1, "vide", {Stsd({AvcEntry()})}),
                                Track(2, "soun", {Stsd({AudioEntry("mp4a", AudioFields{}, {Aac()})})})}));
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_EQ(FourCCToText(At(r.tracks[0].entries, 0).format), "avc1");
    EXPECT_EQ(FourCCToText(At(r.tracks[1].entries, 0).format), "mp4a");
    EXPECT_FALSE(r.AnyProtected());
    EXPECT_TRUE(ProtectionSchemes(r).empty());
    EXPECT_TRUE(r.psshs.empty());
    EXPECT_EQ(r.fragments.count, 0u);
}

// Either sign is enough: a format that stands for protected media, or a sinf inside an entry whose
// format is clear. When no scheme box names the scheme, the entry is listed as "unknown" and not
// left out, so an empty scheme list means that nothing is protected.
TEST(ProtectionReport, ProtectionIsFoundByFormatOrByAProtectionInfoBox) {
    struct Case {
        const char* name;
        Bytes entry;
        bool isProtected;
        std::vector<std::string> schemes;
    };
    const Case cases[] = {
        {"protected format without sinf", AudioEntry("enca", AudioFields{}, {Aac()}), true, {"unknown"}},
        {"clear format with a sinf",
         AudioEntry("mp4a", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("cenc", 0x10000)})}),
         true,
         {"cenc"}},
        {"clear format, no sinf", AudioEntry("mp4a", AudioFields{}, {Aac()}), false, {}},
        {"sinf with no scheme box", AudioEntry("enca", AudioFields{}, {Sinf({Frma("mp4a")})}), true, {"unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "soun", {Stsd({c.entry})})}));
        ASSERT_EQ(At(r.tracks, 0).entries.size(), 1u);
        EXPECT_EQ(r.tracks[0].entries[0].isProtected, c.isProtected);
        EXPECT_EQ(ProtectionSchemes(r), c.schemes);
    }
}

TEST(ProtectionReport, SchemeUriAndSeveralProtectionInfoBoxes) {
    // The two boxes differ in scheme, key ID and kind of track encryption box, so a report that
    // mixed fields of the second into the first would fail one of the checks.
    const Bytes entry =
        VisualEntry("encv", VisualFields{},
                    {Sinf({Frma("avc1"), Schm("cenc", 0x10000, "urn:example:scheme"), Schi({Tenc0(1, 8, Hex(kKid))})}),
                     Sinf({Frma("avc1"), Schm("piff", 0x10001), Schi({LegacyTenc(1, 8, Hex(kKid2))})})});
    const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "vide", {Stsd({entry})})}));
    const EntryProtection& p = At(At(r.tracks, 0).entries, 0).protection;
    // Both boxes are counted even though the fields come from one of them.
    EXPECT_EQ(p.sinfCount, 2u);
    EXPECT_EQ(Text(p.scheme), "cenc");  // the first one is read
    EXPECT_EQ(p.schemeUri, std::string("urn:example:scheme"));
    EXPECT_EQ(p.keyId, kKid);
}

TEST(ProtectionReport, KeySystemsInTheMovieAndInFragments) {
    // Key systems sit in three places here: in the movie in the standard form, in the movie in the
    // older uuid form, and in the second fragment. The first fragment has none, so the last box
    // must be given to fragment 2.
    const Bytes entry = VisualEntry("encv", VisualFields{},
                                    {Sinf({Frma("avc1"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    const Bytes file =
        Cat({MovieFileWith({Track(1, "vide", {Stsd({entry})})},
                           {Pssh(1, Hex(kCommon), {Hex(kKid), Hex(kKid2)}, {}),
                            Pssh(0, Hex(kWidevine), {}, Fill(24, 7)), LegacyPssh(Hex(kPlayReady), Fill(300, 1))}),
             Moof(1, {Traf(Tfhd(0, 1), {Senc()})}), Mdat(4),
             Moof(2, {Pssh(0, Hex("00112233-4455-6677-8899-aabbccddeeff"), {}, Fill(5, 0)),
                      Traf(Tfhd(0, 1), {LegacySenc()})}),
             Mdat(4)});
    const ProtectionReport r = ReportOf(file);
    struct Expected {
        std::string systemId;
        const char* system;
        uint32_t version;
        bool legacy;
        std::optional<std::vector<std::string>> keyIds;
        uint32_t dataSize;
        BoxLocation location;
        uint32_t fragment;
    };
    // In the order the boxes have in the file. A box in the movie has fragment 0, since fragments
    // count from 1. Key IDs are absent for version 0, which has no list of them, and the data size
    // counts the payload alone: 24 for Fill(24, 7), without the box's own fields.
    const Expected expected[] = {
        {kCommon, "W3C Common", 1, false, std::vector<std::string>{kKid, kKid2}, 0, BoxLocation::kMovie, 0},
        {kWidevine, "Widevine", 0, false, std::nullopt, 24, BoxLocation::kMovie, 0},
        {kPlayReady, "PlayReady", 0, true, std::nullopt, 300, BoxLocation::kMovie, 0},
        {"00112233-4455-6677-8899-aabbccddeeff", nullptr, 0, false, std::nullopt, 5, BoxLocation::kFragment, 2},
    };
    // Asserted first, because the loop indexes the report by the length of the expected list.
    ASSERT_EQ(r.psshs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].systemId);
        const KeySystemReport& k = r.psshs[i];
        EXPECT_EQ(k.systemId, expected[i].systemId);
        // The name is null for a system ID that is not known. Both sides become strings, so that
        // texts are compared and not pointers, and no string is built from null.
        EXPECT_EQ(k.system ? std::string(k.system) : "(none)", expected[i].system ? expected[i].system : "(none)");
        EXPECT_EQ(k.version, expected[i].version);
        EXPECT_EQ(k.legacyForm, expected[i].legacy);
        EXPECT_EQ(k.keyIds, expected[i].keyIds);
        EXPECT_EQ(k.dataSize, expected[i].dataSize);
        EXPECT_EQ(k.location, expected[i].location);
        EXPECT_EQ(k.fragment, expected[i].fragment);
        EXPECT_FALSE(k.truncated);
    }
    EXPECT_EQ(r.fragments.count, 2u);
    // The first fragment has the senc box and the second its uuid form; both count.
    EXPECT_EQ(r.fragments.withSampleEncryption, 2u);
    // The two fragments concern the same track, so they share one record whose count goes up to 2.
    ASSERT_EQ(r.fragments.byTrack.size(), 1u);
    EXPECT_EQ(r.fragments.byTrack[0].trackId, 1u);
    EXPECT_EQ(r.fragments.byTrack[0].fragments, 2u);
}

TEST(ProtectionReport, SampleEncryptionIsCountedPerTrackAndSeigKeysAreCollected) {
    // The sample encryption boxes are spread unevenly: fragment 1 has one for track 1, fragment 2
    // has one for each track, and fragment 3 has none. That gives 2 encrypted fragments of 3, with
    // 2 for track 1 and 1 for track 2.
    const Bytes file =
        Cat({MovieFileWith({Track(1, "vide", {Stsd({AvcEntry()}), SeigGroups({Hex(kKid)})}), Track(2, "soun")}),
             Moof(1, {Traf(Tfhd(0, 1), {Senc()}), Traf(Tfhd(0, 2), {})}),
             Moof(2, {Traf(Tfhd(0, 1), {Senc(), SeigGroups({Hex(kKid2), Hex(kKid)})}), Traf(Tfhd(0, 2), {Senc()})}),
             Moof(3, {Traf(Tfhd(0, 2), {})})});
    const ProtectionReport r = ReportOf(file);
    EXPECT_EQ(r.fragments.count, 3u);
    // Fragment 2 holds two senc boxes and still counts once.
    EXPECT_EQ(r.fragments.withSampleEncryption, 2u);
    ASSERT_EQ(r.fragments.byTrack.size(), 2u);
    EXPECT_EQ(r.fragments.byTrack[0].trackId, 1u);
    EXPECT_EQ(r.fragments.byTrack[0].fragments, 2u);
    // The list joins the groups of the movie's sample table with those of the fragments and drops
    // repeats: kKid comes from the movie, fragment 2 adds kKid2, and its second mention of kKid
    // changes nothing.
    EXPECT_EQ(r.fragments.byTrack[0].seigKeyIds, (std::vector<std::string>{kKid, kKid2}));
    EXPECT_EQ(r.fragments.byTrack[1].trackId, 2u);
    EXPECT_EQ(r.fragments.byTrack[1].fragments, 1u);
    EXPECT_TRUE(r.fragments.byTrack[1].seigKeyIds.empty());
}

TEST(ProtectionReport, CompressedMovieIsReadInflated) {
    const Bytes entry = AudioEntry("enca", AudioFields{},
                                   {Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    // The inner movie is a complete moov box of its own, and the outer one holds nothing but its
    // compressed form. Whatever the report lists can therefore only come from the inflated bytes.
    const Bytes inner =
        Movie({Mvhd(600, 0), Track(5, "soun", {Stsd({entry})}), Pssh(0, Hex(kWidevine), {}, Fill(3, 0))});
    const ProtectionReport r = ReportOf(Cat({Movie({Cmov(inner)}), Mdat(8)}));
    ASSERT_EQ(r.tracks.size(), 1u);
    EXPECT_EQ(r.tracks[0].trackId, 5u);
    EXPECT_EQ(At(r.tracks[0].entries, 0).protection.keyId, kKid);
    ASSERT_EQ(r.psshs.size(), 1u);
    EXPECT_EQ(r.psshs[0].systemId, kWidevine);
}

namespace {

// The file cut `keep` bytes after the start of the first box of `type`.
Bytes CutInside(const Bytes& file, const std::string& type, size_t keep) {
    // The match is on the type field, which follows the 4-byte size, so the box starts at i - 4.
    // That is why i begins at 4. The search runs over raw bytes and does not follow the box
    // structure. The sizes of the cut box and of its parents stay as they were, so after the cut
    // they claim more than the file holds.
    for (size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(i))) {
            return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(i - 4 + keep));
        }
    }
    // A type that is not found fails the test, and the uncut file is returned so that the caller
    // can go on.
    ADD_FAILURE() << "no " << type << " box";
    return file;
}

}  // namespace

TEST(ProtectionReport, TrackEncryptionCutShortKeepsWhatWasRead) {
    const Bytes entry =
        VisualEntry("encv", VisualFields{},
                    {Sinf({Frma("avc1"), Schm("cbcs", 0x10000), Schi({Tenc1(1, 0, Hex(kKid), 1, 9, Hex(kIv))})})});
    // The tenc box takes 49 bytes: 8 of header, 4 of version and flags, 2 with the pattern, 2 with
    // the protection flag and IV size, 16 of key ID (up to 32), 1 of constant IV size and 16 of
    // constant IV.
    const Bytes whole = MovieFileWith({Track(1, "vide", {Stsd({entry})})});
    struct Case {
        const char* name;
        size_t keep;  // bytes of the tenc box left, header included
        std::optional<uint32_t> ivSize;
        std::optional<std::string> keyId, constantIv;
        std::optional<uint32_t> crypt;
    };
    // A field is reported once it is complete and otherwise left absent. A cut at 16 comes right
    // after the IV size, so the pattern and the size are known but no key ID. A cut at 40 leaves 7
    // of the 16 bytes of the constant IV, and that part is not reported.
    const Case cases[] = {
        {"cut in the version and flags", 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"cut before the key ID", 16, 0u, std::nullopt, std::nullopt, 1u},
        {"cut in the key ID", 24, 0u, std::nullopt, std::nullopt, 1u},
        {"cut in the constant IV", 40, 0u, kKid, std::nullopt, 1u},
        {"whole", 49, 0u, kKid, kIv, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(CutInside(whole, "tenc", c.keep));
        ASSERT_EQ(r.tracks.size(), 1u);
        ASSERT_EQ(r.tracks[0].entries.size(), 1u);
        const SampleEntryReport& e = r.tracks[0].entries[0];
        EXPECT_EQ(e.truncated, c.keep < 49);
        // What stands before the cut must survive it: the format and the scheme lie ahead of the
        // tenc box and are the same in all five cases.
        EXPECT_TRUE(e.isProtected);
        EXPECT_EQ(Text(e.protection.scheme), "cbcs");
        EXPECT_EQ(Text(e.protection.originalFormat), "avc1");
        EXPECT_EQ(e.protection.perSampleIvSize, c.ivSize);
        EXPECT_EQ(e.protection.keyId, c.keyId);
        EXPECT_EQ(e.protection.constantIv, c.constantIv);
        EXPECT_EQ(e.protection.cryptByteBlock, c.crypt);
    }
}

TEST(ProtectionReport, KeySystemCutShortIsMarked) {
    // The pssh box takes 78 bytes: 8 of header, 4 of version and flags, 16 of system ID (up to
    // 28), 4 of key ID count, 32 of key IDs (up to 64), 4 of data size and 10 of data.
    const Bytes whole = MovieFileWith({Track(1, "vide", {Stsd({AvcEntry()})})},
                                      {Pssh(1, Hex(kCommon), {Hex(kKid), Hex(kKid2)}, Fill(10, 3))});
    struct Case {
        const char* name;
        size_t keep;
        std::string systemId;
        std::optional<std::vector<std::string>> keyIds;
        std::optional<uint32_t> dataSize;
        bool truncated;
    };
    // At 20 the system ID is incomplete and stays empty. At 50 the first key ID, which ends at 48,
    // is kept and the 2 bytes of the next are dropped. At 70 the data size has been read, so the
    // declared 10 is reported although 2 bytes of data are left.
    const Case cases[] = {
        {"cut in the system ID", 20, "", std::nullopt, std::nullopt, true},
        {"cut in the key IDs", 50, kCommon, std::vector<std::string>{kKid}, std::nullopt, true},
        {"cut in the data", 70, kCommon, std::vector<std::string>{kKid, kKid2}, 10u, true},
        {"whole", 78, kCommon, std::vector<std::string>{kKid, kKid2}, 10u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(CutInside(whole, "pssh", c.keep));
        ASSERT_EQ(r.psshs.size(), 1u);
        EXPECT_EQ(r.psshs[0].systemId, c.systemId);
        EXPECT_EQ(r.psshs[0].keyIds, c.keyIds);
        EXPECT_EQ(r.psshs[0].dataSize, c.dataSize);
        EXPECT_EQ(r.psshs[0].truncated, c.truncated);
    }
}

TEST(ProtectionReport, DeclaredCountsBuyNoMoreThanTheBytesHold) {
    // A key ID count of 2^32 - 1 with one key ID present.
    const Bytes pssh = Box("pssh", {U8(1), U24(0), Hex(kCommon), U32(0xffffffffu), Hex(kKid)});
    // A seig group count of 2^32 - 1 with one entry present.
    const Bytes sgpd =
        Box("sgpd", {U8(1), U24(0), Str("seig"), U32(20), U32(0xffffffffu), U8(0), U8(0), U8(1), U8(8), Hex(kKid)});
    // The counts are far larger than the boxes, so a reader that reserved room by them or looped
    // over them would run out of memory or time. Each list has to end with the one item whose
    // bytes are there.
    const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "vide", {Stsd({AvcEntry()}), sgpd})}, {pssh}));
    ASSERT_EQ(r.psshs.size(), 1u);
    EXPECT_EQ(r.psshs[0].keyIds, std::vector<std::string>{kKid});
    EXPECT_TRUE(r.psshs[0].truncated);
    // The key ID list runs into the end of the box, so no data size is read and the field stays
    // absent instead of becoming 0.
    EXPECT_FALSE(r.psshs[0].dataSize);
    // There is no fragment in this file. The track gets its record from the sample groups in the
    // movie's sample table alone.
    ASSERT_EQ(r.fragments.byTrack.size(), 1u);
    EXPECT_EQ(r.fragments.byTrack[0].seigKeyIds, std::vector<std::string>{kKid});
}

TEST(ProtectionReport, StopsGrowingAtItsItemLimit) {
    // 300,000 sample entries of 8 bytes each: more than the report holds.
    Bytes entries;
    // Bare 8-byte boxes, clear ones at even positions and protected ones at odd, so that the part
    // of the list which fits holds both kinds.
    for (int i = 0; i < 300000; ++i) {
        const Bytes e = Box(i % 2 ? "enca" : "mp4a");
        entries.insert(entries.end(), e.begin(), e.end());
    }
    const Bytes stsd = Box("stsd", {U32(0), U32(300000), entries});
    const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "soun", {stsd})}, {Pssh(0, Hex(kWidevine), {}, {})}));
    ASSERT_EQ(r.tracks.size(), 1u);
    // The track and its entries fill the report; the key system box after them finds no room.
    EXPECT_EQ(r.tracks[0].entries.size() + r.tracks.size(), size_t{1} << 18);
    EXPECT_TRUE(r.psshs.empty());
    EXPECT_TRUE(r.incomplete);
    // About half of the kept entries are protected and have no scheme box; they give the name once
    // and not once per entry.
    EXPECT_EQ(ProtectionSchemes(r), std::vector<std::string>{"unknown"});

    // The mark belongs to files that exceed the limit, not to entries of this bare kind.
    const ProtectionReport small = ReportOf(MovieFileWith({Track(1, "soun", {Stsd({Box("enca")})})}));
    EXPECT_FALSE(small.incomplete);
}

// A protected track, its sample groups, key system boxes in the movie and in fragments, track
// fragments met out of track order and repeating, and a box cut short at the end.
Bytes RichProtectedFile() {
    // The file touches each list the report keeps, so that the budget and allocation tests below
    // can make any of them run out of room.
    const Bytes entry = VisualEntry("encv", VisualFields{},
                                    {Sinf({Frma("avc1"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    std::vector<Bytes> psshs;
    // Forty boxes, so that a small budget runs out partway through this list. Each has two key
    // IDs, which lets a test tell a complete record from one that was broken off.
    for (int i = 0; i < 40; ++i) psshs.push_back(Pssh(1, Hex(kCommon), {Hex(kKid), Hex(kKid2)}, Fill(8, 1)));
    // The fragments name tracks 9, 3, 9 and then 1, 3, while track 1 already has sample groups in
    // the movie, so the finished list is 1, 3, 9. The last moof claims 64 bytes and has 16, which
    // makes the report truncated, a state apart from incomplete.
    return Cat({MovieFileWith({Track(1, "vide", {Stsd({entry}), SeigGroups({Hex(kKid), Hex(kKid2)})})}, psshs),
                Moof(1, {Traf(Tfhd(0, 9), {Senc()}), Traf(Tfhd(0, 3), {Saiz(8)}), Traf(Tfhd(0, 9), {})}),
                Moof(2, {Traf(Tfhd(0, 1), {Senc(), SeigGroups({Hex(kKid2), Hex(kKid)})}), Traf(Tfhd(0, 3), {Senc()})}),
                BoxWithSize(64, "moof", {Zeros(8)})});
}

TEST(ProtectionReport, FragmentRecordsComeSortedByTrackIdWhateverOrderTheyAreMetIn) {
    std::vector<Bytes> trafs;
    // Odd numbers stand for themselves and even ones become 301 - id, so the tracks are met as 1,
    // 299, 3, 297 and so on. That makes 300 track fragments for 150 odd IDs, each of them
    // appearing twice in the same fragment.
    for (uint32_t id = 300; id > 0; --id) trafs.push_back(Traf(Tfhd(0, id % 2 ? id : 301 - id), {Senc()}));
    const ProtectionReport r = ReportOf(Cat({MovieFileWith({Track(1, "vide", {Stsd({AvcEntry()})})}),
                                             Moof(1, {Cat(trafs)}), Moof(2, {Traf(Tfhd(0, 7), {Saio(0)})})}));
    std::vector<uint32_t> ids, fragments;
    for (const TrackSampleEncryption& t : r.fragments.byTrack) {
        ids.push_back(t.trackId);
        fragments.push_back(t.fragments);
    }
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= 300; ++id) {
        if (id % 2) expected.push_back(id);
    }
    EXPECT_EQ(ids, expected);
    // Each once per fragment, however many of its track fragments the fragment holds.
    EXPECT_EQ(fragments, std::vector<uint32_t>(expected.size(), 1u));
    // The IDs run 1, 3, 5, 7, so position 3 is track 7, the one that the second fragment names.
    // Its saio box is noted there, yet the count above stays at 1, because a saio alone does not
    // make that fragment an encrypted one for the track.
    EXPECT_TRUE(At(r.fragments.byTrack, 3).boxes.saio);
    EXPECT_FALSE(r.incomplete);
}

// The budget is not handed to ReportOf. The report draws on the ParseBudget that is alive while it
// is read, so constructing one in the test is what puts the limit in force.
TEST(ProtectionReport, ItsListsDrawOnTheParseBudgetAndStopWhereItRunsOut) {
    const Bytes file = RichProtectedFile();
    struct Case {
        const char* name;
        int64_t budget;
        bool incomplete;
    };
    // Both small budgets must end in a marked report and not in a crash or an endless retry. With
    // 16 bytes there is hardly room to start, with 6000 the forty key system boxes do not all fit.
    const Case cases[] = {
        {"ample", ParseBudget::kDefaultBytes, false},
        {"room for a few key system boxes", 6000, true},
        {"room for nothing", 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block, so that it outlives the report and can be asked again
        // once the report has returned its memory.
        ParseBudget budget(c.budget);
        {
            const ProtectionReport r = ReportOf(file);
            EXPECT_EQ(r.incomplete, c.incomplete);
            // The budget tells its own refusal apart from memory that the system did not give.
            // Here the limit is the cause, so the second flag has to stay false.
            EXPECT_EQ(budget.RefusedAllocation(), c.incomplete);
            EXPECT_FALSE(budget.AllocationFailed());
            if (c.incomplete) {
                // The report must not have gathered the whole list and then called itself
                // incomplete.
                EXPECT_LT(r.psshs.size(), 40u);
            } else {
                EXPECT_EQ(r.psshs.size(), 40u);
            }
            // What the report holds is whole: every key system box it lists has its two key IDs.
            for (const KeySystemReport& k : r.psshs) {
                EXPECT_EQ(k.systemId, kCommon);
                ASSERT_TRUE(k.keyIds);
                EXPECT_EQ(*k.keyIds, (std::vector<std::string>{kKid, kKid2}));
            }
            // This amounts to Left() not being negative: a request that does not fit is turned
            // down and not charged.
            EXPECT_LE(c.budget - budget.Left(), c.budget);
        }
        // Everything the report took is given back with it.
        EXPECT_EQ(budget.Left(), c.budget);
    }
}

TEST(ProtectionReport, AnAllocationRefusedAnywhereLeavesAnIncompleteReportOfWhatFoundRoom) {
    const Bytes file = RichProtectedFile();
    // Read without any limit, as the yardstick for the rounds below. It is truncated because of
    // the short moof at the end but not incomplete, so an incomplete report later can only come
    // from a refused allocation.
    const ProtectionReport whole = ReportOf(file);
    ASSERT_FALSE(whole.incomplete);
    ASSERT_TRUE(whole.truncated);
    bool sawWhole = false;
    // Each round lets one more allocation through than the last, so the refusal moves over every
    // allocation the reader makes, one after the other. The loop ends with the first round that
    // needed no refusal; the bound of 2000 keeps it finite, and the last check makes sure that
    // this round was reached.
    for (int64_t served = 0; served < 2000 && !sawWhole; ++served) {
        SCOPED_TRACE(served);
        ParseBudget budget;
        table_memory::RefuseAfter(served);
        const ProtectionReport r = ReportOf(file);
        // Lifted right after the read, so that the checks and the next round do not run under the
        // refusal.
        table_memory::RefuseAfter(-1);
        // It has to hold both ways: a refused allocation must be marked, and a report with all its
        // memory must not be.
        EXPECT_EQ(r.incomplete, budget.AllocationFailed());
        // An incomplete report may lack items but must not have more than the full one, which
        // would mean that a failed step was repeated or left a stray record.
        EXPECT_LE(r.tracks.size(), whole.tracks.size());
        EXPECT_LE(r.psshs.size(), whole.psshs.size());
        EXPECT_LE(r.fragments.byTrack.size(), whole.fragments.byTrack.size());
        for (const TrackSampleEncryption& t : r.fragments.byTrack) EXPECT_LE(t.seigKeyIds.size(), 2u);
        if (budget.AllocationFailed()) continue;
        // Once every allocation is served the report is the one read without limits.
        sawWhole = true;
        ASSERT_EQ(r.tracks.size(), 1u);
        ASSERT_EQ(r.tracks[0].entries.size(), 1u);
        EXPECT_EQ(r.tracks[0].entries[0].protection.keyId, kKid);
        EXPECT_EQ(r.psshs.size(), whole.psshs.size());
        // The cut is in the last fragment, so the same path shows that the walk reached the end of
        // the file.
        EXPECT_EQ(r.truncatedAt, whole.truncatedAt.view());
        ASSERT_EQ(r.fragments.byTrack.size(), 3u);
        EXPECT_EQ(r.fragments.byTrack[0].seigKeyIds, (std::vector<std::string>{kKid, kKid2}));
        EXPECT_EQ(r.fragments.byTrack[1].trackId, 3u);
        EXPECT_EQ(r.fragments.byTrack[2].trackId, 9u);
    }
    EXPECT_TRUE(sawWhole);
}

TEST(ProtectionReport, OddBoxSizesEndTheirWalkAndNeverLoop) {
    const Bytes enca = AudioEntry("enca", AudioFields{},
                                  {Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    struct Case {
        const char* name;
        Bytes file;
        size_t tracks;
        size_t entries;  // of the first track
    };
    // A box size below 8 cannot cover its own header, and a walk that stepped by it would stand
    // still or read the same bytes again. Such a size ends the list it is in, and whatever follows
    // is not read: after the track of size 4 even the valid track is lost. Size 0 and a size
    // beyond the parent run to the end of the parent.
    const Case cases[] = {
        {"entry of size 0 runs to the end of the description",
         MovieFileWith(
             {Track(1, "soun", {Box("stsd", {U32(0), U32(1), U32(0), Bytes(enca.begin() + 4, enca.end())})})}),
         1, 1},
        {"entry smaller than its header ends the description",
         MovieFileWith({Track(1, "soun", {Box("stsd", {U32(0), U32(2), enca, U32(3), Str("enca"), enca})})}), 1, 1},
        {"track box smaller than its header ends the movie",
         Cat({Ftyp("isom"), Movie({Mvhd(1000, 0), BoxWithSize(4, "trak"), Track(1, "soun", {Stsd({enca})})})}), 0, 0},
        {"movie box in the 64-bit size form",
         Cat({Ftyp("isom"), LargeBox("moov", {Mvhd(1000, 0), Track(1, "soun", {Stsd({enca})})})}), 1, 1},
        {"64-bit size form inside a container",
         Cat({Ftyp("isom"),
              Movie({Mvhd(1000, 0), LargeBox("trak", {Tkhd(1), Mdia(Mdhd(1000, 0), "soun", {Stsd({enca})})})})}),
         1, 1},
        {"64-bit size past the parent is cut to it",
         Cat({Ftyp("isom"),
              Movie({Mvhd(1000, 0),
                     LargeBoxWithSize(~0ull, "trak", {Tkhd(1), Mdia(Mdhd(1000, 0), "soun", {Stsd({enca})})})})}),
         1, 1},
        {"top-level size 0 runs to the end",
         Cat({Ftyp("isom"), BoxWithSize(0, "moov", {Mvhd(1000, 0), Track(1, "soun", {Stsd({enca})})})}), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(c.file);
        ASSERT_EQ(r.tracks.size(), c.tracks);
        // With no track there is no entry to look at. Elsewhere the key ID shows that the box was
        // read down to its innermost child and not merely counted.
        if (c.tracks) {
            EXPECT_EQ(r.tracks[0].entries.size(), c.entries);
            EXPECT_EQ(At(r.tracks[0].entries, 0).protection.keyId, kKid);
        }
    }
}

TEST(ProtectionReport, EntriesTooShortForTheirFixedFields) {
    struct Case {
        const char* name;
        std::string handler;
        Bytes entry;
    };
    // A sound entry normally has 28 bytes of fixed fields and a visual one 78, so child boxes
    // would begin far beyond the end of these. The reader has to find no children and must not
    // look for them in the bytes that follow.
    const Case cases[] = {
        {"sound entry of 4 bytes", "soun", Box("enca", {U32(0)})},
        {"sound entry of 9 bytes", "soun", Box("enca", {Zeros(9)})},
        {"visual entry of 0 bytes", "vide", Box("encv")},
        {"entry of unknown layout of 3 bytes", "text", Box("enct", {Zeros(3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(MovieFileWith({Track(1, c.handler, {Stsd({c.entry})})}));
        ASSERT_EQ(r.tracks.size(), 1u);
        ASSERT_EQ(r.tracks[0].entries.size(), 1u);
        // The format in the entry's header is enough to call it protected, even though nothing of
        // its content can be read.
        EXPECT_TRUE(r.tracks[0].entries[0].isProtected);
        EXPECT_EQ(r.tracks[0].entries[0].protection.sinfCount, 0u);
    }
}

TEST(ProtectionReport, CompressedMoviesNestOnlySoDeep) {
    const Bytes entry = AudioEntry("enca", AudioFields{}, {Sinf({Frma("mp4a"), Schm("cenc", 0x10000)})});
    // Each level holds a track with its level as the track ID and the next level compressed.
    Bytes movie = Movie({Mvhd(600, 0), Track(10, "soun", {Stsd({entry})})});
    // Built from the inside out, so the finished outer movie has track 1 and track 10 lies
    // deepest, ten movies in all. Each track stands ahead of the compressed movie beside it, so
    // the tracks are met in the order of their IDs.
    for (uint32_t level = 9; level >= 1; --level) movie = Movie({Track(level, "soun", {Stsd({entry})}), Cmov(movie)});
    const ProtectionReport r = ReportOf(movie);
    // The outer movie and three compressed levels inside it are read; deeper ones are not.
    ASSERT_EQ(r.tracks.size(), 4u);
    for (size_t i = 0; i < r.tracks.size(); ++i) EXPECT_EQ(r.tracks[i].trackId, i + 1);
}

TEST(ProtectionReport, CompressedMoviesInflateNoMoreThanTheWalksAllowanceInAll) {
    // Two compressed movies of 1000 bytes each, their track after the padding, read within a
    // parse that may inflate 1500 bytes in all: the first inflates whole, the second only as far
    // as the allowance lets it, so its track is not seen and the report says it is incomplete.
    const Bytes entry = AudioEntry("enca", AudioFields{}, {Sinf({Frma("mp4a"), Schm("cenc", 0x10000)})});
    // The padding is what is left of 1000 after the movie's header (8), the movie header box, the
    // free box's header (8) and the track. The track thus comes last and is seen only when the
    // movie is inflated to its end.
    auto inner = [&](uint32_t trackId) {
        const Bytes head = Mvhd(600, 0);
        const Bytes track = Track(trackId, "soun", {Stsd({entry})});
        return Movie({head, Box("free", {Zeros(1000 - 8 - head.size() - 8 - track.size())}), track});
    };
    ASSERT_EQ(inner(5).size(), 1000u);
    const Bytes file = Movie({Cmov(inner(5)), Cmov(inner(6))});
    {
        // The second argument limits inflated bytes and is separate from the memory budget. The
        // first movie uses 1000 of the 1500; the 500 left for the second end before its track.
        ParseBudget parse(ParseBudget::kDefaultBytes, 1500);
        const ProtectionReport r = ReportOf(file);
        ASSERT_EQ(r.tracks.size(), 1u);
        EXPECT_EQ(r.tracks[0].trackId, 5u);
        EXPECT_TRUE(r.incomplete);
        // The second movie used what was left, so the allowance is counted over the whole parse
        // and does not start again with each box.
        EXPECT_EQ(parse.InflatedLeft(), 0);
    }
    // Outside a parse the walk has an allowance of its own, far above these two.
    const ProtectionReport alone = ReportOf(file);
    EXPECT_EQ(alone.tracks.size(), 2u);
    EXPECT_FALSE(alone.incomplete);
}

TEST(ProtectionReport, ReadsFromAFileByItsPath) {
    const Bytes entry = AudioEntry("enca", AudioFields{},
                                   {Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    TempFile file(MovieFileWith({Track(1, "soun", {Stsd({entry})})}));
    ProtectionReport r;
    // Starts at -1, so that the 0 expected below shows that the call has set it.
    int error = -1;
    ASSERT_TRUE(ReadProtectionReportFile(file.Path().c_str(), r, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ProtectionSchemes(r), std::vector<std::string>{"cenc"});
    // The report of the first read is passed in again on purpose: a failed read has to empty it,
    // or the caller would take the old file's tracks for those of the missing one.
    EXPECT_FALSE(ReadProtectionReportFile((file.Path() + ".missing").c_str(), r, error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(r.tracks.empty());
}

TEST(ProtectionReport, OlderTrackEncryptionKeepsItsAlgorithmId) {
    struct Case {
        uint32_t algorithm;
        uint32_t isProtected;
        const char* name;  // null for an ID with no name
    };
    // Only ID 0 means unprotected. An ID without a name, such as 7, still counts as protected, so
    // an unfamiliar algorithm does not make a track look clear.
    const Case cases[] = {{0, 0, "none"}, {1, 1, "AES-CTR"}, {2, 1, "AES-CBC"}, {7, 1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const Bytes entry = VisualEntry(
            "encv", VisualFields{},
            {AvcC(), Sinf({Frma("avc1"), Schm("piff", 0x10001), Schi({LegacyTenc(c.algorithm, 8, Hex(kKid))})})});
        const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "vide", {Stsd({entry})})}));
        const EntryProtection& p = At(At(r.tracks, 0).entries, 0).protection;
        EXPECT_EQ(p.algorithmId, c.algorithm);
        EXPECT_EQ(p.isProtected, c.isProtected);
        const char* name = TrackEncryptionAlgorithmName(c.algorithm);
        // The function returns null for an ID it does not know, hence the substitute text on both
        // sides before a string is made.
        EXPECT_EQ(std::string(name ? name : "(none)"), std::string(c.name ? c.name : "(none)"));
    }
    // The current track encryption box has no algorithm ID: its scheme says which it is.
    const Bytes cenc = VisualEntry("encv", VisualFields{},
                                   {Sinf({Frma("avc1"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    EXPECT_FALSE(At(At(ReportOf(MovieFileWith({Track(1, "vide", {Stsd({cenc})})})).tracks, 0).entries, 0)
                     .protection.algorithmId);
}

TEST(ProtectionReport, SchemeVersionsAreWrittenAsTheirSchemeDefinesThem) {
    struct Case {
        const char* scheme;
        uint32_t version;
        const char* text;
    };
    // The cenc family and piff keep the major number in the upper 16 bits and the minor one in the
    // lower, so 0x10001 reads as 1.1. Other schemes are written as one decimal number: 0x200
    // becomes 512, and for adkm the same 0x10000 that cenc shows as 1.0 becomes 65536.
    const Case cases[] = {{"cenc", 0x10000, "1.0"}, {"cbcs", 0x10000, "1.0"}, {"cens", 0x10000, "1.0"},
                          {"cbc1", 0x10000, "1.0"}, {"piff", 0x10001, "1.1"}, {"odkm", 0x200, "512"},
                          {"iAEC", 1, "1"},         {"itun", 0, "0"},         {"adkm", 0x10000, "65536"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        EXPECT_EQ(SchemeVersionText(CodeOf(c.scheme), c.version), c.text);
    }
}

TEST(ProtectionReport, BothMarlinSystemIdsAreNamed) {
    // Two IDs share one name, so the name alone does not tell which of them a file holds; the
    // system ID has to be kept beside it.
    for (const char* id : {"5e629af5-38da-4063-8977-97ffbd9902d4", "69f908af-4816-46ea-910c-cd5dcccb0a3a"}) {
        SCOPED_TRACE(id);
        const ProtectionReport r =
            ReportOf(MovieFileWith({Track(1, "vide", {Stsd({AvcEntry()})})}, {Pssh(0, Hex(id), {}, Fill(4, 1))}));
        ASSERT_EQ(r.psshs.size(), 1u);
        EXPECT_EQ(r.psshs[0].systemId, id);
        EXPECT_STREQ(r.psshs[0].system, "Marlin");
    }
}

TEST(ProtectionReport, SampleEntriesFollowTheDeclaredCount) {
    const Bytes enca = AudioEntry("enca", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("cenc", 0x10000)})});
    const Bytes mp4a = AudioEntry("mp4a", AudioFields{}, {Aac()});
    struct Case {
        const char* name;
        Bytes stsd;
        std::vector<std::string> formats;
        uint32_t boxesPast;
        bool truncated;
    };
    // The declared count decides what is an entry. Boxes after it are counted but not listed, even
    // protected ones, so with a count of 1 and three boxes the result is one entry and two boxes
    // past it. A count that is larger than the boxes present, or that is itself cut off, marks the
    // track and the file as truncated.
    const Case cases[] = {
        {"count and boxes agree", StsdCounting(2, {mp4a, enca}), {"mp4a", "enca"}, 0, false},
        {"a box after the one entry", StsdCounting(1, {mp4a, Box("skip", {Zeros(4)})}), {"mp4a"}, 1, false},
        {"a protected box after the count is no entry", StsdCounting(1, {mp4a, enca, enca}), {"mp4a"}, 2, false},
        {"count of 0", StsdCounting(0, {enca}), {}, 1, false},
        {"count past what the payload holds", StsdCounting(3, {mp4a}), {"mp4a"}, 0, true},
        {"count cut off", Box("stsd", {U32(0), U16(0)}), {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "soun", {c.stsd})}));
        ASSERT_EQ(r.tracks.size(), 1u);
        std::vector<std::string> formats;
        for (const SampleEntryReport& e : r.tracks[0].entries) formats.push_back(FourCCToText(e.format));
        EXPECT_EQ(formats, c.formats);
        EXPECT_EQ(r.tracks[0].boxesPastEntryCount, c.boxesPast);
        EXPECT_EQ(r.tracks[0].truncated, c.truncated);
        EXPECT_EQ(r.truncated, c.truncated);
        // The path is empty when nothing is truncated. A child without a number is the first of
        // its type in its parent.
        EXPECT_EQ(r.truncatedAt, c.truncated ? "moov/trak/mdia/minf/stbl/stsd" : "");
    }
}

namespace {

// A track with one cenc entry, encv for video and enca for any other handler. The extras follow
// the sample description in the sample table, which is where per-sample information sits in a file
// without fragments.
Bytes ProtectedTrack(uint32_t id, const std::string& handler, const std::vector<Bytes>& stblExtras = {}) {
    const Bytes tenc = Schi({Tenc0(1, 8, Hex(kKid))});
    const Bytes entry =
        handler == "vide"
            ? VisualEntry("encv", VisualFields{}, {AvcC(), Sinf({Frma("avc1"), Schm("cenc", 0x10000), tenc})})
            : AudioEntry("enca", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("cenc", 0x10000), tenc})});
    std::vector<Bytes> stbl{Stsd({entry})};
    stbl.insert(stbl.end(), stblExtras.begin(), stblExtras.end());
    return Track(id, handler, stbl);
}

// A protected movie of two tracks and two key systems, ahead of its media data.
Bytes ProtectedMovie() {
    // Track 1 has its per-sample boxes in the sample table and track 2 has none. The tracks differ
    // in format, so that a test can find the second track's entry by looking for "enca". The media
    // data comes last, so cuts inside the movie leave it out.
    return Cat({MovieFileWith({ProtectedTrack(1, "vide", {Senc(), Saiz(16), Saio(0)}), ProtectedTrack(2, "soun")},
                              {Pssh(1, Hex(kCommon), {Hex(kKid)}, {}), Pssh(0, Hex(kWidevine), {}, Fill(12, 5))}),
                Mdat(64)});
}

// Finds the box by its type and returns where its size field starts, 4 bytes earlier. The result
// is 0 when there is no such box.
size_t MovieStart(const Bytes& file) {
    for (size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(i), file.begin() + static_cast<std::ptrdiff_t>(i + 4),
                       "moov")) {
            return i - 4;
        }
    }
    return 0;
}

uint32_t BigEndianAt(const Bytes& b, size_t at) {
    // Each byte is widened before it is shifted, which keeps a first byte of 0x80 or more out of
    // the sign bit of an int. The bytes 00 00 01 02 give 258. Four bytes must be there from at
    // onwards.
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

TEST(ProtectionReport, EveryCutThroughTheMovieBoxIsMarked) {
    const Bytes whole = ProtectedMovie();
    const size_t start = MovieStart(whole);
    const size_t end = start + BigEndianAt(whole, start);
    ASSERT_GT(end, start + 8);
    // If the uncut file were already marked, the marks below would prove nothing.
    const ProtectionReport full = ReportOf(whole);
    ASSERT_FALSE(full.truncated);
    ASSERT_EQ(full.tracks.size(), 2u);
    ASSERT_EQ(full.psshs.size(), 2u);
    size_t secondTrack = 0;
    // The counter goes up only where the type matches, since && stops before it otherwise, and it
    // equals 2 once, so later matches leave the position alone.
    for (size_t i = start, seen = 0; i + 4 <= end; ++i) {
        if (std::equal(whole.begin() + static_cast<std::ptrdiff_t>(i),
                       whole.begin() + static_cast<std::ptrdiff_t>(i + 4), "trak") &&
            ++seen == 2) {
            secondTrack = i - 4;
        }
    }
    ASSERT_GT(secondTrack, start);
    const size_t secondTrackEnd = secondTrack + BigEndianAt(whole, secondTrack);
    // Every length of the file that ends inside the movie box is tried, one byte at a time. The
    // last one, cut == end, leaves the box whole and must not be marked.
    for (size_t cut = start + 1; cut <= end; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const ProtectionReport r = ReportOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        // A box needs its 8-byte header before it can be recognized, so for the first seven cuts
        // there is no movie to report on.
        if (cut < start + 8) {
            // Not even the movie box's header: the file ends in what looks like a few stray bytes.
            EXPECT_TRUE(r.tracks.empty());
            continue;
        }
        if (cut == end) {
            // The movie box is whole; only the media data after it is gone, and that is marked too.
            EXPECT_EQ(r.tracks.size(), 2u);
            EXPECT_EQ(r.psshs.size(), 2u);
            EXPECT_FALSE(r.truncated);
            continue;
        }
        EXPECT_TRUE(r.truncated);
        // rfind with position 0 tests whether the path begins with "moov", since the place named
        // can be the movie or anything inside it.
        EXPECT_EQ(r.truncatedAt.view().rfind("moov", 0), 0u) << r.truncatedAt;
        // A cut past the second track's header names the track (or a box inside it).
        if (cut >= secondTrack + 8 && cut < secondTrackEnd) {
            EXPECT_EQ(r.truncatedAt.view().rfind("moov/trak[2]", 0), 0u) << r.truncatedAt;
            ASSERT_EQ(r.tracks.size(), 2u);
            EXPECT_TRUE(r.tracks[1].truncated);
            EXPECT_FALSE(r.tracks[0].truncated);
        }
    }
}

TEST(ProtectionReport, ACutSaysWhereItIs) {
    const Bytes whole = ProtectedMovie();
    // The second track: cut inside its sample description's first entry.
    const std::string trak2 = "moov/trak[2]/mdia/minf/stbl/stsd/enca";
    size_t at = 0;
    // There is no break, so the last match counts; the format appears in the second track's entry.
    for (size_t i = 0; i + 4 <= whole.size(); ++i) {
        if (std::equal(whole.begin() + static_cast<std::ptrdiff_t>(i),
                       whole.begin() + static_cast<std::ptrdiff_t>(i + 4), "enca")) {
            at = i;
        }
    }
    ASSERT_GT(at, 0u);
    const ProtectionReport inEntry =
        ReportOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at + 30)));
    EXPECT_TRUE(inEntry.truncated);
    // The position is that of the type, 4 bytes into the box, so at + 30 keeps 34 bytes of the
    // entry. The path gives trak a number because it is the second of its type, and names the
    // innermost box that was cut.
    EXPECT_EQ(inEntry.truncatedAt, trak2);
    ASSERT_EQ(inEntry.tracks.size(), 2u);
    EXPECT_FALSE(inEntry.tracks[0].truncated);
    EXPECT_TRUE(inEntry.tracks[1].truncated);
    EXPECT_TRUE(At(inEntry.tracks[1].entries, 0).truncated);

    // Inside the second key system's header: the box is lost, and the movie box says so.
    size_t second = 0;
    for (size_t i = 0, seen = 0; i + 4 <= whole.size(); ++i) {
        if (std::equal(whole.begin() + static_cast<std::ptrdiff_t>(i),
                       whole.begin() + static_cast<std::ptrdiff_t>(i + 4), "pssh") &&
            ++seen == 2) {
            second = i - 4;
        }
    }
    ASSERT_GT(second, 0u);
    const ProtectionReport inHeader =
        ReportOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(second + 6)));
    // Six of the eight header bytes are left, too few to know the box's type, so it gets no record
    // and the cut is put down to its parent.
    EXPECT_EQ(inHeader.psshs.size(), 1u);
    EXPECT_TRUE(inHeader.truncated);
    EXPECT_EQ(inHeader.truncatedAt, "moov");

    // Inside the second key system's data: the box is read as far as it goes.
    const ProtectionReport inData =
        ReportOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(second + 40)));
    // Of the 40 bytes kept, 32 are the header, version and flags, system ID and data size, so 8 of
    // the 12 data bytes remain and the box keeps its record.
    ASSERT_EQ(inData.psshs.size(), 2u);
    EXPECT_TRUE(inData.psshs[1].truncated);
    EXPECT_EQ(inData.truncatedAt, "moov/pssh[2]");

    // A key system whose data claims more than its box holds, in a file that is whole.
    const Bytes overclaiming = Box("pssh", {U8(0), U24(0), Hex(kWidevine), U32(100), Fill(4, 0)});
    // The box declares 100 bytes of data and has 4. Truncated therefore means that something
    // claims more than is there, whether or not the file itself was cut.
    const ProtectionReport claim = ReportOf(MovieFileWith({ProtectedTrack(1, "vide")}, {overclaiming}));
    EXPECT_TRUE(claim.truncated);
    EXPECT_EQ(claim.truncatedAt, "moov/pssh");

    // The same type's index counts from 2, and types outside printable ASCII are escaped.
    const ProtectionReport odd =
        ReportOf(Cat({Ftyp("isom"), Movie({Mvhd(1000, 0), ProtectedTrack(1, "vide")}),
                      Movie({Box("free"), BoxWithSize(64, std::string("a\x01") + "cd", {Zeros(8)})})}));
    // The odd type is joined from two literals in the test, since \x01cd in one would be read as a
    // single longer hex escape. The path shows the byte 0x01 as \x01 and leaves the printable
    // letters as they are.
    EXPECT_EQ(odd.truncatedAt, "moov[2]/a\\x01cd");
}

TEST(ProtectionReport, PerSampleInformationIsFoundWhereverItSits) {
    struct Case {
        const char* name;
        std::vector<Bytes> stbl;  // beside the sample description of track 1
        std::vector<Bytes> traf;  // in the one fragment of track 1
        SampleInfoBoxes inStbl, inFragments;
        bool lacks;
    };
    // One flag for each form of the box, so that a report which finds the right kind of
    // information under the wrong name still fails.
    SampleInfoBoxes none, sencSaizSaio, sencAlt, uuid, saizSaio;
    sencSaizSaio.senc = sencSaizSaio.saiz = sencSaizSaio.saio = true;
    sencAlt.sencAlt = true;
    uuid.uuidForm = true;
    saizSaio.saiz = saizSaio.saio = true;
    // Compares the five flags one by one; a flag added to the struct has to be added here too, or
    // the test would not notice it.
    const auto same = [](const SampleInfoBoxes& a, const SampleInfoBoxes& b) {
        return a.senc == b.senc && a.sencAlt == b.sencAlt && a.uuidForm == b.uuidForm && a.saiz == b.saiz &&
               a.saio == b.saio;
    };
    const Case cases[] = {
        {"senc, saiz and saio in the sample table of a flat file",
         {Senc(), Saiz(16), Saio(100)},
         {},
         sencSaizSaio,
         none,
         false},
        {"senC in the sample table", {SencAlt()}, {}, sencAlt, none, false},
        {"uuid form in the sample table", {LegacySenc()}, {}, uuid, none, false},
        {"senC in a fragment", {}, {SencAlt()}, none, sencAlt, false},
        {"saiz and saio alone in a fragment", {}, {Saiz(8), Saio(0)}, none, saizSaio, false},
        {"uuid form in a fragment", {}, {LegacySenc()}, none, uuid, false},
        {"nowhere", {}, {}, none, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r =
            ReportOf(Cat({MovieFileWith({ProtectedTrack(1, "vide", c.stbl)}), Moof(1, {Traf(Tfhd(0, 1), c.traf)})}));
        ASSERT_EQ(r.tracks.size(), 1u);
        EXPECT_TRUE(same(r.tracks[0].sampleInfo, c.inStbl));
        // A fragment without such boxes makes no record for its track, so an empty list stands for
        // no flags set.
        const SampleInfoBoxes found = r.fragments.byTrack.empty() ? none : r.fragments.byTrack[0].boxes;
        EXPECT_TRUE(same(found, c.inFragments));
        EXPECT_EQ(r.fragments.withSampleEncryption, c.inFragments.Encryption() ? 1u : 0u);
        // Finding the information in either place is enough; the track lacks it only in the last
        // case, where neither the sample table nor the fragment has it.
        EXPECT_EQ(LacksSampleInfo(r, r.tracks[0]), c.lacks);
    }
}

TEST(ProtectionReport, OnlySchemesThatUsePerSampleInformationMissIt) {
    struct Case {
        const char* name;
        Bytes entry;
        bool lacks;
    };
    // None of these files has per-sample boxes, so the answer depends on the entry alone. The
    // common encryption schemes are expected to have them, even cbcs with its constant IV. With
    // piff the algorithm decides: 2 expects them, 0 means not encrypted by default. Store
    // protection, ISMA, OMA and an entry without a scheme are not reported as lacking anything.
    const Case cases[] = {
        {"cbcs",
         VisualEntry("encv", VisualFields{},
                     {Sinf({Frma("avc1"), Schm("cbcs", 0x10000), Schi({Tenc1(1, 0, Hex(kKid), 1, 9, Hex(kIv))})})}),
         true},
        {"piff, AES-CBC",
         VisualEntry("encv", VisualFields{},
                     {Sinf({Frma("avc1"), Schm("piff", 0x10001), Schi({LegacyTenc(2, 8, Hex(kKid))})})}),
         true},
        {"piff, not encrypted by default",
         VisualEntry("encv", VisualFields{},
                     {Sinf({Frma("avc1"), Schm("piff", 0x10001), Schi({LegacyTenc(0, 8, Hex(kKid))})})}),
         false},
        {"store protection",
         AudioEntry("drms", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(1, false)})}), false},
        {"ISMA", AudioEntry("enca", AudioFields{}, {Sinf({Frma("mp4a"), Schm("iAEC", 1), IsmaSchi("k")})}), false},
        {"OMA", AudioEntry("enca", AudioFields{}, {Sinf({Frma("mp4a"), Schm("odkm", 0x200), OmaSchi("c")})}), false},
        {"no scheme", AudioEntry("enca", AudioFields{}, {}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(MovieFileWith({Track(1, "vide", {Stsd({c.entry})})}));
        EXPECT_EQ(LacksSampleInfo(r, At(r.tracks, 0)), c.lacks);
    }
}

TEST(ProtectionReport, ACaptionEntryInTheProtectedFormatIsReported) {
    // p608: closed captions of the store's protection, in a caption track.
    const Bytes p608 = Box("p608", {Zeros(6), U16(1), Sinf({Frma("c608"), Schm("itun", 0), StoreSchi(9, false)})});
    // The caption track comes first in the file and the cenc track second, while the scheme list
    // below has cenc first: the list is in alphabetical order and not in the order of the tracks.
    const ProtectionReport r = ReportOf(MovieFileWith({Track(3, "clcp", {Stsd({p608})}), ProtectedTrack(1, "soun")}));
    ASSERT_EQ(r.tracks.size(), 2u);
    const SampleEntryReport& e = At(r.tracks[0].entries, 0);
    EXPECT_EQ(FourCCToText(e.format), "p608");
    EXPECT_TRUE(e.isProtected);
    EXPECT_EQ(Text(e.protection.originalFormat), "c608");
    EXPECT_EQ(Text(e.protection.scheme), "itun");
    EXPECT_EQ(e.protection.keyIndex, 9u);
    EXPECT_EQ(ProtectionSchemes(r), (std::vector<std::string>{"cenc", "itun"}));
    // Without its protection-info box the format alone says it is protected.
    const ProtectionReport bare = ReportOf(MovieFileWith({Track(3, "clcp", {Stsd({Box("p608", {Zeros(8)})})})}));
    EXPECT_TRUE(At(At(bare.tracks, 0).entries, 0).isProtected);
    EXPECT_EQ(ProtectionSchemes(bare), std::vector<std::string>{"unknown"});
}

TEST(ProtectionReport, IpmpSignalledOutsideTheEntriesProtectsTheFile) {
    const Bytes protectedStreams = OdUpdate(
        {ObjectDescriptor(1, {EsIdRef(1), IpmpPointer(7)}), ObjectDescriptor(2, {EsIdRef(2), IpmpPointer(7)})});
    const Bytes ipmp = IpmpUpdate({IpmpDescriptor(7, 0x4d4b, Fill(6, 1))});
    // The same two streams without pointers, so the only difference from the protected form is the
    // IPMP signalling itself.
    const Bytes clearStreams = OdUpdate({ObjectDescriptor(1, {EsIdRef(1)}), ObjectDescriptor(2, {EsIdRef(2)})});
    struct Case {
        const char* name;
        Bytes file;
        uint32_t inStream, inIods;
        bool protectsMedia;
    };
    // The count of 3 is the two pointers plus the one descriptor, added up over all samples of the
    // stream, so splitting them over two samples changes nothing. In the initial object descriptor
    // a tool list counts just as a descriptor does.
    const Case cases[] = {
        {"pointers and the descriptor in one sample", IpmpMovieFile({Cat({ipmp, protectedStreams})}), 3, 0, true},
        {"pointers and the descriptor in two samples", IpmpMovieFile({ipmp, protectedStreams}), 3, 0, true},
        {"the descriptor in the initial object descriptor", IpmpMovieFile({clearStreams}, {IpmpDescriptor(1, 0x4d4b)}),
         0, 1, true},
        {"a tool list in the initial object descriptor", IpmpMovieFile({clearStreams}, {Descriptor(0x60, U8(0))}), 0, 1,
         true},
        {"no IPMP anywhere", IpmpMovieFile({clearStreams}), 0, 0, false},
        {"IPMP, but no video or sound track", IpmpMovieFile({Cat({ipmp, protectedStreams})}, {}, false), 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtectionReport r = ReportOf(c.file);
        // The name is compared as a string, not as a pointer. That case has the video and sound
        // tracks left out, and the object descriptor track is the last one in either form.
        ASSERT_EQ(r.tracks.size(), c.name == std::string("IPMP, but no video or sound track") ? 2u : 3u);
        const TrackReport& od = r.tracks.back();
        EXPECT_EQ(FourCCToText(od.handlerType), "odsm");
        EXPECT_EQ(od.ipmpDescriptors, c.inStream);
        EXPECT_EQ(r.iodsIpmpDescriptors, c.inIods);
        EXPECT_EQ(r.SignalsIpmp(), c.inStream + c.inIods > 0);
        EXPECT_EQ(r.AnyProtected(), c.inStream + c.inIods > 0);
        // The last case separates the two questions: IPMP is signalled, so AnyProtected is true,
        // but with no video or sound track there is no media for it to protect.
        EXPECT_EQ(r.ProtectsMedia(), c.protectsMedia);
        EXPECT_EQ(r.MediaSchemes(), c.protectsMedia ? std::vector<std::string>{"ipmp"} : std::vector<std::string>{});
        // The signal is kept at the track and the file. The entries have clear formats and must
        // not be marked because of it.
        for (const TrackReport& t : r.tracks) {
            for (const SampleEntryReport& e : t.entries) EXPECT_FALSE(e.isProtected);
        }
        EXPECT_FALSE(r.truncated);
    }
}

TEST(ProtectionReport, ObjectDescriptorStreamsAreReadOnlyWhereTheirTablesPoint) {
    const Bytes sample = IpmpUpdate({IpmpDescriptor(7, 1)});  // 7 bytes, at offset 24
    struct Case {
        const char* name;
        std::vector<Bytes> tables;
        uint32_t found;
    };
    // Each case spoils one table that leads to the sample. Its 7 bytes start at 24, after 16 bytes
    // of ftyp and 8 of the mdat header. The offset and size cases would overflow a signed 32-bit
    // sum if added carelessly. The 4,294,967,295 empty samples must not be walked one by one, and
    // a run that starts at chunk 9 covers nothing when there is one chunk.
    const Case cases[] = {
        {"tables that find the sample", {Stsc({{1, 1, 1}}), Stsz(7, 1), Stco({24})}, 1},
        {"offset past the end of the file", {Stsc({{1, 1, 1}}), Stsz(0, 1, {7}), Stco({0xfffffff0u})}, 0},
        {"size past the end of the file", {Stsc({{1, 1, 1}}), Stsz(0x7fffffff, 1), Stco({24})}, 0},
        {"no chunk offsets", {Stsc({{1, 1, 1}}), Stsz(0, 1, {7})}, 0},
        {"billions of empty samples", {Stsc({{1, 0xffffffffu, 1}}), Stsz(0, 0xffffffffu), Stco({24})}, 0},
        {"a chunk run that never starts", {Stsc({{9, 1, 1}}), Stsz(7, 1), Stco({24})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> stbl{Stsd({Box("mp4s", {Zeros(8)})})};
        stbl.insert(stbl.end(), c.tables.begin(), c.tables.end());
        const ProtectionReport r =
            ReportOf(Cat({Ftyp("mp42"), Box("mdat", {sample}),
                          Movie({Mvhd(1000, 0), Track(1, "vide", {Stsd({AvcEntry()})}), Track(3, "odsm", stbl)})}));
        ASSERT_EQ(r.tracks.size(), 2u);
        EXPECT_EQ(r.tracks[1].ipmpDescriptors, c.found);
        // When the tables lead nowhere, the descriptor is not found by searching the media data,
        // so the file is not called protected although the bytes are in it.
        EXPECT_EQ(r.ProtectsMedia(), c.found > 0);
    }
}
