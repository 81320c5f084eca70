// tarvix scan over trees built in a temporary folder: what is walked and in which order, the line
// forms, the list input, the exit statuses, the summary, and that its statuses are judge's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "Corpus.h"
#include "DeepPaths.h"
#include "MiniJson.h"
#include "ProtectionBoxes.h"
#include "SampleFiles.h"
#include "ScanTree.h"
#include "TestFiles.h"
#include "TextEscape.h"
#include "ToolRunner.h"

using namespace bb;

namespace {

// A hang (a FIFO opened for reading, a link loop walked forever) fails the test instead of
// stopping the suite.
const char kLimit[] = "timeout 60";

// Lines of the default scan of the library, relative to its root.
const std::vector<std::string> kLibraryLines = {
    "protected\ta/.hidden.m4a\tdrms",
    "unparsed\ta/b/broken.m4a\tdrms",
    "clear\ta/b/deep.mov",
    "clear\ta/clear.mp4",
    "protected\ta/song.M4A\tdrms",
    "protected\tc/caf\\xe9.m4a\tdrms",
    "clear\tc/dir.mp4/inner.m4v",
    "unparsed\tc/fake.mp4",
    "unreadable\tc/pipe.mp4\tnot a regular file",
    "clear\tc/tab\\tname.m4a",
};

// A final newline adds no empty entry, so "a\nb\n" gives two lines. An empty line in the middle is
// kept, and so is a last piece without its newline.
std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Puts the root in behind the first tab, so "clear\ta/clear.mp4" becomes
// "clear\t<root>/a/clear.mp4" and a later tab before the schemes or the reason is left alone.
// Every line passed in needs that first tab.
std::vector<std::string> Prefixed(const std::string& root, const std::vector<std::string>& rel) {
    std::vector<std::string> out;
    for (const std::string& line : rel) {
        size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab + 1) + root + "/" + line.substr(tab + 1));
    }
    return out;
}

// The arguments are shell text: callers quote their paths with ShellQuote and may add a
// redirection such as "- < list".
ToolRun Scan(const std::string& args) { return RunTool("scan " + args, kLimit); }

// A line that does not parse fails the test but still takes its place in the result, so the
// indexes keep matching the output lines.
std::vector<minijson::Value> JsonLines(const std::string& out) {
    std::vector<minijson::Value> values;
    for (const std::string& line : Lines(out)) {
        minijson::Value v;
        EXPECT_TRUE(minijson::Parse(line, v)) << line;
        values.push_back(v);
    }
    return values;
}

// Turns pathBytes back into the name: "636166e9" becomes "caf" and the byte E9. An odd last digit
// is dropped, and text that is not hex makes stoi throw.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The path a JSON line stands for, exactly.
std::string PathOf(const minijson::Value& v) {
    // The raw bytes win when they are there, because "path" then holds replacement characters and
    // would not open the file.
    const minijson::Value* raw = v.Find("pathBytes");
    return raw ? FromHex(raw->string) : v["path"].string;
}

// The counts start at -1 so that a summary line that never came differs from a count of zero.
struct Summary {
    long files = -1, bytes = -1;
    std::map<std::string, long> perStatus;
    bool interrupted = false;
};

// Picks the known lines out of standard error and passes over the others, such as the schemes
// line, so callers can hand over the whole output.
Summary ParseSummary(const std::string& err) {
    Summary s;
    for (const std::string& line : Lines(err)) {
        long a = 0, b = 0, c = 0, d = 0, f = 0, n = 0;
        // sscanf returns how many numbers it read, so a result of 2 does not vouch for the text
        // behind the second number. That also lets the readable unit in brackets follow.
        if (std::sscanf(line.c_str(), "tarvix scan: %ld files, %ld bytes", &f, &n) == 2) {
            s.files = f;
            s.bytes = n;
        } else if (std::sscanf(line.c_str(), "tarvix scan: protected %ld, clear %ld, unparsed %ld, unreadable %ld", &a,
                               &b, &c, &d) == 4) {
            s.perStatus = {{"protected", a}, {"clear", b}, {"unparsed", c}, {"unreadable", d}};
        } else if (line.find("tarvix scan: interrupted") == 0) {
            s.interrupted = true;
        }
    }
    return s;
}

// The expected lines show the order: a directory's contents stand where its own name sorts among
// the files beside it, so a/b/ comes between a/.hidden.m4a and a/clear.mp4.
TEST(ToolScan, WalksTheTreeInSortedOrderSkippingLinksAndNonMovieNames) {
    Tree t;
    // An empty root means that the temporary folder was not made. The test must stop here, or its
    // paths would start at "/".
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    ToolRun run = Scan(ShellQuote(t.Root()));
    EXPECT_EQ(run.status, 1) << run.err;  // the FIFO could not be read
    EXPECT_EQ(Lines(run.out), Prefixed(t.Root(), kLibraryLines));
    // Links are not followed, so the loop is not even met.
    EXPECT_EQ(run.err.find("leads back"), std::string::npos) << run.err;
}

TEST(ToolScan, FollowingLinksCutsTheLoopAndJudgesWhatLinksPointAt) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    // A second way into a directory already walked: it is walked once.
    t.Link("c/again", "../a/b");
    ToolRun run = Scan("--follow " + ShellQuote(t.Root()));
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> expected = kLibraryLines;
    // Positions count from the library's list: dangling.mp4 sorts before dir.mp4 at index 6. That
    // shifts the rest by one, so link.mp4 goes in at 9, between fake.mp4 and pipe.mp4.
    expected.insert(expected.begin() + 6, "unreadable\tc/dangling.mp4\tNo such file or directory");
    expected.insert(expected.begin() + 9, "clear\tc/link.mp4");
    EXPECT_EQ(Lines(run.out), Prefixed(t.Root(), expected));
    // The cut loop is told on standard error only. It gets no line in the output, which was
    // compared in full above.
    EXPECT_NE(
        run.err.find("tarvix: scan: '" + t.Root() + "/a/b/loop' is not walked: it leads back to '" + t.Root() + "/a'"),
        std::string::npos)
        << run.err;
}

// A chain of directories far deeper than the longest path the system opens, with movies along it and
// directories beside it that the walk must come back to: near the bottom (within the directories it
// holds open) and far above it (reopened by their names), where names sort after the chain's.
TEST(ToolScan, WalksChainsDeeperThanTheLongestPath) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    // The tree is built through directory descriptors, because a path longer than PATH_MAX cannot
    // be passed to a single system call.
    const int rootFd = open(t.Root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(rootFd, 0);
    std::vector<std::string> expected;
    std::string path = t.Root();
    // The loop closes `fd` as it moves down. The close-on-exec flag keeps the descriptor out of
    // the commands started meanwhile.
    int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    close(rootFd);
    // Levels of two bytes each ("/d"): the paths pass PATH_MAX about level 2,000.
    std::vector<std::string> after;  // lines of what sorts after the chain, deepest first
    // The stretches add up to 3064 levels, about 6128 bytes of path. Movies lie at depths 0, 1000,
    // 2500 and 3000, so two of those places are beyond PATH_MAX.
    for (int stretch : {1000, 1500, 500, 64}) {
        ASSERT_TRUE(WriteBytesAt(fd, "a.mp4", ClearVideoFile()));
        // "a.mp4" sorts before "d", so its line comes on the way down. "e" and "z.m4v" sort after
        // "d" and are due only when the walk has come back up.
        expected.push_back("clear\t" + path + "/a.mp4");
        ASSERT_EQ(mkdirat(fd, "e", 0755), 0);
        const int side = openat(fd, "e", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(WriteBytesAt(side, "p.m4a", ProtectedAudioFile()));
        close(side);
        // Each deeper pair goes in front of the earlier ones, and z.m4v directly behind its own
        // level's e. After two rounds the order is e and z at depth 1000, then e and z at the
        // root.
        after.insert(after.begin(), "protected\t" + path + "/e/p.m4a\tdrms");
        ASSERT_TRUE(WriteBytesAt(fd, "z.m4v", ClearVideoFile()));
        after.insert(after.begin() + 1, "clear\t" + path + "/z.m4v");
        // The call returns a descriptor for the new end of the chain. `path` has to grow along
        // with it, since the expected lines are built from it.
        const int next = MakeDirectoryChain(fd, "d", stretch, path);
        close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ASSERT_TRUE(WriteBytesAt(fd, "bottom.mov", QuickTimeTwosFile()));
    close(fd);
    expected.push_back("clear\t" + path + "/bottom.mov");
    // The full order is the lines met going down, the bottom file, then those met coming back up.
    expected.insert(expected.end(), after.begin(), after.end());
    // Guards the test's own premise: with a shorter path it would pass without reaching the hard
    // case.
    ASSERT_GT(path.size(), 6000u);
    for (const char* jobs : {"--jobs 1 ", "--jobs 16 "}) {
        SCOPED_TRACE(jobs);
        ToolRun run = Scan(jobs + ShellQuote(t.Root()));
        // Only the start of standard error is shown, as messages may carry paths of thousands of
        // bytes.
        EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
        EXPECT_EQ(Lines(run.out), expected);
    }
    // Every command opens such a path.
    ToolRun judge = RunTool("judge " + ShellQuote(path + "/bottom.mov"), kLimit);
    EXPECT_EQ(judge.out, "clear\t" + path + "/bottom.mov\n");
}

// The run with one job is the reference. Other job counts must give the same bytes and exit
// status, so finishing order may not show in the output.
TEST(ToolScan, OutputIsTheSameForAnyNumberOfJobs) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    // Enough files of different weights that workers finish out of order.
    t.Dir("many");
    for (int i = 0; i < 300; ++i) {
        // 7919 and 1000 share no factor, so the 300 numbers are all different, and they are not
        // created in sorted order: 0, 919, 838 and so on.
        std::string name = "many/f" + std::to_string(i * 7919 % 1000) + (i % 3 ? ".mp4" : ".m4a");
        // Of every five files one is protected, one is junk and three are clear. The extension
        // follows a cycle of three, so it does not tell the content.
        t.File(name, i % 5 == 0 ? ProtectedAudioFile() : i % 5 == 1 ? Text("junk") : ClearVideoFile());
    }
    // Many folders, some of them empty, so that listings read ahead of the walk are taken in turn.
    t.Dir("deep");
    for (int i = 0; i < 6; ++i) {
        std::string d = "deep/d" + std::to_string(i);
        t.Dir(d);
        // "z.mp4" sorts after the e folders, so the walk has to return to this folder once they
        // are done.
        t.File(d + "/z.mp4", ClearVideoFile());
        for (int j = 0; j < 6; ++j) {
            t.Dir(d + "/e" + std::to_string(j));
            // Folders with an even number stay empty. This part adds 6 files here and 18 below,
            // the 24 in the size check further down.
            if (j % 2) t.File(d + "/e" + std::to_string(j) + "/a.m4a", ProtectedAudioFile());
        }
    }
    for (const char* form : {"", "--json ", "--follow --all-files "}) {
        SCOPED_TRACE(form);
        ToolRun one = Scan(std::string(form) + "--jobs 1 " + ShellQuote(t.Root()));
        // Makes sure the comparison is about a large output, since two scans that both failed
        // early would also agree.
        ASSERT_GT(Lines(one.out).size(), 300u + 24u);
        for (const char* jobs : {"--jobs 2", "--jobs 16", "-j7"}) {
            SCOPED_TRACE(jobs);
            ToolRun many = Scan(std::string(form) + jobs + " " + ShellQuote(t.Root()));
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.out, one.out);
        }
    }
}

// Following links and taking all files gives the widest set of paths, the FIFO, the dangling link
// and plain text among them. Each one is then given to judge in a run of its own.
TEST(ToolScan, StatusesAndVerdictsAreThoseOfJudge) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    ToolRun run = Scan("--json --follow --all-files " + ShellQuote(t.Root()));
    std::vector<minijson::Value> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), kLibraryLines.size());
    for (const minijson::Value& v : lines) {
        // judge must open the very same file, so the path comes from the raw bytes when the line
        // has them.
        std::string path = PathOf(v);
        SCOPED_TRACE(path);
        ToolRun judge = RunTool("judge --json " + ShellQuote(path), kLimit);
        std::vector<minijson::Value> j = JsonLines(judge.out);
        ASSERT_EQ(j.size(), 1u);
        // The two commands use different words for a file that cannot be read: judge says "error",
        // scan says "unreadable". Only that name is translated before comparing.
        std::string status = j[0]["status"].string == "error" ? "unreadable" : j[0]["status"].string;
        EXPECT_EQ(v["status"].string, status);
        EXPECT_EQ(v["verdict"].number, j[0]["verdict"].number);
        // Comparing the kinds first makes null against text a failure. The text itself is compared
        // only where there is one.
        EXPECT_EQ(v["error"].kind, j[0]["error"].kind);
        if (j[0]["error"].kind == minijson::Value::kString) {
            EXPECT_EQ(v["error"].string, j[0]["error"].string);
        }
    }
}

// Real files, broken ones among them: the scan of the folders and one judge over the same paths
// agree line by line.
TEST(ToolScan, StatusesOnThePublicCorpusAndTheCorruptFilesAreThoseOfJudge) {
    std::string dirs = ShellQuote(TARVIX_CORRUPT_DIR);
    struct stat st;
    // The public corpus may not be on this machine. The corrupt files are compared either way.
    bool corpus = stat(CorpusDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (corpus) dirs += " " + ShellQuote(CorpusDir());
    ToolRun scan = Scan("--json --all-files --jobs 8 " + dirs);
    std::vector<minijson::Value> lines = JsonLines(scan.out);
    ASSERT_FALSE(lines.empty()) << scan.err;
    std::string paths;
    for (const minijson::Value& v : lines) paths += " " + ShellQuote(PathOf(v));
    // One judge run gets all the paths in scan's order, so line i of one output belongs to line i
    // of the other. The size check below must hold before they are paired.
    ToolRun judge = RunTool("judge --json" + paths, kLimit);
    std::vector<minijson::Value> judged = JsonLines(judge.out);
    ASSERT_EQ(judged.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(PathOf(lines[i]));
        EXPECT_EQ(PathOf(judged[i]), PathOf(lines[i]));
        EXPECT_EQ(lines[i]["status"].string, judged[i]["status"].string);
        EXPECT_EQ(lines[i]["verdict"].number, judged[i]["verdict"].number);
        ASSERT_EQ(lines[i]["schemes"].array.size(), judged[i]["schemes"].array.size());
        for (size_t k = 0; k < lines[i]["schemes"].array.size(); ++k)
            EXPECT_EQ(lines[i]["schemes"][k].string, judged[i]["schemes"][k].string);
    }
    // The skip comes last, so a mismatch in the corrupt files has already failed the test by then.
    if (!corpus) GTEST_SKIP() << "the corrupt files were compared; " << NoCorpusMessage();
}

TEST(ToolScan, JsonLinesCarryTheSizeTheReasonAndTheRawName) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    ToolRun run = Scan("--json " + ShellQuote(t.Root()));
    std::vector<minijson::Value> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), kLibraryLines.size());
    std::map<std::string, const minijson::Value*> byPath;
    // The map holds pointers into `lines`, so that vector must not change while the map is in use.
    for (const minijson::Value& v : lines) byPath[PathOf(v)] = &v;

    struct Case {
        std::string rel;
        // Null means that the file must have no line at all, and the fields after it are then not
        // looked at.
        const char* status;
        long bytes;  // -1: null
        const char* error;
        bool hex;
    } cases[] = {
        {"a/song.M4A", "protected", static_cast<long>(ProtectedAudioFile().size()), nullptr, false},
        {"a/notes.txt", nullptr, 0, nullptr, false},  // not judged
        {"c/fake.mp4", "unparsed", 32, nullptr, false},
        {"c/pipe.mp4", "unreadable", -1, "not a regular file", false},
        {"c/caf\xE9.m4a", "protected", static_cast<long>(ProtectedAudioFile().size()), nullptr, true},
        {"c/tab\tname.m4a", "clear", static_cast<long>(ClearAudioFile().size()), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        // The lookup uses the real name, with its tab or its byte E9, and not the escaped form of
        // the text lines.
        auto it = byPath.find(t.Root() + "/" + c.rel);
        if (!c.status) {
            EXPECT_EQ(it, byPath.end());
            continue;
        }
        ASSERT_NE(it, byPath.end());
        const minijson::Value& v = *it->second;
        EXPECT_EQ(v["status"].string, c.status);
        // For these files the verdict goes along with "protected". That is not a general rule:
        // EveryProtectedFileShowsItsSchemes has a protected file with verdict 0.
        EXPECT_EQ(v["verdict"].number, std::string(c.status) == "protected" ? "1" : "0");
        if (c.bytes >= 0) {
            EXPECT_EQ(v["bytes"].number, std::to_string(c.bytes));
        } else {
            EXPECT_EQ(v["bytes"].kind, minijson::Value::kNull);
        }
        if (c.error) {
            EXPECT_EQ(v["error"].string, c.error);
        } else {
            EXPECT_EQ(v["error"].kind, minijson::Value::kNull);
        }
        // pathBytes must be there exactly when the name is not valid UTF-8. A tab does not call
        // for it, since JSON can escape a tab.
        EXPECT_EQ(v.Find("pathBytes") != nullptr, c.hex);
        EXPECT_EQ(v["schemes"].kind, minijson::Value::kArray);
    }
}

// The option filters the printed lines only. The exit status and the summary still cover the whole
// tree.
TEST(ToolScan, OnlyPrintsTheStatusesAskedForAndCountsEverything) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    struct Case {
        const char* only;
        std::vector<std::string> statuses;
    } cases[] = {
        {"protected", {"protected"}},
        {"unreadable,unparsed", {"unparsed", "unreadable"}},
        {"clear", {"clear"}},
        {"protected,clear,unparsed,unreadable", {"protected", "clear", "unparsed", "unreadable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.only);
        ToolRun run = Scan(std::string("--only ") + c.only + " " + ShellQuote(t.Root()));
        std::vector<std::string> expected;
        for (const std::string& line : Prefixed(t.Root(), kLibraryLines)) {
            for (const std::string& s : c.statuses) {
                // The tab is part of the comparison, so the whole status has to match. Expected
                // lines keep the walk's order, whatever the order of names in the option.
                if (line.compare(0, s.size() + 1, s + "\t") == 0) expected.push_back(line);
            }
        }
        EXPECT_EQ(Lines(run.out), expected);
        EXPECT_EQ(run.status, 1);  // the FIFO still could not be read
        Summary s = ParseSummary(run.err);
        // All ten files are counted even when a single status is printed.
        EXPECT_EQ(s.files, static_cast<long>(kLibraryLines.size())) << run.err;
    }
    ToolRun bad = Scan("--only secret " + ShellQuote(t.Root()));
    // A bad list is a usage error, found before anything is printed.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
}

// A value may be joined to its letter, also at the end of a bundle: in "-qj4" and "-qj 4" the 4
// belongs to -j.
TEST(ToolScan, BundledShortOptionsAreTheOptionsApart) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    const ToolRun apart = Scan("-q -j 4 " + ShellQuote(t.Root()));
    for (const char* bundle : {"-qj4", "-qj 4", "-q -j4"}) {
        SCOPED_TRACE(bundle);
        const ToolRun run = Scan(std::string(bundle) + " " + ShellQuote(t.Root()));
        EXPECT_EQ(run.status, apart.status);
        EXPECT_EQ(run.out, apart.out);
        EXPECT_EQ(run.err, "");  // -q took effect
    }
    // The summary needs a run of its own, because -q silences standard error.
    const ToolRun summary = Scan("-j4 " + ShellQuote(t.Root()));
    // The exact count, then a readable unit.
    EXPECT_NE(summary.err.find(" bytes ("), std::string::npos) << summary.err;
    EXPECT_GT(ParseSummary(summary.err).bytes, 0) << summary.err;
}

TEST(ToolScan, SummaryCountsStatusesAndBytes) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    ToolRun run = Scan(ShellQuote(t.Root()));
    Summary s = ParseSummary(run.err);
    EXPECT_EQ(s.files, 10);
    // Protected are .hidden, song and the caf file; clear are deep.mov, clear.mp4, inner.m4v and
    // the tab name; unparsed are broken and fake; unreadable is the pipe. Together they make the
    // ten.
    std::map<std::string, long> expected = {{"protected", 3}, {"clear", 4}, {"unparsed", 2}, {"unreadable", 1}};
    EXPECT_EQ(s.perStatus, expected) << run.err;
    // Adds up the sizes of the nine files that could be read, with 32 for fake.mp4. The pipe has
    // no size and adds nothing.
    long bytes = 3 * static_cast<long>(ProtectedAudioFile().size()) +
                 static_cast<long>(BrokenProtectedAudioFile().size()) + static_cast<long>(QuickTimeTwosFile().size()) +
                 2 * static_cast<long>(ClearVideoFile().size()) + 32 + static_cast<long>(ClearAudioFile().size());
    EXPECT_EQ(s.bytes, bytes);
    EXPECT_FALSE(s.interrupted);

    ToolRun quiet = Scan("--quiet " + ShellQuote(t.Root()));
    EXPECT_EQ(quiet.err, "");
    // Quiet takes away the summary and leaves the lines as they were.
    EXPECT_EQ(quiet.out, run.out);
}

// Wraps one sample entry in a movie with a single sound track, so the tests below differ only in
// that entry.
Bytes SoundFileWith(const Bytes& entry) { return MovieFile(AudioFtyp(), {SpecFor(1, "soun", Stsd({entry}))}); }

// A scheme is printed as the four characters the file gives, and a protected entry without a
// scheme box shows as "unknown".
TEST(ToolScan, EveryProtectedFileShowsItsSchemes) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    const Bytes esds = Esds(0x40, {0x12, 0x10});
    const Bytes kid = Hex("00112233445566778899aabbccddeeff");
    // Encrypted, but not with the format the verdict counts: protected all the same, verdict 0.
    t.File("cenc.m4a",
           SoundFileWith(AudioEntry("enca", AudioFields{},
                                    {esds, Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, kid)})})})));
    t.File("comma.m4a",
           SoundFileWith(AudioEntry("drms", AudioFields{}, {esds, Sinf({Frma("mp4a"), Schm("a,b ", 1)})})));
    t.File("none.m4a", SoundFileWith(AudioEntry("drms", AudioFields{}, {esds, Sinf({Frma("mp4a")})})));
    t.File("plain.m4a", ClearAudioFile());
    t.File("store.m4p", ProtectedAudioFile());
    ToolRun run = Scan(ShellQuote(t.Root()));
    EXPECT_EQ(run.status, 0) << run.err;
    // The comma in "a,b " is written as \x2c, because a bare comma separates schemes in the text
    // form. The fourth character, a space, stays.
    EXPECT_EQ(Lines(run.out),
              Prefixed(t.Root(), {"protected\tcenc.m4a\tcenc", "protected\tcomma.m4a\ta\\x2cb ",
                                  "protected\tnone.m4a\tunknown", "clear\tplain.m4a", "protected\tstore.m4p\tdrms"}));
    // The summary does not escape the comma. The two spaces after "a,b" are the scheme's own
    // fourth character and the separator.
    EXPECT_NE(run.err.find("tarvix scan: schemes a,b  1, cenc 1, drms 1, unknown 1\n"), std::string::npos) << run.err;

    ToolRun only = Scan("--only protected " + ShellQuote(t.Root()));
    EXPECT_EQ(Lines(only.out).size(), 4u) << only.out;

    ToolRun json = Scan("--json " + ShellQuote(t.Root() + "/cenc.m4a"));
    std::vector<minijson::Value> lines = JsonLines(json.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["status"].string, "protected");
    ASSERT_EQ(lines[0]["schemes"].array.size(), 1u);
    EXPECT_EQ(lines[0]["schemes"][0].string, "cenc");
    // Status and verdict are separate answers: this file is protected, yet its verdict stays 0.
    EXPECT_EQ(lines[0]["verdict"].number, "0");

    // The option that once asked for this is gone, and says so in one line.
    ToolRun gone = Scan("--all-schemes " + ShellQuote(t.Root()));
    // The removed option is refused like other wrong usage, with status 2.
    EXPECT_EQ(gone.status, 2);
    EXPECT_NE(gone.err.find("--all-schemes is gone"), std::string::npos) << gone.err;
}

TEST(ToolScan, SummaryCountsAFewHundredSchemesByNameAndTheRestTogether) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    const Bytes esds = Esds(0x40, {0x12, 0x10});
    // 260 schemes are four more than the summary lists by name: s000 to s255 get an entry each,
    // and s256 to s259 are counted together as "(others) 4".
    for (int i = 0; i < 260; ++i) {
        // Room for four characters and the closing zero: "s" with three digits fills it exactly.
        char scheme[5];
        std::snprintf(scheme, sizeof scheme, "s%03d", i);
        t.File(std::string(scheme) + ".m4a",
               SoundFileWith(AudioEntry("drms", AudioFields{}, {esds, Sinf({Frma("mp4a"), Schm(scheme, 1)})})));
    }
    ToolRun run = Scan(ShellQuote(t.Root()));
    EXPECT_EQ(run.status, 0);
    // The limit is on the summary alone. The output still has one line for every file.
    EXPECT_EQ(Lines(run.out).size(), 260u);
    EXPECT_NE(run.err.find(", s255 1, (others) 4\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s256"), std::string::npos);
}

TEST(ToolScan, AllFilesJudgesEveryRegularFile) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    t.File("c/Movie Without Extension", ProtectedAudioFile());
    ToolRun run = Scan("--all-files " + ShellQuote(t.Root()));
    std::vector<std::string> expected = kLibraryLines;
    // notes.txt goes in at index 4, before song.M4A. The next insertion counts with it already
    // there: index 6 is the first place under c, since a capital M sorts before the small letters.
    expected.insert(expected.begin() + 4, "unparsed\ta/notes.txt");  // rejected by its first bytes
    expected.insert(expected.begin() + 6, "protected\tc/Movie Without Extension\tdrms");
    // c/plain-pipe is not a regular file and has no movie name: passed over.
    EXPECT_EQ(Lines(run.out), Prefixed(t.Root(), expected));
}

// Naming a path overrides two rules of the walk: the name need not look like a movie's, and a link
// is followed without --follow.
TEST(ToolScan, NamedPathsAreJudgedWhateverTheirNames) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    std::string notes = t.Root() + "/a/notes.txt";
    std::string missing = t.Root() + "/none.mp4";
    std::string song = t.Root() + "/a/song.M4A";
    std::string link = t.Root() + "/c/link.mp4";
    std::string dirLink = t.Link("to-b", "a/b");
    ToolRun run = Scan(ShellQuote(notes) + " " + ShellQuote(missing) + " " + ShellQuote(song) + " " + ShellQuote(link) +
                       " " + ShellQuote(dirLink));
    EXPECT_EQ(run.status, 1);
    // The lines keep the order of the command line. Files found through the directory link are
    // shown under the link's path, not under a/b.
    std::vector<std::string> expected = {
        "unparsed\t" + notes,
        "unreadable\t" + missing + "\tNo such file or directory",
        "protected\t" + song + "\tdrms",
        "clear\t" + link,
        "unparsed\t" + dirLink + "/broken.m4a\tdrms",
        "clear\t" + dirLink + "/deep.mov",
    };
    EXPECT_EQ(Lines(run.out), expected);
}

TEST(ToolScan, NamingManyPathsAtOnceIsNamingEachInTurn) {
    // The folders named after the one being walked are read ahead; whatever comes between them
    // (a file, a missing path, the same folder twice, a link to a folder) keeps its place.
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    std::vector<std::string> named = {t.Root() + "/a", t.Root() + "/a/notes.txt", t.Root() + "/none.mp4"};
    for (int i = 0; i < 20; ++i) {
        std::string d = "folder" + std::to_string(i);
        t.Dir(d);
        // Folders 3, 7, 11 and 19 end up empty. Folder 15 has no track either, but it gets an
        // inner folder with a clip.
        if (i % 4 != 3) t.File(d + "/track.m4a", i % 2 ? ProtectedAudioFile() : ClearAudioFile());
        if (i % 5 == 0) t.Dir(d + "/inner");
        if (i % 5 == 0) t.File(d + "/inner/clip.mp4", ClearVideoFile());
        named.push_back(t.Root() + "/" + d);
        // The same folder a second time must be listed again in full, as it would be by a separate
        // run.
        if (i == 7) named.push_back(t.Root() + "/a");
        if (i == 11) named.push_back(t.Link("to-b", "a/b"));
    }
    named.push_back(t.Root() + "/c");
    std::string all, oneByOne;
    for (const std::string& path : named) {
        all += " " + ShellQuote(path);
        // The expected text is the joined output of one run per path with one job, where no other
        // named folder can be read ahead.
        oneByOne += Scan("--jobs 1 " + ShellQuote(path)).out;
    }
    for (const char* jobs : {"--jobs 1", "--jobs 16"}) {
        SCOPED_TRACE(jobs);
        ToolRun run = Scan(std::string(jobs) + all);
        // none.mp4 is missing and the pipe under c cannot be read, so the whole run ends with 1.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, oneByOne);
    }
}

// A list is taken as the names of files: a directory in it is passed over and not walked, even one
// called dir.mp4. Files are picked by name as in a walk, and the order is the list's.
TEST(ToolScan, ListsFromAFileOrStandardInputWithNewlinesOrNuls) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    std::string newlineName = t.File("c/two\nlines.mp4", ProtectedAudioFile());
    std::string r = t.Root();
    // As `find -print0` writes it: directories, files of any name, a missing movie file.
    std::vector<std::string> entries = {r + "/a",         r + "/a/notes.txt", r + "/a/song.M4A",   newlineName,
                                        r + "/c/dir.mp4", r + "/gone.mp4",    r + "/c/plain-pipe", r + "/c/pipe.mp4"};
    std::string nul, newline;
    for (const std::string& e : entries) {
        // Adding the character '\0' appends a real zero byte. A string literal "\0" would append
        // nothing.
        nul += e + '\0';
        // A name that holds a newline cannot stand in a list split at newlines, so only the NUL
        // list has it.
        if (e != newlineName) newline += e + '\n';
    }
    std::string nulList = t.File("list0", Bytes(nul.begin(), nul.end()));
    std::string lineList = t.File("list", Bytes(newline.begin(), newline.end()));
    const std::vector<std::string> byName = {
        "protected\t" + r + "/a/song.M4A\tdrms",
        "protected\t" + r + "/c/two\\nlines.mp4\tdrms",
        "unreadable\t" + r + "/gone.mp4\tNo such file or directory",
        "unreadable\t" + r + "/c/pipe.mp4\tnot a regular file",
    };
    std::vector<std::string> byNameNoNewline = byName;
    // Index 1 is the file with the newline in its name, which the plain list leaves out.
    byNameNoNewline.erase(byNameNoNewline.begin() + 1);
    std::vector<std::string> all = byName;
    // notes.txt stands before the song in the list and so comes first. c/plain-pipe stays out even
    // with --all-files, as it is not a regular file.
    all.insert(all.begin(), "unparsed\t" + r + "/a/notes.txt");
    struct Case {
        std::string args;
        std::vector<std::string> lines;
    } cases[] = {
        {"-0 --files-from " + ShellQuote(nulList), byName},
        {"--null --files-from - < " + ShellQuote(nulList), byName},
        {"--files-from=" + ShellQuote(lineList), byNameNoNewline},
        {"--files-from - < " + ShellQuote(lineList), byNameNoNewline},
        {"--all-files -0 --files-from " + ShellQuote(nulList), all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = Scan(c.args);
        // gone.mp4 and pipe.mp4 have movie names but cannot be read, which makes the status 1 in
        // every case.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(Lines(run.out), c.lines);
    }
    // Named paths come first, then the list.
    ToolRun both = Scan(ShellQuote(r + "/a/b") + " -0 --files-from " + ShellQuote(nulList));
    std::vector<std::string> lines = Lines(both.out);
    // The named folder a/b gives two lines, so the list's first one is at index 2.
    ASSERT_EQ(lines.size(), 2 + byName.size());
    EXPECT_EQ(lines[0], "unparsed\t" + r + "/a/b/broken.m4a\tdrms");
    EXPECT_EQ(lines[2], byName[0]);
}

// Status 0 means that all was read, 1 that something could not be read although the scan ran, and
// 2 that the command line or the list was no use. With 2 nothing may reach standard output.
TEST(ToolScan, ExitStatuses) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    // The comma expression makes the folder "ok" while the arguments are evaluated, so it is there
    // before the file is written into it.
    std::string good = t.File("ok/clear.mp4", (t.Dir("ok"), ClearVideoFile()));
    std::string ok = t.Root() + "/ok";
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {ShellQuote(ok), 0},
        {ShellQuote(good), 0},
        {ShellQuote(ok) + " " + ShellQuote(t.Root() + "/missing"), 1},
        {"", 2},
        {"--jobs 0 " + ShellQuote(ok), 2},
        {"--jobs many " + ShellQuote(ok), 2},
        {"--jobs", 2},
        {"--only " + ShellQuote(ok), 2},
        {"--frobnicate " + ShellQuote(ok), 2},
        {"-0 " + ShellQuote(ok), 2},
        {"--progress --quiet " + ShellQuote(ok), 2},
        {"--json=yes " + ShellQuote(ok), 2},
        {"--files-from " + ShellQuote(t.Root() + "/no-list"), 2},
        {"--files-from " + ShellQuote(ok), 2},  // a directory is no list, as a missing one is none
        {"-- " + ShellQuote(ok), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun run = Scan(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(run.out, "");
        }
    }
}

// Help needs no path and counts as success. The list also looks for the word "bytes", which is not
// an option.
TEST(ToolScan, HelpListsEveryOption) {
    ToolRun run = RunTool("scan --help");
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--json", "--only", "--jobs", "--all-files", "--follow", "--files-from", "-0",
                               "--progress", "--quiet", "bytes"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(run.out.find(option), std::string::npos);
    }
    EXPECT_NE(RunTool("--help").out.find("scan"), std::string::npos);
}

TEST(ToolScan, UnreadableFilesAndDirectoriesAreReportedAndTheWalkGoesOn) {
    // Root can read files whatever their mode, so the expected errors would not occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the FIFO and the dangling link cover unreadable files";
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    t.Dir("a");
    t.Dir("a/locked");
    t.File("a/locked/hidden.mp4", ClearVideoFile());
    std::string secret = t.File("a/secret.mp4", ClearVideoFile());
    t.File("a/z.mp4", ClearVideoFile());
    // The modes are taken away only after the files are written, since nothing could be put into
    // the locked folder afterwards.
    ASSERT_EQ(chmod(secret.c_str(), 0), 0);
    ASSERT_EQ(chmod((t.Root() + "/a/locked").c_str(), 0), 0);
    // A directory that cannot be listed gets a line of its own where its contents would have been.
    // hidden.mp4 is never seen and has none.
    std::vector<std::string> expected = {
        "unreadable\t" + t.Root() + "/a/locked\tPermission denied",
        "unreadable\t" + secret + "\tPermission denied",
        "clear\t" + t.Root() + "/a/z.mp4",
    };
    // One job lists every directory on the walk's thread; sixteen read listings ahead.
    for (const char* jobs : {"--jobs 1 ", "--jobs 16 "}) {
        SCOPED_TRACE(jobs);
        ToolRun run = Scan(jobs + ShellQuote(t.Root()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.out), expected);
    }
}

TEST(ToolScan, WorksWithTheThreadsTheSystemGives) {
    // RLIMIT_NPROC is not enforced for root, so the threads would all start and the test would
    // show nothing.
    if (geteuid() == 0) GTEST_SKIP() << "the limit on processes does not bind root";
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is not installed";
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    ToolRun full = Scan("--jobs 1 " + ShellQuote(t.Root()));
    // At most a few threads for this user: most of the 64 workers cannot be started.
    ToolRun limited = RunTool("scan --jobs 64 " + ShellQuote(t.Root()), std::string(kLimit) + " prlimit --nproc=6");
    // Compared with the run on one job: workers that could not be started may change neither the
    // lines nor the status.
    EXPECT_EQ(limited.status, full.status) << limited.err;
    EXPECT_EQ(limited.out, full.out);
}

// The tool as a child whose standard input the test writes, for what needs timing: lines that
// come out while the list is still open, the progress line, and Ctrl-C.
class Child {
public:
    // Makes one pipe for each standard stream and starts the tool on them. If a pipe cannot be
    // made, pid stays -1 and Started() returns false.
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // After dup2 the child must drop all the pipe ends. If it kept in[1], its own standard
            // input would never end, even after CloseInput().
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv;
            std::string tool = TARVIX_TOOL_PATH;
            argv.push_back(tool.data());
            // execv wants writable strings, so the arguments are copied. The copy is not resized
            // afterwards and outlives the call, which keeps the pointers valid.
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            // Reached only if execv failed. _exit leaves without running the test process's exit
            // handlers or flushing its buffers a second time.
            _exit(127);
        }
        // The test drops the child's ends. While it held out[1] or err[1] open, reading would not
        // come to an end when the tool exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input = in[1];
        output = out[0];
        errors = err[0];
    }
    // Ends a child that nobody waited for, as after a failed ASSERT, so that no process is left
    // behind. The outputs are closed last because Wait() still reads from them.
    ~Child() {
        if (input >= 0) close(input);
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            Wait();
        }
        if (output >= 0) close(output);
        if (errors >= 0) close(errors);
    }
    // Tells only that the fork worked. A tool that could not be run shows up later as status 127
    // from Wait().
    bool Started() const { return pid > 0; }
    // A short write fails the test, since the tool would then see only part of a path.
    void Write(const std::string& s) { EXPECT_EQ(write(input, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void CloseInput() {
        close(input);
        // Keeps the destructor from closing the same number again, which could by then belong to
        // another file.
        input = -1;
    }
    // Reads standard output until it holds `lines` lines, for at most 20 seconds.
    std::string ReadLines(size_t lines) {
        // `lines` counts from the start of the output, not from the last call: after ReadLines(1),
        // ReadLines(2) waits for one more. The result is everything read so far.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < lines &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{output, POLLIN, 0};
            // Waiting in steps of 100 ms lets the loop look at its deadline even when the tool
            // prints nothing.
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(output, buf, sizeof buf);
                // Zero means that the tool closed its output, so no more lines can come.
                if (n <= 0) break;
                out.append(buf, static_cast<size_t>(n));
            }
        }
        return out;
    }
    void Signal(int sig) { kill(pid, sig); }
    // Waits for the end (20 seconds at most) and collects what is left of both outputs.
    int Wait() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int raw = 0;
        // The outputs must be read while waiting. A pipe holds a limited amount, and a tool
        // blocked on a full one would never exit.
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                break;
            }
            Drain();
            usleep(10000);
        }
        // Takes what was written between the last round and the exit.
        Drain();
        // A signal is told as 1000 plus its number: a tool killed by SIGINT gives 1002, not the
        // 130 it returns when it handles the signal itself. A timeout gives 1009.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
        return status;
    }
    std::string out, err;

private:
    void Drain() {
        for (int fd : {output, errors}) {
            pollfd p{fd, POLLIN, 0};
            // With a timeout of 0 this never waits. A closed pipe with nothing left reports a
            // hang-up without POLLIN and ends the loop.
            while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                (fd == output ? out : err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    pid_t pid = -1;
    int input = -1, output = -1, errors = -1;
    // Below zero until Wait() has run, which is how the destructor knows that the child still has
    // to be ended.
    int status = -1;
};

TEST(ToolScan, LinesComeOutWhileTheListIsStillOpen) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    std::string a = t.File("a.mp4", ProtectedAudioFile());
    std::string b = t.File("b.mp4", ClearVideoFile());
    // Taken before the child starts, so the measured time covers every redraw and the limit below
    // is not too strict.
    auto started = std::chrono::steady_clock::now();
    Child child({"scan", "--files-from", "-", "--progress"});
    ASSERT_TRUE(child.Started());
    child.Write(a + "\n");
    // The input is still open here, so the line can only arrive if the tool flushes it without
    // waiting for the end of the list.
    EXPECT_EQ(child.ReadLines(1), "protected\t" + a + "\tdrms\n");
    usleep(300000);  // long enough for the progress line to be drawn
    child.Write(b + "\n");
    EXPECT_EQ(child.ReadLines(2), "protected\t" + a + "\tdrms\nclear\t" + b + "\n");
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
    // At most ten redraws a second (each starts with a carriage return; so do the erasures).
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Redraws are counted by their text "done, ", because erasures begin with a carriage return as
    // well.
    size_t redraws = 0;
    for (size_t at = child.err.find("done, "); at != std::string::npos; at = child.err.find("done, ", at + 1))
        ++redraws;
    EXPECT_GE(redraws, 1u);
    // The extra 1 allows for the first drawing at time zero: a run of half a second may have six.
    EXPECT_LE(static_cast<double>(redraws), 10 * seconds + 1) << redraws << " redraws in " << seconds << " s";
    EXPECT_NE(child.err.find("1 done, 1 found"), std::string::npos) << child.err;
    // The progress line is erased before the summary.
    size_t summary = child.err.find("tarvix scan: 2 files");
    ASSERT_NE(summary, std::string::npos) << child.err;
    // The erasure is four bytes, a carriage return and ESC [ K. It must end exactly where the
    // summary starts, with nothing drawn in between.
    EXPECT_EQ(child.err.rfind("\r\x1b[K", summary), summary - 4);
}

TEST(ToolScan, TheProgressLineNamesTheDirectoryAndFitsTheWidthWithoutSplittingACharacter) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    std::string longName;
    // 120 bytes are more than the line can hold, so the cut has to fall inside this name or before
    // it.
    for (int i = 0; i < 60; ++i) longName += "\xC3\xA9";  // e with acute accent, two bytes each
    std::string dir = t.Dir(longName);
    t.File(longName + "/a.mp4", ClearVideoFile());
    // The walk of the folder ends at once; the list then keeps the scan open while the line is drawn.
    Child child({"scan", "--progress", dir, "--files-from", "-"});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ReadLines(1), "clear\t" + dir + "/a.mp4\n");
    usleep(300000);
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
    size_t drawn = 0, inDirectory = 0;
    // A drawing is a carriage return, the text and ESC [ K. The piece between the two marks is
    // what the terminal would show.
    for (size_t at = child.err.find('\r'); at != std::string::npos; at = child.err.find('\r', at + 1)) {
        size_t end = child.err.find("\x1b[K", at);
        ASSERT_NE(end, std::string::npos);
        std::string line = child.err.substr(at + 1, end - at - 1);
        if (line.empty()) continue;  // an erasure
        ++drawn;
        EXPECT_LE(line.size(), 79u) << line;  // standard error is no terminal: 80 columns are assumed
        // A character cut in half would leave a lone first byte at the end, which is not valid
        // UTF-8.
        EXPECT_TRUE(IsValidUtf8(line)) << line;
        // Once the list is closed the walk has ended, and a last drawing may say so instead.
        const bool walking = line.find(", in " + t.Root().substr(0, 20)) != std::string::npos;
        // 12 is the length of ", walk ended". The size is tested first, because subtracting from a
        // shorter one would wrap around.
        const bool ended = line.size() >= 12 && line.compare(line.size() - 12, 12, ", walk ended") == 0;
        EXPECT_TRUE(walking || ended) << line;
        if (walking) ++inDirectory;
    }
    EXPECT_GE(drawn, 1u) << child.err;
    // The pause before the input was closed leaves time for a drawing during the walk, so at least
    // one has to name the directory.
    EXPECT_GE(inDirectory, 1u) << child.err;
}

TEST(ToolScan, InterruptStopsTheWalkPrintsTheSummaryAndExits130) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    std::string a = t.File("a.mp4", ProtectedAudioFile());
    Child child({"scan", "--files-from", "-"});
    ASSERT_TRUE(child.Started());
    child.Write(a + "\n");
    // Waiting for the line makes sure that the file is done before the signal, so the summary's
    // count of 1 does not depend on timing.
    ASSERT_EQ(child.ReadLines(1), "protected\t" + a + "\tdrms\n");
    child.Signal(SIGINT);  // the list is still open: only the interrupt ends the scan
    // 130 is 128 plus SIGINT's number 2, returned by the tool itself. Had the signal killed it,
    // Wait() would give 1002 and there would be no summary.
    EXPECT_EQ(child.Wait(), 130);
    Summary s = ParseSummary(child.err);
    EXPECT_EQ(s.files, 1) << child.err;
    EXPECT_TRUE(s.interrupted);
    // Wait() has collected the rest of the output, so this also shows that nothing was printed
    // after the interrupt.
    EXPECT_EQ(child.out, "protected\t" + a + "\tdrms\n");
}

}  // namespace
