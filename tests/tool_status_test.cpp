// One status for one file, whichever command is asked: judge, scan and protection give every file
// of the suite (the corpus, the corrupt files, built files of every scheme, files FFmpeg encrypts
// here) the same status, schemes and verdict, and the statuses are the ones the file deserves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "Corpus.h"
#include "MiniJson.h"
#include "MovieBoxes.h"
#include "ProtectionBoxes.h"
#include "SampleEntries.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "ToolRunner.h"

using namespace bb;
namespace fs = std::filesystem;

namespace {

const Bytes kKid = Hex("0123456789abcdef0123456789abcdef");

Bytes Aac() { return Esds(0x40, {0x12, 0x10}); }

Bytes SoundFile(const Bytes& entry) { return MovieFile(AudioFtyp(), {SpecFor(1, "soun", Stsd({entry}))}); }
Bytes VideoFile(const Bytes& entry) { return MovieFile(VideoFtyp(), {SpecFor(1, "vide", Stsd({entry}))}); }
Bytes Enca(const std::string& scheme, uint32_t version, const Bytes& schi) {
    return AudioEntry("enca", AudioFields{}, {Aac(), Sinf({Frma("mp4a"), Schm(scheme, version), schi})});
}

// What one command says of one file.
struct Said {
    std::string status;
    std::string schemes;  // comma-separated
    std::string verdict;
};

std::string SchemesOf(const minijson::Value& v) {
    std::string out;
    for (const minijson::Value& s : v["schemes"].array) out += (out.empty() ? "" : ",") + s.string;
    return out;
}

// Each command's JSON Lines over the same paths, by path.
std::map<std::string, Said> Ask(const std::string& command, const std::vector<std::string>& paths) {
    std::string args;
    for (const std::string& p : paths) args += " " + ShellQuote(p);
    const ToolRun run = RunTool(command + args);
    std::vector<minijson::Value> lines;
    EXPECT_TRUE(minijson::ParseLines(run.out, lines)) << command << ": " << run.out;
    EXPECT_EQ(lines.size(), paths.size()) << command;
    std::map<std::string, Said> said;
    for (const minijson::Value& v : lines)
        said[v["path"].string] = {v["status"].string, SchemesOf(v), v["verdict"].number};
    return said;
}

// Judge, scan and protection agree on every path; returns what judge said.
std::map<std::string, Said> AllAgree(const std::vector<std::string>& paths) {
    const std::map<std::string, Said> judge = Ask("judge --json", paths);
    const std::map<std::string, Said> scan = Ask("scan --json -q --all-files --", paths);
    const std::map<std::string, Said> protection = Ask("protection --json", paths);
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        const auto j = judge.find(p), s = scan.find(p), r = protection.find(p);
        if (j == judge.end() || s == scan.end() || r == protection.end()) {
            ADD_FAILURE() << "a command left the file out";
            continue;
        }
        EXPECT_EQ(s->second.status, j->second.status) << "scan";
        EXPECT_EQ(r->second.status, j->second.status) << "protection";
        EXPECT_EQ(s->second.schemes, j->second.schemes) << "scan";
        EXPECT_EQ(r->second.schemes, j->second.schemes) << "protection";
        EXPECT_EQ(s->second.verdict, j->second.verdict) << "scan";
        EXPECT_EQ(r->second.verdict, j->second.verdict) << "protection";
    }
    return judge;
}

TEST(ToolStatus, EverySchemeOfABuiltFileIsProtectedInEveryCommand) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const Bytes cbcs =
        VisualEntry("encv", VisualFields{},
                    {AvcC(), Sinf({Frma("avc1"), Schm("cbcs", 0x10000),
                                   Schi({Tenc1(1, 0, kKid, 1, 9, Hex("00112233445566778899aabbccddeeff"))})})});
    struct Case {
        const char* name;
        Bytes file;
        const char* status;
        const char* schemes;
        const char* verdict;
    } cases[] = {
        {"store.m4p", ProtectedAudioFile(), "protected", "drms", "1"},
        {"cenc.mp4", SoundFile(Enca("cenc", 0x10000, Schi({Tenc0(1, 8, kKid)}))), "protected", "cenc", "0"},
        {"cbcs.mp4", VideoFile(cbcs), "protected", "cbcs", "0"},
        {"piff-ctr.ismv", SoundFile(Enca("piff", 0x10001, Schi({LegacyTenc(1, 8, kKid)}))), "protected", "piff", "0"},
        {"piff-cbc.ismv", SoundFile(Enca("piff", 0x10001, Schi({LegacyTenc(2, 16, kKid)}))), "protected", "piff", "0"},
        {"isma.mp4", SoundFile(Enca("iAEC", 1, IsmaSchi("http://kms.example/"))), "protected", "iAEC", "0"},
        {"oma.m4a", SoundFile(Enca("odkm", 0x200, OmaSchi("cid:42"))), "protected", "odkm", "0"},
        {"no-scheme.m4a", SoundFile(AudioEntry("enca", AudioFields{}, {Aac(), Sinf({Frma("mp4a")})})), "protected",
         "unknown", "0"},
        {"two-tracks.mp4",
         MovieFile(VideoFtyp(), {SpecFor(1, "vide", Stsd({cbcs})),
                                 SpecFor(2, "soun", Stsd({Enca("cenc", 0x10000, Schi({Tenc0(1, 8, kKid)}))}))}),
         "protected", "cbcs,cenc", "0"},
        {"clear.m4a", ClearAudioFile(), "clear", "", "0"},
        {"drms-in-hint.mp4", DrmsInHintTrackFile(), "clear", "", "0"},
        {"broken-cenc.mp4",
         Cat({SoundFile(Enca("cenc", 0x10000, Schi({Tenc0(1, 8, kKid)}))), U32(1), Str("free"), U64(8)}), "unparsed",
         "cenc", "0"},
        {"text.mp4", Str("not a movie, only some words of text"), "unparsed", "", "0"},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(dir.Write(c.name, c.file));
    paths.push_back(dir.Path() + "/missing.mp4");
    const std::map<std::string, Said> said = AllAgree(paths);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Said& s = said.at(paths[i]);
        EXPECT_EQ(s.status, cases[i].status);
        EXPECT_EQ(s.schemes, cases[i].schemes);
        EXPECT_EQ(s.verdict, cases[i].verdict);
    }
    EXPECT_EQ(said.at(paths.back()).status, "unreadable");

    // --only protected finds exactly the protected ones.
    std::string args;
    for (const std::string& p : paths) args += " " + ShellQuote(p);
    const ToolRun only = RunTool("scan -q --only protected --" + args);
    size_t expected = 0;
    for (const Case& c : cases) expected += std::string(c.status) == "protected";
    size_t lines = 0;
    for (char ch : only.out) lines += ch == '\n';
    EXPECT_EQ(lines, expected) << only.out;
}

// The corpus and the files that once broke the parser: one answer per file from every command.
TEST(ToolStatus, TheCommandsAgreeOnTheCorpusAndTheCorruptFiles) {
    std::vector<std::string> paths;
    for (const fs::directory_entry& e : fs::directory_iterator(TARVIX_CORRUPT_DIR)) {
        if (e.is_regular_file()) paths.push_back(e.path().string());
    }
    const bool corpus = fs::is_directory(CorpusDir());
    if (corpus) {
        for (const fs::directory_entry& e : fs::directory_iterator(CorpusDir())) {
            if (e.is_regular_file()) paths.push_back(e.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty());
    const std::map<std::string, Said> said = AllAgree(paths);
    for (const auto& [path, s] : said) {
        SCOPED_TRACE(path);
        // A scheme beside a status other than protected or unparsed would say two things at once.
        if (!s.schemes.empty()) {
            EXPECT_TRUE(s.status == "protected" || s.status == "unparsed") << s.status;
        }
        if (s.status == "protected") {
            EXPECT_FALSE(s.schemes.empty());
        }
        // The verdict is 1 only where a video or sound track is protected.
        if (s.verdict == "1") {
            EXPECT_EQ(s.status, "protected");
        }
        const std::string name = fs::path(path).filename().string();
        // Every common-encryption file of the corpus is protected by its scheme.
        for (const char* scheme : {"cenc", "cbcs"}) {
            if (name.rfind(std::string(scheme) + "-", 0) == 0 && s.status != "unparsed") {
                EXPECT_EQ(s.status, "protected");
            }
        }
    }
    if (!corpus) GTEST_SKIP() << "the corrupt files were compared; " << NoCorpusMessage();
}

// Real encrypted files: FFmpeg's own common encryption (AES-CTR), in a flat and a fragmented
// movie, made here so that nothing but the encrypter's own muxer writes them.
TEST(ToolStatus, FilesFfmpegEncryptsAreProtectedByCencInEveryCommand) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg): the files it encrypts were not made";
    }
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string encrypt =
        " -encryption_scheme cenc-aes-ctr -encryption_key 00112233445566778899aabbccddeeff"
        " -encryption_kid 0123456789abcdef0123456789abcdef ";
    const std::string sources =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
        "sine=frequency=440:sample_rate=8000 -t 1 -c:v mpeg4 -c:a aac";
    struct Made {
        const char* name;
        const char* flags;
    } made[] = {
        {"flat.mp4", ""},
        {"fragmented.mp4", " -movflags frag_keyframe+empty_moov"},
        {"faststart.mp4", " -movflags +faststart"},
    };
    std::vector<std::string> paths;
    for (const Made& m : made) {
        const std::string path = dir.Path() + "/" + m.name;
        const std::string command = sources + m.flags + encrypt + ShellQuote(path);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        paths.push_back(path);
    }
    // And the same without encryption, which must stay clear.
    const std::string clear = dir.Path() + "/clear.mp4";
    ASSERT_EQ(std::system((sources + " " + ShellQuote(clear)).c_str()), 0);
    paths.push_back(clear);

    const std::map<std::string, Said> said = AllAgree(paths);
    for (size_t i = 0; i < std::size(made); ++i) {
        SCOPED_TRACE(made[i].name);
        const Said& s = said.at(paths[i]);
        EXPECT_EQ(s.status, "protected");
        EXPECT_EQ(s.schemes, "cenc");
        EXPECT_EQ(s.verdict, "0");  // the export answers 1 only for 'drms'
    }
    EXPECT_EQ(said.at(clear).status, "clear");
    EXPECT_EQ(said.at(clear).schemes, "");
}

}  // namespace
