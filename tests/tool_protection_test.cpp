// tarvix protection: the text and JSON Lines forms, the exit statuses, names that are not plain,
// and that the purchaser's fields never reach the output.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "FragmentBoxes.h"
#include "IpmpFile.h"
#include "MiniJson.h"
#include "MovieBoxes.h"
#include "ProtectionBoxes.h"
#include "SampleEntries.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "ToolRunner.h"

using namespace bb;

namespace {

// Builds small MP4 files out of boxes, runs the protection command on them and checks its report
// line by line or key by key. The builders place the movie's tracks first and its extra boxes
// last, which the tests with shortened files depend on: cutting the end of the bytes hits a known
// box. Lines splits the output, JsonLine parses one line of it, and Keys lists an object's keys in
// order. The text and JSON tests share the same builders, so a change to one of them moves the
// expected values of both forms.
const std::string kKid = "0123456789abcdef0123456789abcdef";
// Sixteen bytes in the lower-case hex that the report prints. Hex turns the same constant into the
// bytes of the box, so input and expected output cannot drift apart.
const std::string kIv = "00112233445566778899aabbccddeeff";
// Kept with its dashes, as the report prints a system ID; Hex takes it in this form too.
const std::string kWidevine = "edef8ba9-79d6-4ace-a3c8-27dcd51d21ed";

// The decoder configuration shared by the sound entries. It matters for 'drms' entries: the
// report's own note says that the verdict can be 0 when the configuration names another format.
Bytes Aac() { return Esds(0x40, {0x12, 0x10}); }

// The order is header, tracks, extras, and the movie is the last box of the file. With no extras,
// the file therefore ends inside the last track.
Bytes MovieFile(const std::vector<Bytes>& tracks, const std::vector<Bytes>& extras = {}) {
    std::vector<Bytes> children{Mvhd(1000, 0)};
    children.insert(children.end(), tracks.begin(), tracks.end());
    children.insert(children.end(), extras.begin(), extras.end());
    return Cat({Ftyp("isom", {"isom"}), Movie(children)});
}

// Store protection in a sound track (first entry, so the judge says 1), with the purchaser's
// boxes filled with 'Q'.
Bytes StoreFile() {
    // The arguments of StoreSchi reappear in the reports: key index 4, account fields present, and
    // 'Q' as the fill that the purchaser test searches for.
    return MovieFile(
        {Track(1, "soun",
               {Stsd({AudioEntry("drms", AudioFields{},
                                 {Aac(), Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(4, true, 'Q')})})})})});
}

// A cbcs video track with a clear second entry, a cenc sound track, two key systems in the movie
// (one in the older uuid form) and one in the second fragment, sample encryption in both fragments.
Bytes CommonEncryptionFile() {
    // The per-sample IV size is 0, so the entry carries a constant IV instead; 1 and 9 are the
    // encrypted and clear blocks of its pattern. The scheme version 0x10000 reads 1.0 in text and
    // 65536 in JSON.
    const Bytes encv = VisualEntry(
        "encv", VisualFields{},
        {AvcC(), Sinf({Frma("avc1"), Schm("cbcs", 0x10000), Schi({Tenc1(1, 0, Hex(kKid), 1, 9, Hex(kIv))})})});
    // The opposite of the video entry: eight bytes of IV for each sample, no constant IV and no
    // pattern.
    const Bytes enca = AudioEntry("enca", AudioFields{},
                                  {Aac(), Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    // Track 1 has a senc box in both fragments and track 2 in the first alone, hence the counts 2
    // and 1. The three key systems differ in form, in having key IDs, in place and in being known,
    // so each branch of their report line is met.
    return Cat(
        {MovieFile({Track(1, "vide", {Stsd({encv, AvcEntry()})}), Track(2, "soun", {Stsd({enca})})},
                   {Pssh(1, Hex(kWidevine), {Hex(kKid)}, Fill(20, 1)),
                    LegacyPssh(Hex("9a04f079-9840-4286-ab92-e65be0885f95"), Fill(300, 2))}),
         Moof(1, {Traf(Tfhd(0, 1), {Senc()}), Traf(Tfhd(0, 2), {Senc()})}), Mdat(4),
         Moof(2, {Pssh(0, Hex("00112233-4455-6677-8899-aabbccddeeff"), {}, Fill(3, 0)), Traf(Tfhd(0, 1), {Senc()})}),
         Mdat(4)});
}

// A final line break adds no empty entry, so sizes and whole-vector comparisons count real lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives back the value even when the parse failed; the failure is recorded with the text of the
// line.
minijson::Value JsonLine(const std::string& line) {
    minijson::Value v;
    EXPECT_TRUE(minijson::Parse(line, v)) << line;
    return v;
}

// Follows the order in which the object was written, so comparing the result checks the order of
// the keys as well as their names.
std::vector<std::string> Keys(const minijson::Value& v) {
    std::vector<std::string> keys;
    for (const auto& kv : v.object) keys.push_back(kv.first);
    return keys;
}

}  // namespace

// Three files in one run, compared as one whole output: a line that is lost, added or moved from
// one file to another fails. The clear file adds its status line and nothing below it.
TEST(ToolProtection, TextFormShowsEntriesKeySystemsFragmentsAndDisagreements) {
    TempFile store(StoreFile());
    TempFile common(CommonEncryptionFile());
    TempFile clear(MovieFile({Track(1, "vide", {Stsd({AvcEntry()})})}));
    const ToolRun run = RunTool("protection " + ShellQuote(store.Path()) + " " + ShellQuote(common.Path()) + " " +
                                ShellQuote(clear.Path()));
    ASSERT_EQ(run.status, 0) << run.err;
    // The entry number appears where the description has two entries and is left out where it has
    // one. The "(unknown)" is for a system ID without a name, and "1 key ID" is left out for
    // systems that list none.
    const std::vector<std::string> expected = {
        "protected\t" + store.Path() + "\titun",
        "  track 1 soun: drms -> mp4a, scheme itun 0, key index 4, account fields present",
        "protected\t" + common.Path() + "\tcbcs,cenc",
        "  track 1 vide: encv (entry 1) -> avc1, scheme cbcs 1.0, key " + kKid + ", constant IV " + kIv +
            " (16 bytes), pattern 1:9",
        "  track 2 soun: enca -> mp4a, scheme cenc 1.0, key " + kKid + ", IV 8 bytes",
        "  pssh in moov: " + kWidevine + " (Widevine), 1 key ID, 20 bytes",
        "  pssh in moov: 9a04f079-9840-4286-ab92-e65be0885f95 (PlayReady), uuid form, 300 bytes",
        "  pssh in moof 2: 00112233-4455-6677-8899-aabbccddeeff (unknown), 3 bytes",
        "  fragments: 2, 2 with sample encryption; track 1: 2 senc; track 2: 1 senc",
        // Said once for the file, however many of its tracks are protected.
        "  note: protected, but the verdict is 0: the library's answer is 1 only for a 'drms' entry",
        "clear\t" + clear.Path(),
    };
    EXPECT_EQ(Lines(run.out), expected);
}

// Each file has a 'drms' entry and still gets verdict 0, for a different cause each time: its
// place in the description, the type of its track, or a failed parse.
TEST(ToolProtection, DisagreementsWithTheVerdictAreNoted) {
    const Bytes drms =
        AudioEntry("drms", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(1, false)})});
    struct Case {
        const char* name;
        Bytes file;
        std::string note;
    };
    // In the last case the moof box declares a size of 4, less than the 8 bytes of its own size
    // and type, so the parse fails after the movie has been read. Its 'drms' entry is first in a
    // sound track, which rules out the other two causes.
    const Case cases[] = {
        {"drms second in its description",
         MovieFile({Track(3, "soun", {Stsd({AudioEntry("mp4a", AudioFields{}, {Aac()}), drms})})}),
         "  note: track 3 soun has a 'drms' entry at position 2, but the verdict reads only the first entry"},
        {"drms in a track that is neither video nor sound", MovieFile({Track(2, "text", {Stsd({drms})})}),
         "  note: track 2 text has a 'drms' entry, but the verdict reads only video and sound tracks"},
        {"drms first but the parse fails",
         Cat({MovieFile({Track(1, "soun", {Stsd({drms})})}), BoxWithSize(4, "moof", {U32(0)})}),
         "  note: a video or sound track's first entry is 'drms', but the verdict is 0 (the parse failed, or the "
         "entry's decoder configuration names another format)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.file);
        const ToolRun run = RunTool("protection " + ShellQuote(file.Path()));
        // A file that does not parse still gets a report, and the command ends with 0.
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        // Only the note is looked for, so other lines of the report may change without touching
        // this test.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.note), lines.end()) << run.out;
    }
}

TEST(ToolProtection, JsonLinesHaveExactlyTheKeysOfTheReport) {
    TempFile common(CommonEncryptionFile());
    TempFile store(StoreFile());
    const ToolRun run = RunTool("protection --json " + ShellQuote(common.Path()) + " " + ShellQuote(store.Path()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const minijson::Value v = JsonLine(lines[0]);
    // The full list also proves that optional keys are absent: pathBytes, truncated, truncatedAt
    // and incomplete are written only when they apply.
    EXPECT_EQ(Keys(v), (std::vector<std::string>{"schema", "path", "status", "schemes", "verdict", "parsed", "reason",
                                                 "error", "tracks", "psshs", "fragments"}));
    EXPECT_EQ(v["schema"].number, "1");
    EXPECT_EQ(v["path"].string, common.Path());
    EXPECT_EQ(v["status"].string, "protected");
    // Protected with verdict 0: the verdict is 1 only for a 'drms' entry, and this file has 'encv'
    // and 'enca'.
    EXPECT_EQ(v["verdict"].number, "0");
    EXPECT_TRUE(v["parsed"].boolean);
    EXPECT_EQ(v["reason"].number, "0");
    EXPECT_EQ(v["error"].kind, minijson::Value::kNull);
    ASSERT_EQ(v["schemes"].array.size(), 2u);
    EXPECT_EQ(v["schemes"][0].string, "cbcs");
    EXPECT_EQ(v["schemes"][1].string, "cenc");

    const minijson::Value& track = v["tracks"][0];
    EXPECT_EQ(Keys(track), (std::vector<std::string>{"trackId", "handlerType", "entries", "sampleInfo"}));
    // This key is about the sample table of the track. Its senc boxes are in the fragments and are
    // reported under those.
    EXPECT_EQ(track["sampleInfo"].kind, minijson::Value::kNull);
    EXPECT_EQ(track["trackId"].number, "1");
    EXPECT_EQ(track["handlerType"].string, "vide");
    ASSERT_EQ(track["entries"].array.size(), 2u);
    EXPECT_EQ(Keys(track["entries"][0]), (std::vector<std::string>{"index", "format", "protection"}));
    EXPECT_EQ(track["entries"][1]["format"].string, "avc1");
    // The clear second entry is still listed, with null for its protection, so the indexes match
    // the places in the description.
    EXPECT_EQ(track["entries"][1]["protection"].kind, minijson::Value::kNull);
    const minijson::Value& p = track["entries"][0]["protection"];
    // One fixed list for all schemes: a field that a scheme does not have is null instead of
    // missing.
    EXPECT_EQ(Keys(p), (std::vector<std::string>{"sinfCount", "originalFormat", "scheme", "schemeVersion", "schemeUri",
                                                 "isProtected", "algorithmId", "algorithm", "perSampleIvSize", "keyId",
                                                 "constantIv", "cryptByteBlock", "skipByteBlock", "keyIndex",
                                                 "accountFieldsPresent"}));
    EXPECT_EQ(p["originalFormat"].string, "avc1");
    EXPECT_EQ(p["scheme"].string, "cbcs");
    // 0x10000 as one plain number; splitting it into 1.0 is left to the text form.
    EXPECT_EQ(p["schemeVersion"].number, "65536");
    EXPECT_EQ(p["schemeUri"].kind, minijson::Value::kNull);
    // A size of 0 goes together with the constant IV checked below.
    EXPECT_EQ(p["perSampleIvSize"].number, "0");
    EXPECT_EQ(p["keyId"].string, kKid);
    EXPECT_EQ(p["constantIv"].string, kIv);
    EXPECT_EQ(p["cryptByteBlock"].number, "1");
    EXPECT_EQ(p["skipByteBlock"].number, "9");
    // The key index and the account fields belong to store protection, so they are null for a cbcs
    // entry.
    EXPECT_EQ(p["keyIndex"].kind, minijson::Value::kNull);
    EXPECT_EQ(p["accountFieldsPresent"].kind, minijson::Value::kNull);

    ASSERT_EQ(v["psshs"].array.size(), 3u);
    const minijson::Value& k = v["psshs"][0];
    EXPECT_EQ(Keys(k), (std::vector<std::string>{"systemId", "system", "form", "version", "keyIds", "dataSize",
                                                 "location", "fragment"}));
    EXPECT_EQ(k["form"].string, "pssh");
    EXPECT_EQ(k["systemId"].string, kWidevine);
    EXPECT_EQ(k["system"].string, "Widevine");
    EXPECT_EQ(k["keyIds"][0].string, kKid);
    EXPECT_EQ(k["dataSize"].number, "20");
    EXPECT_EQ(k["location"].string, "moov");
    EXPECT_EQ(k["fragment"].kind, minijson::Value::kNull);
    EXPECT_EQ(v["psshs"][1]["system"].string, "PlayReady");
    EXPECT_EQ(v["psshs"][1]["form"].string, "uuid");
    EXPECT_EQ(v["psshs"][1]["version"].number, "0");
    // The older uuid form has no list of key IDs here, which is told by null and not by an empty
    // array.
    EXPECT_EQ(v["psshs"][1]["keyIds"].kind, minijson::Value::kNull);
    EXPECT_EQ(v["psshs"][1]["dataSize"].number, "300");
    // The name is null where the text form prints "unknown"; the system ID still identifies it.
    EXPECT_EQ(v["psshs"][2]["system"].kind, minijson::Value::kNull);
    EXPECT_EQ(v["psshs"][2]["keyIds"].kind, minijson::Value::kNull);
    EXPECT_EQ(v["psshs"][2]["location"].string, "moof");
    // The movie's key systems have null here, and this one gives the fragment it was found in.
    EXPECT_EQ(v["psshs"][2]["fragment"].number, "2");

    const minijson::Value& f = v["fragments"];
    EXPECT_EQ(Keys(f), (std::vector<std::string>{"count", "withSampleEncryption", "sampleEncryptionByTrack"}));
    EXPECT_EQ(f["count"].number, "2");
    EXPECT_EQ(f["withSampleEncryption"].number, "2");
    // One item for each track with sample encryption, in the order 1 and 2 here.
    ASSERT_EQ(f["sampleEncryptionByTrack"].array.size(), 2u);
    EXPECT_EQ(Keys(f["sampleEncryptionByTrack"][0]),
              (std::vector<std::string>{"trackId", "fragments", "sampleInfo", "seigKeyIds"}));
    const minijson::Value& info = f["sampleEncryptionByTrack"][0]["sampleInfo"];
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"forms", "saiz", "saio"}));
    ASSERT_EQ(info["forms"].array.size(), 1u);
    EXPECT_EQ(info["forms"][0].string, "senc");
    // These fragments have senc boxes without the saiz and saio boxes, so both flags stay false.
    EXPECT_FALSE(info["saiz"].boolean);
    EXPECT_EQ(f["sampleEncryptionByTrack"][1]["trackId"].number, "2");
    EXPECT_EQ(f["sampleEncryptionByTrack"][1]["fragments"].number, "1");

    const minijson::Value s = JsonLine(lines[1]);
    EXPECT_EQ(s["verdict"].number, "1");
    const minijson::Value& sp = s["tracks"][0]["entries"][0]["protection"];
    EXPECT_EQ(sp["keyIndex"].number, "4");
    EXPECT_TRUE(sp["accountFieldsPresent"].boolean);
    // Store protection names its key by index, and the key ID of common encryption stays null.
    EXPECT_EQ(sp["keyId"].kind, minijson::Value::kNull);
}

// Runs both forms on a file whose purchaser boxes are filled with 'Q'. The report may say that
// such fields exist, but not what they hold.
TEST(ToolProtection, PurchaserFieldsNeverReachTheOutput) {
    TempFile store(StoreFile());
    for (const char* form : {"", "--json "}) {
        SCOPED_TRACE(form);
        const ToolRun run = RunTool(std::string("protection ") + form + ShellQuote(store.Path()));
        ASSERT_EQ(run.status, 0) << run.err;
        // The text form is the empty string, so its first character is 0 and picks the second
        // text. Finding this text first proves that the fields were read, without which the
        // searches below would pass for nothing.
        const char* present = form[0] ? "\"accountFieldsPresent\": true" : "account fields present";
        EXPECT_NE(run.out.find(present), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("QQQQ"), std::string::npos) << run.out;
        // 'Q' is 0x51, so four of them printed as hex would read 51515151.
        EXPECT_EQ(run.out.find("51515151"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("QQQQ"), std::string::npos);
    }
}

// Shortens two files at the end, one inside a key system and one inside a sample entry, and
// expects the mark on the item that was cut and on no complete entry before it.
TEST(ToolProtection, TruncatedEntriesAndKeySystemsAreMarked) {
    const Bytes enca = AudioEntry("enca", AudioFields{},
                                  {Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    Bytes file = MovieFile({Track(1, "soun", {Stsd({enca})})}, {Pssh(0, Hex(kWidevine), {}, Fill(8, 1))});
    // The pssh box is the last one in the movie and has 8 bytes of data, so 4 of them remain.
    file.resize(file.size() - 4);  // the key system's data loses its last bytes
    Bytes cutEntry = MovieFile({Track(1, "soun", {Stsd({enca})})});
    // The key ID is the last 16 bytes of the file, so 6 of them remain.
    cutEntry.resize(cutEntry.size() - 10);  // inside the key ID
    TempFile a(file), b(cutEntry);
    const ToolRun run = RunTool("protection --json " + ShellQuote(a.Path()) + " " + ShellQuote(b.Path()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const minijson::Value va = JsonLine(lines[0]);
    EXPECT_TRUE(va["psshs"][0]["truncated"].boolean);
    // A complete entry has no "truncated" key at all, instead of one that is false.
    EXPECT_EQ(va["tracks"][0]["entries"][0].Find("truncated"), nullptr);
    const minijson::Value vb = JsonLine(lines[1]);
    const minijson::Value& e = vb["tracks"][0]["entries"][0];
    EXPECT_TRUE(e["truncated"].boolean);
    // The IV size stands before the key ID in the box, so it survives the cut. The key ID has only
    // a part of its bytes left, and the report gives null for it instead of a short value.
    EXPECT_EQ(e["protection"]["perSampleIvSize"].number, "8");
    EXPECT_EQ(e["protection"]["keyId"].kind, minijson::Value::kNull);
}

// One missing file makes the status 1 without ending the run, and wrong usage gives 2.
TEST(ToolProtection, ExitStatusesAndTheFilesAfterAFailure) {
    TempFile store(StoreFile());
    // Built from the name of a file that exists, with an ending added, so it names nothing in the
    // same directory.
    const std::string missing = store.Path() + ".missing";
    // The missing file comes first: a run that stopped there would have no second line.
    const ToolRun run = RunTool("protection " + ShellQuote(missing) + " " + ShellQuote(store.Path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    // at() throws when the line is absent, where [] would read past the end.
    EXPECT_EQ(Lines(run.out).at(0), "unreadable\t" + missing + "\tNo such file or directory");
    EXPECT_EQ(Lines(run.out).at(1), "protected\t" + store.Path() + "\titun");

    struct Case {
        const char* args;
        int status;
    };
    // An option that is not known and a call without files both count as usage errors, even with
    // --json given; asking for help is a success.
    const Case cases[] = {
        {"protection", 2}, {"protection --bogus x", 2}, {"protection --help", 0}, {"protection --json", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(RunTool(c.args).status, c.status);
    }
}

TEST(ToolProtection, NamesThatAreNotPlainStayOnOneLine) {
    const std::string dir = TempDir();
    // The process ID keeps two runs of the tests at the same time from sharing a file.
    const std::string withNewline = dir + "/tarvix-protection-a\nb-" + std::to_string(getpid()) + ".mp4";
    // The bytes FF and FE do not occur in UTF-8, so the name cannot go into JSON as it is.
    const std::string notUtf8 = dir + "/tarvix-protection-\xff\xfe-" + std::to_string(getpid()) + ".mp4";
    WriteBytes(withNewline, StoreFile());
    WriteBytes(notUtf8, StoreFile());
    const ToolRun text = RunTool("protection " + ShellQuote(withNewline));
    const ToolRun json = RunTool("protection --json " + ShellQuote(notUtf8));
    // Removed before the first assertion, since a failing ASSERT leaves the test at once and the
    // files would stay behind.
    std::remove(withNewline.c_str());
    std::remove(notUtf8.c_str());
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    // One line for the file and one for its track; a raw line break in the name would make three.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("tarvix-protection-a\\nb-"), std::string::npos) << lines[0];
    ASSERT_EQ(json.status, 0) << json.err;
    const minijson::Value v = JsonLine(Lines(json.out).at(0));
    // The extra key comes straight after schema and path, and moves the others back by one.
    EXPECT_EQ(Keys(v).at(2), "pathBytes");
    EXPECT_NE(v["path"].string.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
    std::string hex;
    // Unsigned, so that FF shifts to 15 and picks 'f'; as a signed value it would be negative and
    // index before the table.
    for (unsigned char c : notUtf8) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(v["pathBytes"].string, hex);
}

// Passes the item limit of the report with one very long sample description, and checks that the
// cut is announced in both forms instead of looking like a complete list.
TEST(ToolProtection, AReportPastItsItemLimitSaysItIsIncomplete) {
    Bytes entries;
    // Each box is only its 8 byte header, so the entries take 2,400,000 bytes together.
    for (int i = 0; i < 300000; ++i) {
        const Bytes e = Box("mp4a");  // clear entries keep the output small
        entries.insert(entries.end(), e.begin(), e.end());
    }
    // Written by hand rather than as a TempFile, so that it does not become a fuzz seed of 2 MB.
    const std::string many = TempDir() + "/tarvix-protection-many-" + std::to_string(getpid()) + ".mp4";
    // The description is put together from raw fields: version and flags, then a count that agrees
    // with the 300000 boxes, so the limit is the one thing unusual about the file.
    WriteBytes(many, MovieFile({Track(1, "soun", {Box("stsd", {U32(0), U32(300000), entries})})}));
    TempFile few(StoreFile());
    const ToolRun json = RunTool("protection --json " + ShellQuote(many) + " " + ShellQuote(few.Path()));
    const ToolRun text = RunTool("protection " + ShellQuote(many));
    std::remove(many.c_str());
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 2u);
    const minijson::Value v = JsonLine(lines[0]);
    EXPECT_EQ(Keys(v).back(), "incomplete");
    EXPECT_TRUE(v["incomplete"].boolean);
    // The small file comes second in the same run and is complete, so one file's limit does not
    // carry over to the next.
    EXPECT_EQ(JsonLine(lines[1]).Find("incomplete"), nullptr);
    EXPECT_NE(text.out.find("  note: the report stopped growing"), std::string::npos);
}

namespace {

// A flat PIFF file (AES-CBC, a scheme URI, its per-sample information in the sample table, a seig
// group) and an OMA DRM track with no per-sample information and a box after its one entry.
Bytes FlatFile() {
    // The version 0x10001 reads 1.1 in the report: the upper 16 bits are the major part and the
    // lower 16 the minor. In the legacy box, 2 is the algorithm reported as AES-CBC and 16 is the
    // IV size.
    const Bytes piff = VisualEntry("encv", VisualFields{},
                                   {AvcC(), Sinf({Frma("avc1"), Schm("piff", 0x10001, "urn:example:piff"),
                                                  Schi({LegacyTenc(2, 16, Hex(kKid))})})});
    // The version of this scheme is printed as the plain number 512, not split in two.
    const Bytes oma =
        AudioEntry("enca", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm("odkm", 0x200), OmaSchi("cid:a@example")})});
    const Bytes cenc = AudioEntry("enca", AudioFields{},
                                  {Aac(), Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    // Track 2 declares one entry but holds two boxes, so the skip box is past the count. Track 3
    // is protected without any per-sample information and has to stay last, because the shortened
    // copies lose their final bytes from it.
    return MovieFile({Track(1, "vide", {Stsd({piff}), LegacySenc(), Saiz(16), Saio(0), SeigGroups({Hex(kKid)})}),
                      Track(2, "soun", {StsdCounting(1, {oma, Box("skip", {Zeros(4)})})}),
                      Track(3, "soun", {Stsd({cenc})})});
}

// Without the cast, a signed char above 0x7F would be negative, and the comparison would hold for
// any byte.
bool Ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Runs the whole file and a copy that is 20 bytes shorter in one go. The first report is compared
// line by line, and the notes are then looked for in the output of both.
TEST(ToolProtection, PerSampleInformationCountsAndCutsInTheTextForm) {
    const Bytes whole = FlatFile();
    Bytes cut = whole;
    // Twenty bytes are more than the 16 of the key ID that ends the file, so the cut also reaches
    // the fields before it.
    cut.resize(whole.size() - 20);  // inside the last track's entry
    TempFile flat(whole), cutShort(cut);
    const ToolRun run = RunTool("protection " + ShellQuote(flat.Path()) + " " + ShellQuote(cutShort.Path()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<std::string> body = {
        "  track 1 vide: encv -> avc1, scheme piff 1.1, URI urn:example:piff, algorithm AES-CBC, key " + kKid +
            ", IV 16 bytes",
        "  track 1 vide: per-sample information in stbl: uuid, saiz, saio",
        "  track 1 vide: seig key IDs " + kKid,
        "  track 2 soun: enca -> mp4a, scheme odkm 512",
        "  track 3 soun: enca -> mp4a, scheme cenc 1.0, key " + kKid + ", IV 8 bytes",
    };
    // Guards the slice below: with fewer lines its end would lie past the vector.
    ASSERT_GE(lines.size(), 1 + body.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + static_cast<std::ptrdiff_t>(body.size())),
              body);
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(
        has("  note: track 2 soun: 1 box follows the entries its sample description declares, and is not "
            "read as an entry"));
    // This track's entry promises an IV of 8 bytes for each sample, but none of the boxes that
    // would hold them is in the file.
    EXPECT_TRUE(
        has("  note: track 3 soun is protected, but this file holds no per-sample encryption information "
            "for it: no senc, senC, saiz, saio or uuid box in its sample table or its fragments"));
    // The number in the path counts tracks from 1, so trak[3] is the last one. The path ends at
    // the entry, the deepest box that the report names.
    EXPECT_TRUE(
        has("  note: moov/trak[3]/mdia/minf/stbl/stsd/enca is cut short, and what it held past the cut is "
            "not in this report"));
    // The cut runs through all the boxes that enclose the entry, yet one line tells of it, and the
    // whole file adds none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("is cut short") != std::string::npos; }),
              1);
    for (const std::string& line : lines) {
        // Indented lines are the report's own words. The status lines carry paths, which may hold
        // other characters, and are left out of this check.
        if (line.rfind("  ", 0) == 0) {
            EXPECT_TRUE(Ascii(line)) << line;
        }
        EXPECT_EQ(std::count(line.begin(), line.end(), '('), std::count(line.begin(), line.end(), ')')) << line;
        // No parentheses inside parentheses.
        int depth = 0, deepest = 0;
        for (char c : line) {
            // Counts up at an opening and down at a closing parenthesis: "(a (b))" would reach 2
            // and fail, while "(a) (b)" stays at 1.
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            deepest = std::max(deepest, depth);
        }
        EXPECT_LE(deepest, 1) << line;
    }
}

// The JSON side of the same two files, with a third that has its per-sample information in a
// fragment although its sample entry is clear.
TEST(ToolProtection, PerSampleInformationCountsAndCutsInJson) {
    Bytes cut = FlatFile();
    cut.resize(cut.size() - 20);
    TempFile flat(FlatFile()), cutShort(cut);
    // This track writes its information under the name senC, together with saiz and saio boxes, so
    // the form and both flags can be told from the plain senc of the other fragmented file.
    TempFile fragmented(Cat({MovieFile({Track(1, "vide", {Stsd({AvcEntry()})})}),
                             Moof(1, {Traf(Tfhd(0, 1), {SencAlt(), Saiz(8), Saio(0)})})}));
    const ToolRun run = RunTool("protection --json " + ShellQuote(flat.Path()) + " " + ShellQuote(cutShort.Path()) +
                                " " + ShellQuote(fragmented.Path()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u);

    const minijson::Value v = JsonLine(lines[0]);
    // The marks for a cut are absent from a whole file; the shortened copy below has both.
    EXPECT_EQ(v.Find("truncated"), nullptr);
    EXPECT_EQ(v.Find("truncatedAt"), nullptr);
    const minijson::Value& video = v["tracks"][0];
    const minijson::Value& p = video["entries"][0]["protection"];
    EXPECT_EQ(p["algorithmId"].number, "2");
    EXPECT_EQ(p["algorithm"].string, "AES-CBC");
    // Kept apart from the algorithm: the box says 2, which the report gives as algorithm ID 2 and
    // as isProtected 1.
    EXPECT_EQ(p["isProtected"].number, "1");
    EXPECT_EQ(p["schemeUri"].string, "urn:example:piff");
    EXPECT_EQ(Keys(video["sampleInfo"]), (std::vector<std::string>{"forms", "saiz", "saio"}));
    ASSERT_EQ(video["sampleInfo"]["forms"].array.size(), 1u);
    EXPECT_EQ(video["sampleInfo"]["forms"][0].string, "uuid");
    EXPECT_TRUE(video["sampleInfo"]["saiz"].boolean);
    EXPECT_TRUE(video["sampleInfo"]["saio"].boolean);
    EXPECT_EQ(video.Find("boxesPastEntryCount"), nullptr);
    const minijson::Value& oma = v["tracks"][1];
    // The box past the count is not listed as an entry and only adds to the number below.
    EXPECT_EQ(oma["entries"].array.size(), 1u);
    EXPECT_EQ(oma["boxesPastEntryCount"].number, "1");
    EXPECT_EQ(oma["sampleInfo"].kind, minijson::Value::kNull);
    // This scheme has no encryption defaults in its entry, so the algorithm is null and not a
    // default value.
    EXPECT_EQ(oma["entries"][0]["protection"]["algorithmId"].kind, minijson::Value::kNull);
    EXPECT_EQ(oma["entries"][0]["protection"]["algorithm"].kind, minijson::Value::kNull);
    EXPECT_EQ(oma.Find("truncated"), nullptr);

    const minijson::Value c = JsonLine(lines[1]);
    EXPECT_TRUE(c["truncated"].boolean);
    // The same path as in the text note, so the two forms can be compared.
    EXPECT_EQ(c["truncatedAt"].string, "moov/trak[3]/mdia/minf/stbl/stsd/enca");
    EXPECT_EQ(Keys(c).back(), "truncatedAt");
    // The mark is on the file and on the track that was cut, while the first track, which lies
    // whole before the cut, has none.
    EXPECT_TRUE(c["tracks"][2]["truncated"].boolean);
    EXPECT_EQ(c["tracks"][0].Find("truncated"), nullptr);

    const minijson::Value f = JsonLine(lines[2]);
    // Listed although the movie declares no protected entry: the fragment's boxes are enough.
    const minijson::Value& byTrack = f["fragments"]["sampleEncryptionByTrack"][0];
    EXPECT_EQ(byTrack["fragments"].number, "1");
    EXPECT_EQ(byTrack["sampleInfo"]["forms"][0].string, "senC");
    EXPECT_TRUE(byTrack["sampleInfo"]["saiz"].boolean);
}

// Here the protection is told by IPMP descriptors and not by a sample entry, and three commands
// have to agree on the first line for the file.
TEST(ToolProtection, IpmpOutsideTheEntriesIsProtectedInEveryCommand) {
    TempFile ipmp(IpmpMovieFile({IpmpCommands()}));
    const std::string line = "protected\t" + ipmp.Path() + "\tipmp";
    for (const char* command : {"judge ", "scan ", "protection "}) {
        SCOPED_TRACE(command);
        const ToolRun run = RunTool(std::string(command) + ShellQuote(ipmp.Path()));
        ASSERT_EQ(run.status, 0) << run.err;
        // Only the first line is shared, since protection goes on with the details of the tracks.
        EXPECT_EQ(Lines(run.out).at(0), line);
    }
    const ToolRun text = RunTool("protection " + ShellQuote(ipmp.Path()));
    const std::vector<std::string> lines = Lines(text.out);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "  track 3 odsm: 3 IPMP descriptors in its object descriptor stream"),
        lines.end())
        << text.out;
    const ToolRun json = RunTool("protection --json " + ShellQuote(ipmp.Path()));
    ASSERT_EQ(json.status, 0) << json.err;
    const minijson::Value v = JsonLine(Lines(json.out).at(0));
    EXPECT_EQ(v["status"].string, "protected");
    ASSERT_EQ(v["schemes"].array.size(), 1u);
    EXPECT_EQ(v["schemes"][0].string, "ipmp");
    // Index 2 is the track that the text form calls track 3; the count is the same 3. Tracks
    // without descriptors leave the key out.
    EXPECT_EQ(v["tracks"][2]["ipmpDescriptors"].number, "3");
    EXPECT_EQ(v["tracks"][0].Find("ipmpDescriptors"), nullptr);
    EXPECT_EQ(v.Find("iodsIpmpDescriptors"), nullptr);

    // The other place for a descriptor: the object descriptor of the movie itself, with nothing in
    // the stream. One descriptor there is enough for "protected", and it is counted at the top of
    // the report and not under a track.
    TempFile inIods(IpmpMovieFile({}, {IpmpDescriptor(1, 0x4d4b)}));
    const minijson::Value w = JsonLine(Lines(RunTool("protection --json " + ShellQuote(inIods.Path())).out).at(0));
    EXPECT_EQ(w["status"].string, "protected");
    EXPECT_EQ(w["iodsIpmpDescriptors"].number, "1");
}
