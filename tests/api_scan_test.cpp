// The scan functions of the C API: the same results in the same order as `tarvix scan`, read item by
// item or through a callback; a directory that cannot be read as an item of its own; the walk's
// notices and the parses' diagnostics; progress; cancelling and closing early; bad arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "BoxBuilder.h"
#include "MovieBoxes.h"
#include "SampleFiles.h"
#include "ScanTree.h"
#include "TestFiles.h"
#include "ToolRunner.h"
#include "tarvix.h"

using namespace bb;

namespace {

// One item as the tool writes it: its scan JSON line.
std::string JsonLine(const tarvix_scan_item& item) {
    // Stays null if the call fails, and the line is then built from "" with length 0; a null
    // pointer given to std::string would end the whole run instead of failing one test.
    char* text = nullptr;
    size_t length = 0;
    EXPECT_EQ(tarvix_result_line_alloc(&item.result, item.path, TARVIX_LINE_SCAN_JSON, &text, &length), TARVIX_OK);
    std::string line(text ? text : "", length);
    tarvix_free(text);
    EXPECT_EQ(item.path_length, std::strlen(item.path));
    // The call's text has no line end, while the tool ends its lines with one, so it is added here
    // to let whole outputs be compared as one string.
    return line + "\n";
}

// Opens a scan that the caller has to close. The pointer array is gone when this returns, and
// where a caller writes its paths in braces the strings go with that statement. The tests read on
// after that, so they ask of tarvix_scan_open that it needs neither afterwards. With a failed open
// the result is null and the expectation has already told of it.
tarvix_scan* Open(const std::vector<std::string>& paths, const tarvix_scan_options& options) {
    std::vector<const char*> p;
    for (const std::string& s : paths) p.push_back(s.c_str());
    tarvix_scan* scan = nullptr;
    EXPECT_EQ(tarvix_scan_open(p.data(), p.size(), &options, &scan), TARVIX_OK);
    return scan;
}

// Every item of a scan, read with tarvix_scan_next, as JSON lines.
std::string NextAll(tarvix_scan* scan) {
    std::string out;
    tarvix_scan_item item;
    tarvix_error error;
    while ((error = tarvix_scan_next(scan, &item)) == TARVIX_OK) out += JsonLine(item);
    // The loop ends on whatever is not TARVIX_OK, so a scan that broke off with an error has to be
    // told apart from one that reached its end.
    EXPECT_EQ(error, TARVIX_END);
    EXPECT_EQ(tarvix_scan_next(scan, &item), TARVIX_END);  // and it stays ended
    return out;
}

// The same through tarvix_scan_run; `lastReady` counts the items that end a block.
struct Collected {
    std::string lines;
    size_t items = 0;
    size_t stopAfter = 0;  // 0: never stop
    size_t lastReady = 0;
    // The callback for tarvix_scan_run, with the Collected itself as `user`. Any answer but 0 asks
    // the scan to stop. With stopAfter 10 the first nine calls answer 0 and the tenth answers 1,
    // its own item being already in `lines` and counted.
    static int TARVIX_CDECL Each(void* user, const tarvix_scan_item* item) {
        Collected& c = *static_cast<Collected*>(user);
        c.lines += JsonLine(*item);
        ++c.items;
        if (item->last_ready) ++c.lastReady;
        return c.stopAfter != 0 && c.items >= c.stopAfter ? 1 : 0;
    }
};

std::string RunAll(tarvix_scan* scan) {
    Collected c;
    EXPECT_EQ(tarvix_scan_run(scan, Collected::Each, &c), TARVIX_OK);
    // Both sides are truth values: a run that gave items must have marked at least one as the end
    // of a block, and a run without items none.
    EXPECT_EQ(c.lastReady > 0, c.items > 0);
    return c.lines;
}

// The init call fills in the whole structure first, so fields not set here, such as the list and
// the callbacks, hold the library's defaults. Tests that need those set them on the returned copy.
tarvix_scan_options Options(unsigned jobs, bool follow = false, bool allFiles = false) {
    tarvix_scan_options o;
    tarvix_scan_options_init(&o);
    o.jobs = jobs;
    o.follow_links = follow ? 1 : 0;
    o.all_files = allFiles ? 1 : 0;
    return o;
}

// The tool's output is the reference, made once for each set of flags with 4 jobs. The library
// then reads the same paths with 1, 3 and 16 jobs, so the comparison also shows that the order
// does not follow from the number of threads.
TEST(CApiScan, ResultsAreTheToolsLinesInItsOrderReadEitherWay) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    BuildLibrary(t);
    const std::string named = t.File("named.txt", ClearAudioFile());  // named: judged whatever its name
    struct Case {
        const char* flags;
        bool follow, allFiles;
    } cases[] = {{"", false, false}, {"--follow ", true, false}, {"--all-files ", false, true}};
    for (const Case& c : cases) {
        const ToolRun tool = RunTool("scan --json -q -j 4 " + std::string(c.flags) + ShellQuote(t.Root() + "/a") + " " +
                                     ShellQuote(t.Root() + "/c") + " " + ShellQuote(named));
        // Without this an empty output would match an empty scan, and the comparisons below would
        // pass with nothing compared.
        ASSERT_FALSE(tool.out.empty());
        for (unsigned jobs : {1u, 3u, 16u}) {
            SCOPED_TRACE(std::string(c.flags) + "jobs " + std::to_string(jobs));
            const std::vector<std::string> paths = {t.Root() + "/a", t.Root() + "/c", named};
            const tarvix_scan_options o = Options(jobs, c.follow, c.allFiles);
            tarvix_scan* next = Open(paths, o);
            EXPECT_EQ(NextAll(next), tool.out);
            tarvix_scan_close(next);
            // A second scan of the same paths, because one scan can be read in one of the two ways
            // and not in both; BadArgumentsAreRefused holds that rule.
            tarvix_scan* run = Open(paths, o);
            EXPECT_EQ(RunAll(run), tool.out);
            tarvix_scan_progress p;
            ASSERT_EQ(tarvix_scan_progress_get(run, &p, nullptr, 0), TARVIX_OK);
            EXPECT_EQ(p.walk_ended, 1);
            EXPECT_EQ(p.cancelled, 0);
            EXPECT_EQ(p.list_error, 0);
            size_t lines = 0;
            // One line end for each item, so the number of lines is the number of results the
            // progress must call done.
            for (char ch : tool.out) lines += ch == '\n';
            EXPECT_EQ(p.done, lines);
            EXPECT_GE(p.found, p.done);
            tarvix_scan_close(run);
        }
    }
}

// The list names a film, a text file, a directory and a path that does not exist. By name the text
// file falls out unless all files are asked for. The directory falls out in all three cases
// although it ends in .mp4, and the film inside it does not appear either. The missing path stays,
// as an item to report.
TEST(CApiScan, ListedPathsAreFilteredByNameAndNeverWalked) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    const std::string movie = t.File("song.m4a", ProtectedAudioFile());
    const std::string text = t.File("notes.txt", ClearAudioFile());
    const std::string dir = t.Dir("folder.mp4");
    t.File("folder.mp4/inner.mp4", ClearVideoFile());
    const std::string missing = t.Root() + "/gone.mp4";
    struct Case {
        char delimiter;
        bool allFiles;
        std::vector<std::string> expected;  // paths in order
    } cases[] = {
        {'\n', false, {movie, missing}},
        {'\0', false, {movie, missing}},
        {'\0', true, {movie, text, missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.delimiter ? "newlines" : "NULs") + (c.allFiles ? ", all files" : ""));
        std::string list;
        // The delimiter is added as a char, so a NUL becomes part of the string like any other
        // byte; the write below takes its length from size(), which counts it. The last path gets
        // a delimiter too.
        for (const std::string& p : {movie, text, dir, missing}) list += p + c.delimiter;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Nobody reads the pipe yet, so the whole list has to fit in its buffer or this write
        // would block for good. Four short paths do.
        ASSERT_EQ(write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
        // The scan meets the end of its list only when no write end is open any more; left open,
        // the loop below would wait after the last path.
        close(fds[1]);
        tarvix_scan_options o = Options(2, false, c.allFiles);
        o.has_list = 1;
        o.list = fds[0];
        o.list_delimiter = c.delimiter;
        tarvix_scan* scan = Open({}, o);
        std::vector<std::string> got;
        tarvix_scan_item item;
        while (tarvix_scan_next(scan, &item) == TARVIX_OK) got.push_back(item.path);
        EXPECT_EQ(got, c.expected);
        tarvix_scan_close(scan);
        close(fds[0]);
    }
}

// A directory can be opened for reading, and the failure comes with the first read. The scan
// therefore opens and runs with TARVIX_OK and gives no items, and list_error is what tells this
// from a list that was empty.
TEST(CApiScan, AListThatCannotBeReadIsToldByTheProgress) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    const int dirFd = open(t.Root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    tarvix_scan_options o = Options(1);
    o.has_list = 1;
    o.list = dirFd;  // reading a directory fails
    tarvix_scan* scan = Open({}, o);
    EXPECT_EQ(RunAll(scan), "");
    tarvix_scan_progress p;
    ASSERT_EQ(tarvix_scan_progress_get(scan, &p, nullptr, 0), TARVIX_OK);
    EXPECT_EQ(p.list_error, EISDIR);
    tarvix_scan_close(scan);
    close(dirFd);
}

// A directory that cannot be read is an item where it stands, and the walk goes on. Permissions do
// not stop root, so as root the scan runs in a child process that has given its rights up.
TEST(CApiScan, ADirectoryThatCannotBeReadIsAnItemOfItsOwn) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    // The child may run as another user, who needs to pass through the root and "a" and to read
    // z.mp4. The modes are set outright, since those the files were made with may be closed to
    // others.
    ASSERT_EQ(chmod(t.Root().c_str(), 0755), 0);
    t.Dir("a");
    t.Dir("a/locked");
    t.File("a/locked/hidden.mp4", ClearVideoFile());
    t.File("a/z.mp4", ClearVideoFile());
    ASSERT_EQ(chmod((t.Root() + "/a").c_str(), 0755), 0);
    ASSERT_EQ(chmod((t.Root() + "/a/z.mp4").c_str(), 0644), 0);
    // Comes after hidden.mp4 was written: with no rights left on the directory, a user other than
    // root could not create a file in it.
    ASSERT_EQ(chmod((t.Root() + "/a/locked").c_str(), 0), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe and its exit code and uses no assertions, as a failed one
    // would return into a second copy of the test program. It leaves by _exit, which runs no
    // destructors, so the tree is not touched from here while the parent still needs it. Codes 3,
    // 4 and 5 tell which step failed.
    if (child == 0) {
        close(fds[0]);
        // The group goes first: once the user id is given up, the right to change the group is
        // gone as well.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        tarvix_scan* scan = nullptr;
        const std::string root = t.Root();
        const char* path = root.c_str();
        const tarvix_scan_options o = Options(2);
        if (tarvix_scan_open(&path, 1, &o, &scan) != TARVIX_OK) _exit(4);
        tarvix_scan_item item;
        std::string out;
        while (tarvix_scan_next(scan, &item) == TARVIX_OK) {
            out += std::string(item.path) + "\t" + tarvix_status_text(item.result.status) + "\t" +
                   std::to_string(item.result.error) + "\t" + item.result.error_text + "\n";
        }
        tarvix_scan_close(scan);
        const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(written ? 0 : 5);
    }
    // The parent's own copy of the write end; while it is open, read would not return 0 after the
    // child has ended, and the loop would hang.
    close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waited for after the pipe is read empty. The other way round, a child with more output than
    // the pipe holds would block in write while the parent waits for it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The locked directory stands in its place before z.mp4, with the system's error number and
    // text, and hidden.mp4 is not mentioned. The readable file has error 0 and an empty text,
    // hence the tab right before its line end.
    EXPECT_EQ(got, t.Root() + "/a/locked\tunreadable\t" + std::to_string(EACCES) + "\tPermission denied\n" + t.Root() +
                       "/a/z.mp4\tclear\t0\t\n");
}

// Takes the calls of either function, as both have the same signature. The two texts are stored as
// strings of their own, so the checks made after the scan is closed do not lean on the pointers
// the callback was given.
struct Notices {
    std::vector<std::pair<std::string, std::string>> got;
    static void TARVIX_CDECL Add(void* user, const char* message, const char* name) {
        static_cast<Notices*>(user)->got.emplace_back(message, name);
    }
};

TEST(CApiScan, TheWalksNoticesAndTheParsesDiagnosticsReachTheirFunctions) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    t.Dir("a");
    // From inside "a" the link leads to the root of the tree, which is where the scan starts;
    // followed without a check it would go round for ever.
    t.Link("a/up", "..");
    // The track has no track header before its media: the parser says so once.
    const std::string noHeader =
        t.File("a/no-header.mp4", Cat({Box("ftyp", {Str("isom"), U32(0), Str("mp41")}),
                                       Movie({Mvhd(600, 0), Box("trak", {Mdia(Mdhd(1000, 0), "soun")})})}));
    // Two collectors, so that a message sent to the wrong function shows up as a wrong count in
    // both.
    Notices notices, logs;
    tarvix_scan_options o = Options(2, true);
    o.notice = Notices::Add;
    o.notice_user = &notices;
    o.log = Notices::Add;
    o.log_user = &logs;
    tarvix_scan* scan = Open({t.Root()}, o);
    std::string lines = NextAll(scan);
    tarvix_scan_close(scan);
    EXPECT_NE(lines.find("no-header.mp4"), std::string::npos);
    ASSERT_EQ(notices.got.size(), 1u);
    EXPECT_EQ(notices.got[0].first, "'" + t.Root() + "/a/up' is not walked: it leads back to '" + t.Root() + "'");
    EXPECT_EQ(notices.got[0].second, t.Root() + "/a/up");
    ASSERT_EQ(logs.got.size(), 1u);
    EXPECT_EQ(logs.got[0].first, "BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL");
    EXPECT_EQ(logs.got[0].second, noHeader);
}

// A tree of many small files, for the scans that are stopped part-way.
std::vector<std::string> ManyFiles(const Tree& t, int count) {
    // Returns the paths in the order the scan is expected to give them. The number is padded with
    // zeros so that order by name is order by number: 00009 comes before 00010, where plain 10
    // would sort before 9.
    t.Dir("many");
    std::vector<std::string> paths;
    const Bytes file = ClearAudioFile();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/%05d.m4a", i);
        paths.push_back(t.File(name, file));
    }
    return paths;
}

TEST(CApiScan, CancelledOrStoppedScansGiveAnUnbrokenPrefix) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    const std::vector<std::string> all = ManyFiles(t, 3000);
    // Takes the paths out of the JSON lines by text search: 8 is the length of the key with its
    // quotes, the colon and the opening quote, and the path runs to the next quote. This holds for
    // names without characters that JSON has to escape, as those of ManyFiles are.
    auto pathsOf = [](const std::string& lines) {
        std::vector<std::string> paths;
        size_t at = 0;
        while ((at = lines.find("\"path\":\"", at)) != std::string::npos) {
            at += 8;
            paths.push_back(lines.substr(at, lines.find('"', at) - at));
        }
        return paths;
    };
    // The size is compared first, because std::equal reads as many elements of `all` as `got` has.
    // An empty result counts as a prefix too.
    auto isPrefix = [&](const std::vector<std::string>& got) {
        return got.size() <= all.size() && std::equal(got.begin(), got.end(), all.begin());
    };
    for (unsigned jobs : {1u, 8u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        // The callback asks to stop: nothing comes after its answer.
        Collected c;
        c.stopAfter = 10;
        tarvix_scan* run = Open({t.Root() + "/many"}, Options(jobs));
        // Stopping from the callback is no error: the call answers TARVIX_OK, and the progress
        // tells that the scan was cut short.
        EXPECT_EQ(tarvix_scan_run(run, Collected::Each, &c), TARVIX_OK);
        EXPECT_EQ(c.items, 10u);
        EXPECT_TRUE(isPrefix(pathsOf(c.lines)));
        tarvix_scan_progress p;
        tarvix_scan_progress_get(run, &p, nullptr, 0);
        EXPECT_EQ(p.cancelled, 1);
        tarvix_scan_close(run);

        // Cancelled from another thread while the list is still open: the files found so far
        // come, then the end, without waiting for the rest of the list.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string list;
        for (int i = 0; i < 5; ++i) list += all[i] + "\n";
        // The write end stays open until the scan is closed, so the list has no end the scan could
        // reach. Five paths are there to be read, and a sixth read would wait for more.
        ASSERT_EQ(write(fds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
        tarvix_scan_options o = Options(jobs);
        o.has_list = 1;
        o.list = fds[0];
        tarvix_scan* next = Open({}, o);
        tarvix_scan_item item;
        std::vector<std::string> got;
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(tarvix_scan_next(next, &item), TARVIX_OK);
            got.push_back(item.path);
        }
        // Joined at once, so the cancelling is done before the next read. That read can then
        // answer TARVIX_END for no other reason, the list being still open.
        std::thread([next] { tarvix_scan_cancel(next); }).join();
        EXPECT_EQ(tarvix_scan_next(next, &item), TARVIX_END);
        EXPECT_TRUE(isPrefix(got));
        tarvix_scan_close(next);
        close(fds[0]);
        close(fds[1]);

        // Closed after a few items, with most of the scan still to come: it ends without them.
        tarvix_scan* early = Open({t.Root() + "/many"}, Options(jobs));
        // Three of 3000 items are taken; the close has to end the work still under way without
        // anyone reading the rest.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(tarvix_scan_next(early, &item), TARVIX_OK);
        tarvix_scan_close(early);
        // And one never started.
        tarvix_scan_close(Open({t.Root() + "/many"}, Options(jobs)));
    }
}

// Eight bytes of room are seven characters and the ending NUL: of a directory "/tmp/abc/many" the
// caller would get "/tmp/ab". The buffer starts filled with x, so a call that wrote nothing would
// not pass.
TEST(CApiScan, ProgressNamesTheDirectoryCutToTheCallersRoom) {
    Tree t;
    ASSERT_FALSE(t.Root().empty());
    ManyFiles(t, 200);
    tarvix_scan* scan = Open({t.Root() + "/many"}, Options(1));
    tarvix_scan_item item;
    ASSERT_EQ(tarvix_scan_next(scan, &item), TARVIX_OK);
    tarvix_scan_progress p;
    char dir[8] = "xxxxxxx";
    ASSERT_EQ(tarvix_scan_progress_get(scan, &p, dir, sizeof dir), TARVIX_OK);
    // In the one directory, or already past it.
    const std::string full = t.Root() + "/many";
    // How far the walk is when the first item has come depends on timing. Either it is still in
    // the directory, or it has ended, and then the name is empty.
    EXPECT_TRUE(std::string(dir) == full.substr(0, 7) || (p.walk_ended == 1 && dir[0] == '\0')) << dir;
    EXPECT_GE(p.found, 1u);
    tarvix_scan_close(scan);
}

TEST(CApiScan, BadArgumentsAreRefused) {
    const char* path = "/nonexistent";
    const char* none = nullptr;
    // A pointer that is not null and is not followed: it shows that a refused open sets the result
    // to null instead of leaving it as it was. The loop puts it back before each case.
    tarvix_scan* scan = reinterpret_cast<tarvix_scan*>(1);
    tarvix_scan_options o = Options(0);
    EXPECT_EQ(tarvix_scan_open(&path, 1, &o, nullptr), TARVIX_ERROR_ARGUMENT);
    // Each row breaks one rule and is otherwise in order. "Nothing to scan" has neither paths nor
    // a list. 1025 jobs is one above the 1024 accepted further down, and the last row asks for a
    // list with -1 as its descriptor.
    struct Case {
        const char* what;
        const char* const* paths;
        size_t count;
        uint32_t jobs;
        char delimiter;
        int32_t hasList;
        int list;
    } cases[] = {
        {"a null path", &none, 1, 0, '\n', 0, -1},       {"no paths for a count", nullptr, 1, 0, '\n', 0, -1},
        {"nothing to scan", nullptr, 0, 0, '\n', 0, -1}, {"too many jobs", &path, 1, 1025, '\n', 0, -1},
        {"another delimiter", &path, 1, 0, ',', 0, -1},  {"a list that is no file", &path, 1, 0, '\n', 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        o = Options(c.jobs);
        o.list_delimiter = c.delimiter;
        o.has_list = c.hasList;
        o.list = c.list;
        scan = reinterpret_cast<tarvix_scan*>(1);
        EXPECT_EQ(tarvix_scan_open(c.paths, c.count, &o, &scan), TARVIX_ERROR_ARGUMENT);
        EXPECT_EQ(scan, nullptr);
    }
    // The most jobs, and the defaults (a null options).
    o = Options(1024);
    ASSERT_EQ(tarvix_scan_open(&path, 1, &o, &scan), TARVIX_OK);
    tarvix_scan_close(scan);
    ASSERT_EQ(tarvix_scan_open(&path, 1, nullptr, &scan), TARVIX_OK);
    tarvix_scan_item item;
    Collected c;
    // These four refusals must leave the scan as it was. The item read after them shows that the
    // call without a callback did not turn it into a scan read by tarvix_scan_run.
    EXPECT_EQ(tarvix_scan_next(scan, nullptr), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_scan_next(nullptr, &item), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_scan_run(scan, nullptr, nullptr), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_scan_run(nullptr, Collected::Each, &c), TARVIX_ERROR_ARGUMENT);
    ASSERT_EQ(tarvix_scan_next(scan, &item), TARVIX_OK);  // the missing path is an item
    EXPECT_EQ(item.result.status, TARVIX_STATUS_UNREADABLE);
    EXPECT_EQ(item.result.error, ENOENT);
    EXPECT_EQ(tarvix_scan_run(scan, Collected::Each, &c), TARVIX_ERROR_ARGUMENT);  // already read item by item
    EXPECT_EQ(tarvix_scan_next(scan, &item), TARVIX_END);
    tarvix_scan_close(scan);
    // A new scan for the other way of reading: after a run, a second run and a read item by item
    // are both refused, where the first scan, read item by item, still answered TARVIX_END.
    ASSERT_EQ(tarvix_scan_open(&path, 1, nullptr, &scan), TARVIX_OK);
    EXPECT_EQ(tarvix_scan_run(scan, Collected::Each, &c), TARVIX_OK);
    EXPECT_EQ(tarvix_scan_run(scan, Collected::Each, &c), TARVIX_ERROR_ARGUMENT);  // once only
    EXPECT_EQ(tarvix_scan_next(scan, &item), TARVIX_ERROR_ARGUMENT);
    tarvix_scan_progress p;
    EXPECT_EQ(tarvix_scan_progress_get(scan, nullptr, nullptr, 0), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_scan_progress_get(nullptr, &p, nullptr, 0), TARVIX_ERROR_ARGUMENT);
    // No buffer is allowed with a size of 0, as the tests above use it; with a size of 4 the two
    // contradict each other.
    EXPECT_EQ(tarvix_scan_progress_get(scan, &p, nullptr, 4), TARVIX_ERROR_ARGUMENT);
    tarvix_scan_close(scan);
    tarvix_scan_cancel(nullptr);  // ignored
    tarvix_scan_close(nullptr);
    EXPECT_STREQ(tarvix_error_text(TARVIX_END), "end of the scan");
    EXPECT_STREQ(tarvix_error_text(TARVIX_ERROR_THREAD), "cannot start a thread");
}

}  // namespace
