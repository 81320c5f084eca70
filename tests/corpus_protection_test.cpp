// The public corpus through `tarvix protection --json`: each protected file reports what its
// protection boxes hold (the values were read off hex dumps of the files), clear files list
// their entries unprotected, and every verdict is the judge's.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "Corpus.h"
#include "MiniJson.h"
#include "ToolRunner.h"

namespace fs = std::filesystem;
using namespace bb;

namespace {

// Renders a scalar for the summaries below. A JSON null becomes "-", so an absent field never
// reads like a present zero: a null perSampleIvSize gives "iv=-", a zero one "iv=0". Numbers are
// kept as text by the parser and pass through unconverted, which is why 65536 is compared as the
// digits "65536". An array or object would also fall through to the last return.
std::string Or(const minijson::Value& v) {
    if (v.kind == minijson::Value::kNull) return "-";
    if (v.kind == minijson::Value::kString) return v.string;
    if (v.kind == minijson::Value::kBool) return v.boolean ? "true" : "false";
    return v.number;
}

// "TRACK/INDEX FORMAT>ORIGINAL SCHEME VERSION kid=KID iv=N civ=IV pattern=C:S keyIndex=K accounts=B"
std::string EntrySummary(const minijson::Value& track, const minijson::Value& entry) {
    // The caller must have checked that the entry's protection is not null; otherwise every field
    // here would come out as "-" or empty.
    const minijson::Value& p = entry["protection"];
    // Four-character codes keep their padding. The original format "wma " ends in a space, so its
    // expected line reads "enca>wma  piff" with two spaces, and trimming either side would break
    // the match.
    return Or(track["trackId"]) + "/" + Or(entry["index"]) + " " + entry["format"].string + ">" +
           Or(p["originalFormat"]) + " " + Or(p["scheme"]) + " " + Or(p["schemeVersion"]) + " kid=" + Or(p["keyId"]) +
           " iv=" + Or(p["perSampleIvSize"]) + " civ=" + Or(p["constantIv"]) + " pattern=" + Or(p["cryptByteBlock"]) +
           ":" + Or(p["skipByteBlock"]) + " keyIndex=" + Or(p["keyIndex"]) +
           " accounts=" + Or(p["accountFieldsPresent"]);
}

// "SYSTEM-ID NAME vVERSION kids=K1,K2 data=N LOCATION"
std::string KeySystemSummary(const minijson::Value& k) {
    // The dash stays only when keyIds is no array, as in the version 0 rows of the table. An array
    // without items would give an empty "kids=" instead, so the two cases remain distinct in a
    // failure message.
    std::string kids = "-";
    if (k["keyIds"].kind == minijson::Value::kArray) {
        kids.clear();
        // The comma depends on the text gathered so far: nothing precedes the first ID, and two
        // IDs K1 and K2 give "K1,K2". The order is that of the report, so swapped IDs fail the
        // comparison.
        for (const minijson::Value& id : k["keyIds"].array) kids += (kids.empty() ? "" : ",") + id.string;
    }
    return k["systemId"].string + " " + Or(k["system"]) + " v" + Or(k["version"]) + " kids=" + kids +
           " data=" + Or(k["dataSize"]) + " " + k["location"].string;
}

// What one protected file must report. The vectors are compared whole, so a missing, extra or
// reordered item fails. Entries follow the order of the report's tracks, not of their IDs:
// cenc-encv-enca-dash.mp4 lists track 2 before track 1.
struct Expected {
    std::vector<std::string> entries;  // the protected ones
    std::vector<std::string> psshs;
    // The two numbers are independent: "2/2" means both fragments carry sample encryption, while
    // "1/0" means one fragment that carries none.
    std::string fragments;  // "COUNT/WITH-SAMPLE-ENCRYPTION"
};

// The part shared by the version 1 rows: system ID, name and version as KeySystemSummary writes
// them. Each row appends its own key IDs, data size and location.
const std::string kCommon = "1077efec-c0b2-4d02-ace3-3c1e52e2fb4b W3C Common v1";

// The expected reports, keyed by bare file name. The map is a function-local static, so repeated
// calls return the same object. The test below needs that, because it compares an iterator from
// one call with the end() of another.
const std::map<std::string, Expected>& ProtectedFiles() {
    // In the cbcs rows iv=0 goes with a constant IV in civ; in the cenc rows the IV size is 8 or
    // 16 and civ is null. A pattern of "0:0" means both fields are there and zero, "-:-" that they
    // are null. Scheme versions are plain decimals: 65536 is 0x00010000 and 65537 is 0x00010001.
    static const std::map<std::string, Expected> files = {
        {"drms-itunes-aac-a.prefix.m4p",
         {{"1/1 drms>mp4a itun 0 kid=- iv=- civ=- pattern=-:- keyIndex=4 accounts=true"}, {}, "0/0"}},
        {"drms-itunes-aac-b.prefix.m4p",
         {{"1/1 drms>mp4a itun 0 kid=- iv=- civ=- pattern=-:- keyIndex=2 accounts=true"}, {}, "0/0"}},
        {"cenc-enca-bipbop-audio-init.mp4",
         {{"2/1 enca>mp4a cenc 65536 kid=7e571d047e571d047e571d047e571d04 iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=7e571d037e571d037e571d037e571d03,7e571d047e571d047e571d047e571d04 data=0 moov"},
          "0/0"}},
        {"cenc-encv-bipbop-video-init.mp4",
         {{"1/1 encv>avc1 cenc 65536 kid=7e571d037e571d037e571d037e571d11 iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=7e571d037e571d037e571d037e571d11 data=0 moov"},
          "0/0"}},
        {"cbcs-enca-and-clear-mp4a-init.mp4",
         {{"1/1 enca>mp4a cbcs 65536 kid=7e571d047e571d047e571d047e571d21 iv=0 civ=11223344556677889900112233445566 "
           "pattern=0:0 keyIndex=- accounts=-"},
          {kCommon + " kids=7e571d047e571d047e571d047e571d21 data=0 moov"},
          "0/0"}},
        {"cbcs-encv-and-clear-avc1-init.mp4",
         {{"1/1 encv>avc1 cbcs 65536 kid=7e571d047e571d047e571d047e571d21 iv=0 civ=11223344556677889900112233445566 "
           "pattern=1:9 keyIndex=- accounts=-"},
          {kCommon + " kids=7e571d047e571d047e571d047e571d21 data=0 moov"},
          "0/0"}},
        {"cenc-encv-enca-nonfragmented.mp4",
         {{"1/1 encv>avc1 cenc 65536 kid=7e571d017e571d017e571d017e571d01 iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-",
           "2/1 enca>mp4a cenc 65536 kid=7e571d027e571d027e571d027e571d02 iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=7e571d017e571d017e571d017e571d01,7e571d027e571d027e571d027e571d02 data=0 moov"},
          "0/0"}},
        {"cbcs-encv-av1-clearkey.mp4",
         {{"1/1 encv>av01 cbcs 65536 kid=00112233445566778899aabbccddeeff iv=0 civ=11223344556677889900112233445566 "
           "pattern=1:9 keyIndex=- accounts=-"},
          {kCommon + " kids=00112233445566778899aabbccddeeff data=0 moov"},
          "1/0"}},
        {"cenc-encv-plus-clear-audio-init.mp4",
         {{"1/1 encv>avc1 cenc 65536 kid=0123456789abcdef0123456789abcdef iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=0123456789abcdef0123456789abcdef data=0 moov"},
          "0/0"}},
        {"cenc-enca-plus-clear-video-init.mp4",
         {{"2/1 enca>mp4a cenc 65536 kid=0123456789abcdef0123456789abcdef iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=0123456789abcdef0123456789abcdef data=0 moov"},
          "0/0"}},
        {"cenc-encv-enca-dash.mp4",
         {{"2/1 encv>avc1 cenc 65536 kid=cd7eb9ff88f34caeb06185b00024e4c2 iv=8 civ=- pattern=-:- keyIndex=- accounts=-",
           "1/1 enca>mp4a cenc 65536 kid=cd7eb9ff88f34caeb06185b00024e4c2 iv=8 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=cd7eb9ff88f34caeb06185b00024e4c2 data=0 moov"},
          "2/2"}},
        {"piff-enca-wma.mp4",
         {{"3/1 enca>wma  piff 65536 kid=c5c971897e674646949e0cd4dd92cbd7 iv=8 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {},
          "1/1"}},
        {"cenc-encv-cmaf-init.cmfv",
         {{"1/1 encv>avc3 cenc 65536 kid=f057639d928733158bf550999c4945f7 iv=8 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {"edef8ba9-79d6-4ace-a3c8-27dcd51d21ed Widevine v0 kids=- data=69 moov",
           "9a04f079-9840-4286-ab92-e65be0885f95 PlayReady v0 kids=- data=786 moov"},
          "0/0"}},
        {"cbcs-encv-c608-fragmented.mp4",
         {{"1/1 encv>avc1 cbcs 65536 kid=00000000000000000000000000000000 iv=0 civ=cbe3327da85a1e7a74496db552dfe6d0 "
           "pattern=1:9 keyIndex=- accounts=-"},
          {"9a04f079-9840-4286-ab92-e65be0885f95 PlayReady v0 kids=- data=446 moov",
           "edef8ba9-79d6-4ace-a3c8-27dcd51d21ed Widevine v0 kids=- data=24 moov"},
          "2/2"}},
        {"cenc-encv-widevine-fragmented.mp4",
         {{"1/1 encv>avc1 cenc 65536 kid=10000000000000000000000000000001 iv=16 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {"edef8ba9-79d6-4ace-a3c8-27dcd51d21ed Widevine v0 kids=- data=36 moov"},
          "1/1"}},
        {"cenc-enca-ac4-fragmented.mp4",
         {{"1/1 enca>ac-4 cenc 65536 kid=91341951696b5e1ba232439ecec1f12a iv=8 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {kCommon + " kids=91341951696b5e1ba232439ecec1f12a data=0 moov"},
          "1/1"}},
        // Two protection-info boxes; the first holds the older uuid track encryption box.
        {"cenc-encv-dolbyvision.ismv",
         {{"1/1 encv>dvhe piff 65537 kid=0000000004c705120000000000000000 iv=8 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {},
          "0/0"}},
        {"cenc-encv-h264-ctr-fragmented.mp4",
         {{"1/1 encv>avc1 cenc 65536 kid=101112131415161718191a1b1c1d1e1f iv=8 civ=- pattern=-:- keyIndex=- "
           "accounts=-"},
          {},
          "2/2"}},
    };
    return files;
}

// Lists the regular files of the corpus folder, without its two notes. The iterator throws if the
// folder cannot be opened, so callers check is_directory first.
std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(CorpusDir())) {
        const std::string name = e.path().filename().string();
        // Any other file put into the folder goes through the test below. It then needs a row in
        // ProtectedFiles, or must report no protected entry and no key system box.
        if (e.is_regular_file() && name != "MANIFEST.tsv" && name != "SOURCES.md") files.push_back(e.path());
    }
    // Directory order is unspecified. Sorting keeps the arguments, and with them the output lines
    // and failure messages, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Runs the tool once per command over the whole corpus and reads both outputs in step, one JSON
// line per file in argument order. The verdict of each report line is held against the judge's
// line for the same file, then the details against the table.
TEST(CorpusProtection, EveryFileReportsWhatItHoldsAndTheJudgesVerdict) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    std::string args;
    // Each path brings its own leading space, so the list can be appended directly to "--json".
    // Quoting keeps a path with spaces or shell characters one argument.
    for (const fs::path& f : files) args += " " + ShellQuote(f.string());
    const ToolRun report = RunTool("protection --json" + args);
    const ToolRun judge = RunTool("judge --json" + args);
    ASSERT_EQ(report.status, 0) << report.err;
    ASSERT_EQ(judge.status, 0) << judge.err;
    std::istringstream reportLines(report.out), judgeLines(judge.out);
    size_t protectedSeen = 0;
    for (const fs::path& f : files) {
        const std::string name = f.filename().string();
        SCOPED_TRACE(name);
        std::string line, judged;
        // A missing line ends the test at once, since nothing could be matched for this file or
        // the ones after it.
        ASSERT_TRUE(std::getline(reportLines, line));
        ASSERT_TRUE(std::getline(judgeLines, judged));
        minijson::Value v;
        ASSERT_TRUE(minijson::Parse(line, v)) << line;
        // Ties the line to its file. If the tool skipped or repeated a file, the outputs would
        // shift and this would name the first place where they did.
        EXPECT_EQ(v["path"].string, f.string());
        minijson::Value j;
        ASSERT_TRUE(minijson::Parse(judged, j)) << judged;
        EXPECT_EQ(v["verdict"].number, j["verdict"].number) << judged;

        // Protected entries are summarised in entries, while listed counts clear ones too. A file
        // with one encrypted and one clear entry thus gives one summary and a count of two.
        std::vector<std::string> entries, psshs;
        size_t listed = 0;
        for (const minijson::Value& t : v["tracks"].array) {
            for (const minijson::Value& e : t["entries"].array) {
                ++listed;
                if (e["protection"].kind != minijson::Value::kNull) entries.push_back(EntrySummary(t, e));
            }
        }
        for (const minijson::Value& k : v["psshs"].array) psshs.push_back(KeySystemSummary(k));
        const std::string fragments =
            v["fragments"]["count"].number + "/" + v["fragments"]["withSampleEncryption"].number;

        const auto it = ProtectedFiles().find(name);
        // A file without a row need not be "clear": any status but "protected" passes, so one that
        // does not parse is accepted as long as it shows no protection. It must not reach the
        // count below.
        if (it == ProtectedFiles().end()) {
            EXPECT_NE(v["status"].string, "protected");
            EXPECT_TRUE(entries.empty());
            EXPECT_TRUE(psshs.empty());
            continue;
        }
        ++protectedSeen;
        // Protected, or unparsed with the schemes the report could still read.
        EXPECT_EQ(v["status"].string, v["parsed"].boolean ? "protected" : "unparsed");
        // Holds for an unparsed file as well: at least one scheme must have been read from it.
        EXPECT_FALSE(v["schemes"].array.empty());
        EXPECT_GT(listed, 0u);
        EXPECT_EQ(entries, it->second.entries);
        EXPECT_EQ(psshs, it->second.psshs);
        EXPECT_EQ(fragments, it->second.fragments);
    }
    // Names in one folder are unique, so each row can be met at most once. Equal counts therefore
    // prove that no row's file is absent from the corpus, which the loop alone would not notice.
    EXPECT_EQ(protectedSeen, ProtectedFiles().size());
}

// Builds a "handler:format" item for every entry and compares the joined text, which checks count,
// order and types at once. A track with two entries would give two items with the same handler,
// and a track without entries none.
TEST(CorpusProtection, ClearFilesListEveryEntry) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    // Files whose every track and entry the corpus notes give, as handler:format in file order.
    const std::map<std::string, std::string> files = {
        {"avc-aac-basic.mp4", "vide:avc1 soun:mp4a"},
        {"qt-cmov-zlib-svq1-qdm2.mov", "vide:SVQ1 soun:QDM2"},
        {"chapters-tx3g-jpeg-tracks.m4a", "text:tx3g text:tx3g soun:mp4a vide:jpeg"},
        {"qt-hvc1-mebx-keys-wave.mov", "vide:hvc1 soun:mp4a meta:mebx meta:mebx meta:mebx"},
        {"frag-init-only.mp4", "vide:avc1"},
        // Each sample description declares one entry and holds a skip box after it.
        {"frag-f4v-co64-largesize.f4v", "vide:avc1 data:amf0"},
    };
    for (const auto& [name, tracks] : files) {
        SCOPED_TRACE(name);
        const ToolRun run = RunTool("protection --json " + ShellQuote((fs::path(CorpusDir()) / name).string()));
        ASSERT_EQ(run.status, 0) << run.err;
        minijson::Value v;
        // Only the first output line is parsed. Without a newline, find returns npos and substr
        // takes the whole output.
        ASSERT_TRUE(minijson::Parse(run.out.substr(0, run.out.find('\n')), v));
        std::string seen;
        for (const minijson::Value& t : v["tracks"].array) {
            for (const minijson::Value& e : t["entries"].array) {
                seen += (seen.empty() ? "" : " ") + t["handlerType"].string + ":" + e["format"].string;
                EXPECT_EQ(e["protection"].kind, minijson::Value::kNull);
            }
        }
        EXPECT_EQ(seen, tracks);
        EXPECT_EQ(v["status"].string, "clear");
    }
}

// Both files report the scheme "piff" in the table above. Their protected entries must also give
// the algorithm, once as a number and once by name.
TEST(CorpusProtection, OlderTrackEncryptionNamesItsAlgorithm) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    for (const char* name : {"piff-enca-wma.mp4", "cenc-encv-dolbyvision.ismv"}) {
        SCOPED_TRACE(name);
        const ToolRun run = RunTool("protection --json " + ShellQuote((fs::path(CorpusDir()) / name).string()));
        ASSERT_EQ(run.status, 0) << run.err;
        minijson::Value v;
        ASSERT_TRUE(minijson::Parse(run.out.substr(0, run.out.find('\n')), v));
        bool seen = false;
        for (const minijson::Value& t : v["tracks"].array) {
            for (const minijson::Value& e : t["entries"].array) {
                // Clear entries have no algorithm to check, and the flag set below shows that at
                // least one protected entry was reached.
                if (e["protection"].kind == minijson::Value::kNull) continue;
                EXPECT_EQ(e["protection"]["algorithmId"].number, "1");
                EXPECT_EQ(e["protection"]["algorithm"].string, "AES-CTR");
                seen = true;
            }
        }
        // Without this, a report with no protected entry would pass, as no expectation in the
        // loops would have run.
        EXPECT_TRUE(seen);
    }
}
