// The command-line tool: its commands, its exit statuses and the shape of its JSON.
#include <gtest/gtest.h>
#include <algorithm>
#include "BoxBuilder.h"
#include "MiniJson.h"
#include "ModelWriter.h"
#include "MovieBoxes.h"
#include "SampleEntries.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "ToolRunner.h"
#include "TrackInfo.h"

using namespace bb;

namespace {

// Eight bytes of box header and three four-byte fields make 20 bytes: a complete file type box
// with nothing after it.
Bytes Ftyp20() { return Box("ftyp", {Str("isom"), U32(0), Str("mp41")}); }
Bytes Ftyp19() {
    Bytes b = Ftyp20();
    // The size field still says 20, so the box now claims one byte more than the file has.
    b.pop_back();
    return b;
}

// Expects exit status 0 even for a file that does not parse, since that is a result and not an
// error. The checks are EXPECT and not ASSERT because a function that returns a value cannot use
// ASSERT; after a failure the caller goes on with whatever v holds.
minijson::Value InspectJson(const std::string& path) {
    ToolRun run = RunTool("inspect --json " + ShellQuote(path));
    EXPECT_EQ(run.status, 0) << run.err;
    minijson::Value v;
    EXPECT_TRUE(minijson::Parse(run.out, v)) << run.out;
    return v;
}

// The first two files differ by a single byte, yet must give different reasons: 103 for a whole
// ftyp with no movie behind it, 1 for one whose last byte is missing. The third starts with a box
// named junk and gives 101.
TEST(ToolJson, ReasonsOfTheWalk) {
    struct Case {
        Bytes file;
        int reason;
    } cases[] = {
        {Ftyp20(), 103},
        {Ftyp19(), 1},
        {Box("junk", {Zeros(12)}), 101},
    };
    for (const Case& c : cases) {
        // The index comes from the address of c, so the loop must bind a reference; a copy would
        // not lie inside cases.
        SCOPED_TRACE(::testing::Message() << "case " << (&c - &cases[0]));
        TempFile file(c.file);
        minijson::Value v = InspectJson(file.Path());
        EXPECT_EQ(v["parsed"].kind, minijson::Value::kBool);
        EXPECT_FALSE(v["parsed"].boolean);
        EXPECT_EQ(v["reason"].number, std::to_string(c.reason));
        EXPECT_EQ(v["verdict"].number, "0");
        EXPECT_EQ(v["path"].string, file.Path());
    }
}

TEST(ToolJson, HasEveryTopLevelAndContextKey) {
    TempFile ftyp(Ftyp20());
    minijson::Value v = InspectJson(ftyp.Path());
    ASSERT_EQ(v.kind, minijson::Value::kObject);
    const char* top[] = {"schema", "path",    "status",  "schemes", "verdict", "parsed",
                         "reason", "failure", "context", "tracks",  "log"};
    // The exact size is asserted before the loop, which indexes the object by position and would
    // otherwise run past a shorter one. Order is checked too, so a key added to the output needs
    // its place in this list.
    ASSERT_EQ(v.object.size(), std::size(top));
    for (size_t i = 0; i < std::size(top); ++i) EXPECT_EQ(v.object[i].first, top[i]);
    const char* context[] = {"fileKind", "majorBrand", "movieTimescale", "movieDuration", "artist",
                             "title",    "trackName",  "album",          "date",          "genre"};
    EXPECT_EQ(v["failure"].string, "no moov");
    const minijson::Value& c = v["context"];
    ASSERT_EQ(c.object.size(), std::size(context));
    for (size_t i = 0; i < std::size(context); ++i) EXPECT_EQ(c.object[i].first, context[i]);
    EXPECT_EQ(v["schema"].number, "1");
    EXPECT_EQ(c["fileKind"].number, "1");
    EXPECT_EQ(c["majorBrand"].string, "isom");
    // The file has no mvhd, so this 1000 is a default and was not read from it.
    EXPECT_EQ(c["movieTimescale"].number, "1000");
    EXPECT_EQ(c["title"].string, "");
    EXPECT_EQ(v["tracks"].kind, minijson::Value::kArray);
    EXPECT_EQ(v["log"].kind, minijson::Value::kArray);
}

TEST(ToolJson, FourCCBytesAreCodePointsAndZeroIsNull) {
    // The octal escape matters: in a hex escape the letters a and b would be taken as further
    // digits.
    TempFile brand(Box("ftyp", {Str("\251ab\""), U32(0), Str("isom")}));
    minijson::Value v = InspectJson(brand.Path());
    EXPECT_EQ(v["context"]["majorBrand"].string, "\302\251ab\"");  // U+00A9 in UTF-8, quote escaped
    // Four zero bytes together give null, while a brand with only some zeros stays a string, as a
    // later test shows.
    TempFile zero(Box("ftyp", {Zeros(4), U32(0), Str("isom")}));
    v = InspectJson(zero.Path());
    EXPECT_EQ(v["context"]["majorBrand"].kind, minijson::Value::kNull);
}

TEST(ToolJson, FailureNamesTheBoxAndIsNullWhenParsed) {
    // The second track's stsz box has no contents, so even its version and flags are absent. The
    // failure text must then name the boxes on the way down from moov, and the JSON and readable
    // forms must carry the same text.
    TempFile broken(
        Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(600, 0), Track(1, "soun"), Track(2, "vide", {Box("stsz")})})}));
    minijson::Value v = InspectJson(broken.Path());
    EXPECT_EQ(v["reason"].number, "10");
    EXPECT_EQ(v["failure"].string, "moov/trak[2]/mdia/minf/stbl/stsz: failed");
    ToolRun text = RunTool("inspect " + ShellQuote(broken.Path()));
    EXPECT_NE(text.out.find("  failure: moov/trak[2]/mdia/minf/stbl/stsz: failed\n"), std::string::npos) << text.out;

    TempFile good(Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(600, 0), Track(1, "soun")})}));
    v = InspectJson(good.Path());
    EXPECT_EQ(v["failure"].kind, minijson::Value::kNull);
    text = RunTool("inspect " + ShellQuote(good.Path()));
    EXPECT_EQ(text.out.find("failure:"), std::string::npos) << text.out;
}

// Every FourCC is written whole: zero bytes inside or at the end are characters too.
TEST(ToolJson, FourCCsAreWrittenWithAllFourCharacters) {
    // The explicit length 4 is needed: built from the literal alone, the string would end at its
    // first zero, and the box would come out too short.
    TempFile brand(Cat({Box("ftyp", {Str(std::string("is\0\0", 4)), U32(0), Str("isom")}),
                        Movie({Mvhd(600, 0), Trak(Tkhd(1), {}, Mdia(Mdhd(1000, 0), std::string("\0\0\0\x01", 4)))})}));
    minijson::Value v = InspectJson(brand.Path());
    EXPECT_EQ(v["context"]["majorBrand"].string, std::string("is\0\0", 4));
    ASSERT_EQ(v["tracks"].array.size(), 1u);
    EXPECT_EQ(v["tracks"][0]["handlerType"].string, std::string("\0\0\0\x01", 4));
    // The parser has already turned the escapes back into bytes, so the raw output is searched to
    // see how the zeros were written.
    ToolRun raw = RunTool("inspect --json " + ShellQuote(brand.Path()));
    EXPECT_NE(raw.out.find("\"majorBrand\": \"is\\u0000\\u0000\""), std::string::npos) << raw.out;

    ToolRun text = RunTool("inspect " + ShellQuote(brand.Path()));
    EXPECT_NE(text.out.find("'is\\x00\\x00'"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("'\\x00\\x00\\x00\\x01'"), std::string::npos) << text.out;
}

TEST(ToolJson, TrackObjectsHoldEveryRecordFieldInOrder) {
    // Width and height are 16.16 fixed point, hence the shifts. The edits last 300 + 600 = 900
    // movie units, or 1.5 seconds at 600 per second; at 90000 per second that is 135000, which the
    // tool must report instead of the 180000 in mdhd. The first edit's media time of -1 marks an
    // empty edit, and its length counts all the same.
    TempFile file(Cat({Ftyp("isom", {"isom"}),
                       Movie({Mvhd(600, 0), Trak(Tkhd(7, 320u << 16, 240u << 16), {Edts({{300, -1}, {600, 0}})},
                                                 Mdia(Mdhd(90000, 180000), "vide"))}),
                       Mdat(8)}));
    minijson::Value v = InspectJson(file.Path());
    ASSERT_EQ(v["tracks"].array.size(), 1u);
    const minijson::Value& t = v["tracks"][0];
    // The record's own field list, in its order.
#define TARVIX_FIELD_NAME(kind, type, name) #name,
    // The macro turns each field of the record into its name as a string, so a field added to the
    // record is expected in the output without a change here.
    const char* keys[] = {TARVIX_TRACK_FIELDS(TARVIX_FIELD_NAME)};
#undef TARVIX_FIELD_NAME
    ASSERT_EQ(t.object.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(t.object[i].first, keys[i]);
    EXPECT_EQ(t["trackId"].number, "7");
    EXPECT_EQ(t["handlerType"].string, "vide");
    EXPECT_EQ(t["sampleFormat"].kind, minijson::Value::kNull);
    EXPECT_EQ(t["trackWidth"].number, std::to_string(320u << 16));
    EXPECT_EQ(t["compressorName"].string, std::string(64, '0'));
    EXPECT_EQ(t["decoderConfig"].kind, minijson::Value::kNull);
    ASSERT_EQ(t["editList"].array.size(), 2u);
    EXPECT_EQ(t["editList"][0]["mediaTime"].number, "-1");  // signed fields print signed
    EXPECT_EQ(t["editList"][1]["segmentDuration"].number, "600");
    EXPECT_EQ(t["hasEditList"].number, "1");
    EXPECT_EQ(t["movieTimescale"].number, "600");
    // 900 movie units at 600/s in a 90 kHz media timescale.
    EXPECT_EQ(t["mediaDuration"].number, "135000");
    EXPECT_TRUE(v["parsed"].boolean);
    EXPECT_EQ(v["reason"].number, "0");
    EXPECT_EQ(v["log"].array.size(), 0u);
}

// A descriptor whose size takes four bytes, as larger contents need.
Bytes LongDescriptor(uint8_t tag, const Bytes& contents) {
    const uint32_t n = static_cast<uint32_t>(contents.size());
    // Seven bits of the size go in each byte, highest first, and the top bit of the first three
    // says that another byte follows. For 200 bytes of contents this gives 80 80 81 48 in hex.
    // Sizes of 2^28 or more would lose their upper bits.
    return Cat({U8(tag), U8(0x80 | ((n >> 21) & 0x7f)), U8(0x80 | ((n >> 14) & 0x7f)), U8(0x80 | ((n >> 7) & 0x7f)),
                U8(n & 0x7f), contents});
}

TEST(ToolJson, ADecoderConfigurationLongerThanTheOutputHoldsIsCutAndSaysSo) {
    struct Case {
        uint32_t size;
        bool cut;
    };
    // One size sits exactly on the bound and must print whole; the other is three bytes over and
    // must be cut.
    for (const Case c : {Case{kPrintedDecoderConfigBytes, false}, Case{kPrintedDecoderConfigBytes + 3, true}}) {
        SCOPED_TRACE(c.size);
        Bytes info(c.size, 0xAB);
        // The descriptors are built from the inside out, since each size must cover the finished
        // contents: 5 holds the bytes under test, 4 wraps it, and 3 wraps both inside esds.
        const Bytes config =
            LongDescriptor(4, Cat({U8(0x40), U8(0x15), U24(0), U32(128000), U32(128000), LongDescriptor(5, info)}));
        const Bytes esds = FullBox("esds", 0, 0, {LongDescriptor(3, Cat({U16(1), U8(0), config}))});
        TempFile file(Cat(
            {Ftyp("isom", {"isom"}),
             Movie({Mvhd(1000, 0), Track(1, "soun", {Stsd({AudioEntry("mp4a", AudioFields{}, {esds})})})}), Mdat(8)}));
        const minijson::Value v = InspectJson(file.Path());
        ASSERT_EQ(v["tracks"].array.size(), 1u);
        const minijson::Value& t = v["tracks"][0];
        EXPECT_EQ(t["decoderConfigSize"].number, std::to_string(c.size));
        // The first bytes in hex, never more than the bound.
        std::string hex;
        for (uint32_t i = 0; i < kPrintedDecoderConfigBytes; ++i) hex += "ab";
        EXPECT_TRUE(t["decoderConfig"].string == hex);
        // The mark follows the configuration, and only a cut one has it.
        size_t at = 0;
        while (at < t.object.size() && t.object[at].first != "decoderConfig") ++at;
        // Guards the read at at + 1, both when the key was not found and when it came last.
        ASSERT_LT(at + 1, t.object.size());
        EXPECT_EQ(t.object[at + 1].first, c.cut ? "decoderConfigCut" : "decoderConfigSize");
        if (c.cut) {
            EXPECT_TRUE(t["decoderConfigCut"].boolean);
        }

        const ToolRun text = RunTool("inspect " + ShellQuote(file.Path()));
        EXPECT_EQ(text.out.find(" ... (the first " + std::to_string(kPrintedDecoderConfigBytes) + " of " +
                                std::to_string(c.size) + " bytes)") != std::string::npos,
                  c.cut);
    }
}

TEST(ToolJson, LogListsTheMessageOfATrackWithoutRecord) {
    // With no tkhd in it, this track gets no record, but the run still ends with status 0 and the
    // message goes to the log. The good track after it adds nothing.
    Bytes headerless = Box("trak", {Mdia(Mdhd(1000, 0), "soun")});
    TempFile file(Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(600, 0), headerless, Track(1, "soun")})}));
    minijson::Value v = InspectJson(file.Path());
    ASSERT_EQ(v["log"].array.size(), 1u);
    EXPECT_EQ(v["log"][0].string, "BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL");
}

TEST(ToolJson, UserDataTextsReachTheContext) {
    // A QuickTime text item directly under udta and an item list entry inside meta; the tool runs
    // in the user's locale, so give it a UTF-8 one for the non-ASCII title.
    Bytes udta = Box(
        "udta", {Box("\xA9nam", {U16(6), U16(0), Str("Caf\xC3\xA9!")}),
                 FullBox("meta", 0, 0, {Box("ilst", {Box("\251ART", {Box("data", {U32(1), U32(0), Str("Band")})})})})});
    // The title's length field counts bytes: the five characters take six, because the accented
    // letter is two bytes in UTF-8.
    TempFile file(Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(600, 0), Track(1, "soun"), udta})}));
    // The plain C locale (cron, systemd, an empty environment) reads the texts as UTF-8 too.
    for (const char* environment : {"LC_ALL=C.UTF-8", "LC_ALL=C", "LC_ALL=POSIX", "env -i"}) {
        SCOPED_TRACE(environment);
        // The prefix goes in front of the tool's quoted path, so it can be a variable assignment
        // or, as with env -i, a command that runs the tool with an empty environment.
        ToolRun run = RunTool("inspect --json " + ShellQuote(file.Path()), environment);
        ASSERT_EQ(run.status, 0) << run.err;
        minijson::Value v;
        ASSERT_TRUE(minijson::Parse(run.out, v)) << run.out;
        EXPECT_EQ(v["context"]["title"].string, "Caf\xC3\xA9!");
        EXPECT_EQ(v["context"]["artist"].string, "Band");
        EXPECT_EQ(v["context"]["album"].string, "");
    }
}

TEST(ToolJudge, OneLinePerFileAndOpenFailures) {
    TempFile clear(Ftyp20());
    TempFile broken(Box("junk", {Zeros(12)}));
    // The missing file stands in the middle to show that the file after it is still judged.
    ToolRun run = RunTool("judge " + ShellQuote(clear.Path()) + " /nonexistent/x.mp4 " + ShellQuote(broken.Path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "unparsed\t" + clear.Path() + "\nunreadable\t/nonexistent/x.mp4\tNo such file or directory\n" +
                           "unparsed\t" + broken.Path() + "\n");
    EXPECT_NE(run.err.find("/nonexistent/x.mp4"), std::string::npos);
    EXPECT_NE(run.err.find("No such file"), std::string::npos);
}

TEST(ToolUsage, ErrorsExitTwoAndHelpExitsZero) {
    struct Case {
        const char* args;
        int status;
        const char* inOutput;
    } cases[] = {
        {"", 2, "no command"},
        {"frobnicate", 2, "unknown command"},
        {"judge", 2, "at least one FILE"},
        {"judge --bogus x", 2, "unknown option"},
        {"inspect", 2, "at least one FILE"},
        {"scan -qx .", 2, "unknown option '-qx'"},
        {"--help", 0, "Usage: tarvix"},
        {"judge --help", 0, "Usage: tarvix judge"},
        {"inspect -h", 0, "--json"},
        {"--version", 0, "tarvix "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE((run.out + run.err).find(c.inOutput), std::string::npos) << run.out << run.err;
        if (c.status == 2) {
            // One line of what is wrong and one of where to look, never the whole help.
            const std::string command = std::string(c.args).substr(0, std::string(c.args).find(' '));
            // A known command is named in the hint: scan -qx gives 'tarvix scan --help', while
            // frobnicate and no command at all give 'tarvix --help'. A failing row for another
            // command would need that command added here.
            const bool known = command == "judge" || command == "inspect" || command == "scan";
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
            EXPECT_NE(run.err.find("\nTry 'tarvix " + (known ? command + " " : std::string()) + "--help'"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST(ToolExit, ExitProtectedGivesThreeWhenSomeFileIsProtectedAndEveryFileWasRead) {
    TempFile store(ProtectedAudioFile());
    TempFile clear(ClearAudioFile());
    const std::string both = ShellQuote(store.Path()) + " " + ShellQuote(clear.Path());
    const std::string missing = " /nonexistent/x.mp4";
    // The statuses have an order: 1 when a file cannot be read, else 3 when the option is given
    // and a file is protected, else 0.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"judge --exit-protected " + both, 3},
        {"judge --exit-protected " + ShellQuote(clear.Path()), 0},
        {"judge " + both, 0},
        {"judge --exit-protected " + both + missing, 1},  // an error outweighs the finding
        {"inspect --exit-protected --json " + both, 3},
        {"protection --exit-protected " + both, 3},
        {"protection --exit-protected " + ShellQuote(clear.Path()), 0},
        {"scan -q --exit-protected " + both, 3},
        {"scan -q --exit-protected --only clear " + both, 3},  // every file counts, printed or not
        {"scan -q --exit-protected " + ShellQuote(clear.Path()), 0},
        {"scan -q --exit-protected " + both + missing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(RunTool(c.args).status, c.status);
    }
}

TEST(ToolInspect, SeveralFilesGiveOneBlockOrOneJsonLineEach) {
    TempFile store(ProtectedAudioFile());
    TempFile clear(ClearAudioFile());
    const std::string args = ShellQuote(store.Path()) + " /nonexistent/x.mp4 " + ShellQuote(clear.Path());
    // Three files go in and two lines come out: the missing one shows up on stderr and in the
    // status, not as a JSON line.
    ToolRun json = RunTool("inspect --json " + args);
    EXPECT_EQ(json.status, 1);  // the missing one
    EXPECT_NE(json.err.find("tarvix: /nonexistent/x.mp4: No such file or directory"), std::string::npos);
    std::vector<minijson::Value> lines;
    ASSERT_TRUE(minijson::ParseLines(json.out, lines)) << json.out;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["path"].string, store.Path());
    EXPECT_EQ(lines[0]["status"].string, "protected");
    ASSERT_EQ(lines[0]["schemes"].array.size(), 1u);
    EXPECT_EQ(lines[0]["schemes"][0].string, "drms");
    EXPECT_EQ(lines[1]["path"].string, clear.Path());
    EXPECT_EQ(lines[1]["status"].string, "clear");

    ToolRun text = RunTool("inspect " + args);
    EXPECT_EQ(text.status, 1);
    // The search string runs from the path to the verdict, so that status and verdict are shown to
    // belong to this file's block.
    EXPECT_NE(text.out.find(store.Path() + "\n  status:  protected (drms)\n  verdict: 1\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(clear.Path() + "\n  status:  clear\n  verdict: 0\n"), std::string::npos) << text.out;
}

TEST(ToolInspect, ReadableFormNamesTheContext) {
    TempFile file(Ftyp20());
    ToolRun run = RunTool("inspect " + ShellQuote(file.Path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("reason 103"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("'isom'"), std::string::npos);
}

}  // namespace
