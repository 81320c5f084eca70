// The command-line tool: its commands, its exit statuses and the shape of its JSON.
#include <gtest/gtest.h>
#include "BoxBuilder.h"
#include "MiniJson.h"
#include "TestFiles.h"
#include "ToolRunner.h"

using namespace bb;

namespace {

Bytes Ftyp20() { return Box("ftyp", {Str("isom"), U32(0), Str("mp41")}); }
Bytes Ftyp19() {
    Bytes b = Ftyp20();
    b.pop_back();
    return b;
}

minijson::Value InspectJson(const std::string& path) {
    ToolRun run = RunTool("inspect --json " + ShellQuote(path));
    EXPECT_EQ(run.status, 0) << run.err;
    minijson::Value v;
    EXPECT_TRUE(minijson::Parse(run.out, v)) << run.out;
    return v;
}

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
    const char* top[] = {"path", "verdict", "parsed", "reason", "context", "tracks", "log"};
    ASSERT_EQ(v.object.size(), std::size(top));
    for (size_t i = 0; i < std::size(top); ++i) EXPECT_EQ(v.object[i].first, top[i]);
    const char* context[] = {"fileKind", "majorBrand", "movieTimescale", "movieDuration", "artist",
                             "title",    "trackName",  "album",          "date",          "genre"};
    const minijson::Value& c = v["context"];
    ASSERT_EQ(c.object.size(), std::size(context));
    for (size_t i = 0; i < std::size(context); ++i) EXPECT_EQ(c.object[i].first, context[i]);
    EXPECT_EQ(c["fileKind"].number, "1");
    EXPECT_EQ(c["majorBrand"].string, "isom");
    EXPECT_EQ(c["movieTimescale"].number, "1000");
    EXPECT_EQ(c["title"].string, "");
    EXPECT_EQ(v["tracks"].kind, minijson::Value::kArray);
    EXPECT_EQ(v["log"].kind, minijson::Value::kArray);
}

TEST(ToolJson, FourCCBytesAreCodePointsAndZeroIsNull) {
    TempFile brand(Box("ftyp", {Str("\xA9" "ab\""), U32(0), Str("isom")}));
    minijson::Value v = InspectJson(brand.Path());
    EXPECT_EQ(v["context"]["majorBrand"].string, "\xC2\xA9" "ab\"");  // U+00A9 in UTF-8, quote escaped
    TempFile zero(Box("ftyp", {Zeros(4), U32(0), Str("isom")}));
    v = InspectJson(zero.Path());
    EXPECT_EQ(v["context"]["majorBrand"].kind, minijson::Value::kNull);
}

TEST(ToolJudge, OneLinePerFileAndOpenFailures) {
    TempFile clear(Ftyp20());
    TempFile broken(Box("junk", {Zeros(12)}));
    ToolRun run = RunTool("judge " + ShellQuote(clear.Path()) + " /nonexistent/x.mp4 " + ShellQuote(broken.Path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "unparsed\t" + clear.Path() + "\nunparsed\t" + broken.Path() + "\n");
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
        {"inspect", 2, "exactly one FILE"},
        {"inspect a b", 2, "exactly one FILE"},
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
    }
}

TEST(ToolInspect, ReadableFormNamesTheContext) {
    TempFile file(Ftyp20());
    ToolRun run = RunTool("inspect " + ShellQuote(file.Path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("reason 103"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("'isom'"), std::string::npos);
}

}  // namespace
