// The tool's output under awkward names and places: what is not a regular file, names that are not
// UTF-8 or hold line breaks, JSON Lines for batches, and output that cannot be written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "MiniJson.h"
#include "MovieBoxes.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "TextEscape.h"
#include "ToolRunner.h"

using namespace bb;

namespace {

// Runs the tool on awkward paths and redirections, and compares exit status, standard output and
// standard error with what each case expects. Tables of cases drive the loops: a case names a file
// or an argument string, ShellQuote keeps a path one shell word, and RunTool hands back the three
// results. JSON Lines output goes through JsonLines, so a test can check the number of objects
// before it looks into them. The scratch directories and temporary files are local objects that
// have to outlive the runs that read them. Where standard error itself is redirected, std::system
// takes the place of RunTool.
std::vector<minijson::Value> JsonLines(const std::string& out) {
    std::vector<minijson::Value> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a line break still counts: end becomes the size, start then becomes
        // size + 1, and the loop stops.
        if (end == std::string::npos) end = out.size();
        minijson::Value v;
        EXPECT_TRUE(minijson::Parse(out.substr(start, end - start), v)) << out.substr(start, end - start);
        // Kept even when the parse failed, so the number of values stays the number of lines and
        // the callers' size checks still hold.
        lines.push_back(v);
        start = end + 1;
    }
    return lines;
}

// A listening UNIX socket at `path`; -1 when the system refuses one.
int BindSocket(const std::string& path) {
    // Zeroed because copy() below writes no terminator: the byte after the path has to be 0
    // already.
    sockaddr_un addr{};
    // Equal length is refused too, to leave room for the terminating 0. Where sun_path has 108
    // bytes, a path of 107 passes and one of 108 does not.
    if (path.size() >= sizeof addr.sun_path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The caller gets only -1 on this path and could not close the descriptor itself.
        close(fd);
        return -1;
    }
    return fd;
}

// Runs each path through both forms of judge and inspect. The exit status and standard error are
// the same for the four, while standard output depends on the command.
TEST(ToolOpen, WhatIsNotARegularFileIsAnErrorForEveryCommand) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string fifo = dir.Path() + "/pipe.mp4";
    // Nothing opens this pipe for writing, so a plain blocking open for reading would wait and the
    // test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.Path() + "/s.mp4";
    int socketFd = BindSocket(socketPath);
    // The reason is compared twice: as the end of the line on standard error and, for judge, as
    // the reason in its output.
    struct Case {
        std::string what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"directory", dir.Path(), "Is a directory"},
        {"fifo without a writer", fifo, "not a regular file"},
        {"character device", "/dev/null", "not a regular file"},
        {"missing file", dir.Path() + "/none.mp4", "No such file or directory"},
    };
    // Copied to a vector so that the socket case can be added at run time; it is left out when
    // BindSocket gave -1.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (socketFd >= 0) all.push_back({"socket", socketPath, "not a regular file"});
    const char* commands[] = {"judge", "judge --json", "inspect", "inspect --json"};
    for (const Case& c : all) {
        for (const char* command : commands) {
            SCOPED_TRACE(c.what + " / " + command);
            ToolRun run = RunTool(std::string(command) + " " + ShellQuote(c.path));
            EXPECT_EQ(run.status, 1);
            // Compared whole, so a second message or a different wording fails as well.
            EXPECT_EQ(run.err, "tarvix: " + c.path + ": " + c.reason + "\n");
            if (std::string(command) == "judge --json") {
                std::vector<minijson::Value> lines = JsonLines(run.out);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0]["status"].string, "unreadable");
                EXPECT_EQ(lines[0]["error"].string, c.reason);
            } else if (std::string(command) == "judge") {
                // The line every file gets, the system's reason beside the path.
                EXPECT_EQ(run.out, "unreadable\t" + c.path + "\t" + c.reason + "\n");
            } else {
                // Both forms of inspect leave standard output empty for a path they cannot read,
                // where judge still writes a line.
                EXPECT_EQ(run.out, "");
            }
        }
    }
    if (socketFd >= 0) close(socketFd);
}

// Writes a file under each name, runs four commands on it, then removes it and runs judge once
// more. Success on the real file shows that the raw bytes were used to open it, and the output
// shows the escaped form.
TEST(ToolNames, ANameIsAlwaysOneLineAndItsBytesOpenTheFile) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // The name holds the bytes on disk and escaped holds what text output prints. The byte E9, for
    // example, becomes the four characters \xe9, and a single backslash becomes two.
    struct Case {
        const char* what;
        std::string name;
        std::string escaped;  // in text output
        bool utf8;
    } cases[] = {
        {"latin-1 byte", "caf\xE9.m4a", "caf\\xe9.m4a", false},
        {"forged second line", "a\nclear\tb.m4a", "a\\nclear\\tb.m4a", true},
        {"backslash", "back\\slash.m4a", "back\\\\slash.m4a", true},
        {"utf-8 beyond the BMP", "prot\xC3\xA9g\xC3\xA9-\xF0\x9F\x98\x80.m4a",
         "prot\xC3\xA9g\xC3\xA9-\xF0\x9F\x98\x80.m4a", true},
        {"escape character", "x\x1b[2Jy.m4a", "x\\x1b[2Jy.m4a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write(c.name, ProtectedAudioFile());
        ToolRun text = RunTool("judge " + ShellQuote(path));
        EXPECT_EQ(text.status, 0) << text.err;
        // Printed raw, the forged name would end this line after "a" and start another reading
        // "clear", a tab and "b.m4a", just like a result for a second file.
        EXPECT_EQ(text.out, "protected\t" + dir.Path() + "/" + c.escaped + "\tdrms\n");

        ToolRun json = RunTool("judge --json " + ShellQuote(path));
        EXPECT_EQ(json.status, 0) << json.err;
        std::vector<minijson::Value> lines = JsonLines(json.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["status"].string, "protected");
        if (c.utf8) {
            EXPECT_EQ(lines[0]["path"].string, path);  // JSON keeps the exact name
            EXPECT_EQ(lines[0].Find("pathBytes"), nullptr);
        } else {
            // JSON text cannot carry a lone E9, so U+FFFD (EF BF BD) stands in its place. The
            // literal fits because this table has one name that is not UTF-8.
            EXPECT_EQ(lines[0]["path"].string, dir.Path() + "/caf\xEF\xBF\xBD.m4a");
            // The replacement character loses the byte, so the exact name is given as hex beside
            // it.
            EXPECT_EQ(lines[0]["pathBytes"].string, HexOf(path));
        }

        ToolRun inspect = RunTool("inspect " + ShellQuote(path));
        EXPECT_EQ(inspect.status, 0) << inspect.err;
        EXPECT_EQ(inspect.out.substr(0, inspect.out.find('\n')), dir.Path() + "/" + c.escaped);
        ToolRun inspectJson = RunTool("inspect --json " + ShellQuote(path));
        minijson::Value v;
        ASSERT_TRUE(minijson::Parse(inspectJson.out, v)) << inspectJson.out;
        // The JSON reader keeps numbers as text, so they are compared with strings here and below.
        EXPECT_EQ(v["verdict"].number, "1");
        // The key is there exactly when the name is not UTF-8, the same rule as for judge.
        EXPECT_EQ(v.Find("pathBytes") != nullptr, !c.utf8);

        // An open failure names the file in the same escaped form.
        std::remove(path.c_str());
        // The file is gone, so the name in the message can come only from the argument.
        ToolRun gone = RunTool("judge " + ShellQuote(path));
        EXPECT_EQ(gone.status, 1);
        EXPECT_EQ(gone.err, "tarvix: " + dir.Path() + "/" + c.escaped + ": No such file or directory\n");
    }
}

// Gives five files to one run. The one that cannot be opened stands second, so the three objects
// after it show that the run goes on and keeps the order of the arguments.
TEST(ToolJudgeJson, OneObjectPerInputInOrderWithEveryKey) {
    TempFile protectedFile(ProtectedAudioFile());
    TempFile clear(ClearVideoFile());
    TempFile broken(BrokenProtectedAudioFile());
    // Holds a file type box and no movie, so it opens but does not parse.
    TempFile tiny(Box("ftyp", {Str("isom")}));
    // Reason 1 appears for both the missing file and the tiny one; status and error are what tell
    // them apart.
    struct Expected {
        std::string path;
        const char* status;
        const char* verdict;
        bool parsed;
        const char* reason;
        bool error;
    } expected[] = {
        {protectedFile.Path(), "protected", "1", true, "0", false},
        {"/nonexistent/x.mp4", "unreadable", "0", false, "1", true},
        {clear.Path(), "clear", "0", true, "0", false},
        {broken.Path(), "unparsed", "0", false, "10", false},
        {tiny.Path(), "unparsed", "0", false, "1", false},
    };
    std::string args = "judge --json";
    for (const Expected& e : expected) args += " " + ShellQuote(e.path);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);  // one file could not be opened
    std::vector<minijson::Value> lines = JsonLines(run.out);
    // Has to stop the test on a mismatch, since the loop uses the same index for lines and
    // expected.
    ASSERT_EQ(lines.size(), std::size(expected));
    const char* keys[] = {"schema", "path", "status", "schemes", "verdict", "parsed", "reason", "error"};
    for (size_t i = 0; i < lines.size(); ++i) {
        const Expected& e = expected[i];
        const minijson::Value& v = lines[i];
        SCOPED_TRACE(e.path);
        // With the size fixed, comparing position by position proves the exact set of keys and
        // their order, so an extra pathBytes would fail here.
        ASSERT_EQ(v.object.size(), std::size(keys));
        for (size_t k = 0; k < std::size(keys); ++k) EXPECT_EQ(v.object[k].first, keys[k]);
        EXPECT_EQ(v["schema"].number, "1");
        EXPECT_EQ(v["path"].string, e.path);
        EXPECT_EQ(v["status"].string, e.status);
        EXPECT_EQ(v["verdict"].number, e.verdict);
        // The kind is checked apart from the value, so that a number or a string in this place
        // does not pass as false.
        EXPECT_EQ(v["parsed"].kind, minijson::Value::kBool);
        EXPECT_EQ(v["parsed"].boolean, e.parsed);
        EXPECT_EQ(v["reason"].number, e.reason);
        if (e.error) {
            EXPECT_EQ(v["error"].string, "No such file or directory");
        } else {
            // A file that opened still has the key, with null as its value, even when its status
            // is unparsed.
            EXPECT_EQ(v["error"].kind, minijson::Value::kNull);
        }
    }
    // One line for five files: the two unparsed ones are results, not errors, and add nothing to
    // standard error.
    EXPECT_EQ(run.err, "tarvix: /nonexistent/x.mp4: No such file or directory\n");
}

// Crosses each command with two ways of losing standard output. The redirection is appended to the
// arguments and carried out by the shell, so the tool starts with the output already unusable.
TEST(ToolOutput, AWriteErrorIsReportedAndExitsOne) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // The scan cases take the directory, so this one file serves them too.
    const std::string quoted = ShellQuote(dir.Write("clear.m4a", ClearAudioFile()));
    struct Case {
        std::string args;
        bool onlyError = true;  // false: the command also reports on standard error (scan's summary)
    } cases[] = {
        {"judge " + quoted},
        {"judge --json " + quoted},
        {"inspect " + quoted},
        {"inspect --json " + quoted},
        {"protection " + quoted},
        {"protection --json " + quoted},
        {"scan --jobs 2 " + ShellQuote(dir.Path()), false},
        {"scan --json " + ShellQuote(dir.Path()), false},
        {"--help"},
        {"--version"},
        {"judge --help"},
    };
    // Writes to /dev/full fail with ENOSPC, and >&- leaves descriptor 1 closed, so they fail with
    // EBADF. The two reasons are the system's texts for these errors.
    struct Sink {
        const char* what;
        const char* redirect;
        const char* reason;
    } sinks[] = {
        {"full disk", " >/dev/full", "No space left on device"},
        {"closed standard output", " >&-", "Bad file descriptor"},
    };
    for (const Sink& s : sinks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.what) + ": " + c.args);
            ToolRun run = RunTool(c.args + s.redirect);
            EXPECT_EQ(run.status, 1);
            const std::string line = std::string("tarvix: write error: ") + s.reason + "\n";
            if (c.onlyError) {
                EXPECT_EQ(run.err, line);
            } else {
                // The scan summary shares standard error, so the line is searched for instead of
                // compared whole. The second search starts one character further on and must find
                // nothing, which proves that it was written once.
                size_t at = run.err.find(line);
                EXPECT_NE(at, std::string::npos) << run.err;
                if (at != std::string::npos) {
                    EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << run.err;
                }
            }
        }
    }
    // Nothing to write and nothing lost: a closed standard output is then no error.
    ToolRun none = RunTool("inspect /nonexistent/x.mp4 >&-");
    // The status comes from the missing file; the exact message below shows that no write error
    // was added.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tarvix: /nonexistent/x.mp4: No such file or directory\n");
    // The unreadable line of judge and protection is output like any other, so losing it is a write
    // error.
    for (const char* command : {"judge", "protection"}) {
        SCOPED_TRACE(command);
        ToolRun lost = RunTool(std::string(command) + " /nonexistent/x.mp4 >&-");
        EXPECT_EQ(lost.status, 1);
        // Only the start of the message is looked for, because the failure to open the file may be
        // reported on standard error as well.
        EXPECT_NE(lost.err.find("tarvix: write error: "), std::string::npos) << lost.err;
    }
    // A usage error keeps its status 2, and a closed standard output does not turn it into 1.
    ToolRun usage = RunTool("judge >&-");
    EXPECT_EQ(usage.status, 2);
}

// Standard error on a full disk: what it should have said (the scan's summary) cannot be reported
// there, so the exit status says it was lost; a command that writes nothing there is not failed.
TEST(ToolOutput, WhatStandardErrorLosesFailsTheCommand) {
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    dir.Write("a.mp4", ClearAudioFile());
    // The shell line is built by hand because standard error has to go to /dev/full, which leaves
    // the exit status as the only result to look at.
    const std::string tool = ShellQuote(TARVIX_TOOL_PATH);
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"scan " + ShellQuote(dir.Path()), 1},     // the summary is lost
        {"scan -q " + ShellQuote(dir.Path()), 0},  // nothing goes there
        {"judge " + ShellQuote(dir.Path() + "/a.mp4"), 0},
        {"judge " + ShellQuote(dir.Path() + "/missing.mp4"), 1},
        {"judge", 2},  // a usage error stays one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const int raw = std::system((tool + " " + c.args + " >/dev/null 2>/dev/full").c_str());
        // std::system returns a wait status, not the exit code: WEXITSTATUS has a meaning only
        // after WIFEXITED holds.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
    }
}

TEST(ToolOutput, AWriteErrorAfterAFullBufferIsStillReported) {
    // More than a stdio buffer of lines, so the first failure happens while the command runs.
    TempFile file(ClearAudioFile());
    std::string args = "judge";
    // Even at 20 bytes a line, 400 lines come to 8000 bytes, and the path of the file makes them
    // longer.
    for (int i = 0; i < 400; ++i) args += " " + ShellQuote(file.Path());
    ToolRun run = RunTool(args + " >/dev/full");
    EXPECT_EQ(run.status, 1);
    // The exact match also shows that several failed writes still give one message.
    EXPECT_EQ(run.err, "tarvix: write error: No space left on device\n");
}

// The value on the line of `field` in the readable inspect output of the first track.
std::string TextField(const std::string& out, const std::string& field) {
    // The line break, the four spaces and the space after the name keep a field from matching
    // inside a longer name or at another depth.
    const std::string head = "\n    " + field + " ";
    size_t at = out.find(head);
    // Gives back a text that names the field, so the failed comparison says which line was absent.
    if (at == std::string::npos) return "<no line " + field + ">";
    // Skips the padding between name and value: a line with "volume", five spaces and "1.0" gives
    // "1.0".
    size_t start = out.find_first_not_of(' ', at + head.size());
    return out.substr(start, out.find('\n', start) - start);
}

TEST(ToolInspect, ReadableFormDecodesFixedPointAndLanguage) {
    // Track width and height are 16.16 fixed point, so 0x18000 is 98304 / 65536 = 1.5; volume is
    // 8.8, so 0x155 is 341 / 256 = 1.33203125, printed as 1.332. Rounding can reach the next whole
    // number: 0xFFFFFFFF prints as 65536. Whole sizes print without a decimal part, whole volumes
    // with ".0".
    struct Case {
        const char* what;
        uint32_t width, height, volume;
        // Three letters of five bits each, 1 for a to 26 for z. 0x7C00 splits into 31, 0 and 0,
        // which are not letters, so the text form falls back to the number 31744.
        uint16_t language;
        const char* widthText;
        const char* heightText;
        const char* volumeText;
        const char* languageText;
    } cases[] = {
        {"whole pixels, full volume", 320u << 16, 240u << 16, 0x100, Language("und"), "320", "240", "1.0", "und"},
        {"half a pixel, half volume", (1u << 16) | 0x8000, 0, 0x80, Language("eng"), "1.5", "0", "0.5", "eng"},
        {"rounded to four decimals", 1, 0xFFFFFFFFu, 0x155, Language("fra"), "0", "65536", "1.332", "fra"},
        {"silent, QuickTime language number", 0, 0, 0, 0, "0", "0", "0.0", "0"},
        {"unspecified QuickTime language", 0, 0, 0x7FFF, 0x7FFF, "0", "0", "127.9961", "32767"},
        {"not three letters", 0, 0, 0, 0x7C00, "0", "0", "0.0", "31744"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(
            Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(600, 0), Trak(Tkhd(1, c.width, c.height, c.volume), {},
                                                                   Mdia(Mdhd(1000, 0, c.language), "vide"))})}));
        ToolRun text = RunTool("inspect " + ShellQuote(file.Path()));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(TextField(text.out, "trackWidth"), c.widthText);
        EXPECT_EQ(TextField(text.out, "trackHeight"), c.heightText);
        EXPECT_EQ(TextField(text.out, "volume"), c.volumeText);
        EXPECT_EQ(TextField(text.out, "language"), c.languageText);
        // The JSON form keeps the values as read.
        ToolRun json = RunTool("inspect --json " + ShellQuote(file.Path()));
        minijson::Value v;
        ASSERT_TRUE(minijson::Parse(json.out, v)) << json.out;
        EXPECT_EQ(v["schema"].number, "1");
        // No conversion here: the width shown as 1.5 in the text form is 98304 in JSON.
        EXPECT_EQ(v["tracks"][0]["trackWidth"].number, std::to_string(c.width));
        EXPECT_EQ(v["tracks"][0]["volume"].number, std::to_string(c.volume));
        EXPECT_EQ(v["tracks"][0]["language"].number, std::to_string(c.language));
    }
}

}  // namespace
