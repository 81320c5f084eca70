// tarvix: judges MP4 / QuickTime files for DRM-protected tracks and shows what the parser read.
#include <cstdio>
#include <string>
#include "Commands.h"
#include "ToolCommon.h"
#include "platform/Console.h"
#include "tarvix.h"

namespace {
// TARVIX_STATUS_HELP is joined in as an adjacent string literal, so it has to stay a macro; a
// constant would not compile here.
const char kMainHelp[] =
    "Usage: tarvix <command> [options] FILE...\n"
    "\n"
    "Tells whether MP4 / QuickTime files carry DRM-protected audio or video.\n"
    "\n"
    "Commands:\n"
    "  judge [--json] FILE...  print each file's status: protected, clear, unparsed or unreadable\n"
    "  inspect [--json] FILE...\n"
    "                          print everything the parser read from each file\n"
    "  protection [--json] FILE...\n"
    "                          report each file's protection: schemes, keys, key systems\n"
    "  scan [options] PATH...  judge every movie file under folders, in parallel (scan --help)\n"
    "\n" TARVIX_STATUS_HELP
    "\n"
    "Options:\n"
    "  -h, --help              show this help (or a command's: tarvix judge --help)\n"
    "  --version               show the version\n"
    "  --exit-protected        (judge, inspect, protection, scan) exit with status 3 when some\n"
    "                          file is protected\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be opened or read or the output could\n"
    "not be written, 2 on a usage error, 3 with --exit-protected when every file could be read\n"
    "and some file is protected.\n";

// `run` gets the whole command line, program name and command included, so a command's own
// arguments start at argv[2]. What it returns becomes the exit status unless writing standard
// output failed.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

#if !TARVIX_TOOL_HAS_SCAN
// This build was made without the scan's walk and workers.
int RunScan(int, char**) {
    // Kept in the table under its usual name, so that 'scan' is answered with this reason and
    // status 2 and not as an unknown command.
    PrintText(stderr, "tarvix: scan: not in this build of the tool; judge the files with 'tarvix judge'\n");
    return kExitUsage;
}
#endif

constexpr Command kCommands[] = {
    {"judge", RunJudge},
    {"inspect", RunInspect},
    {"protection", RunProtection},
    {"scan", RunScan},
};

int RunCommand(int argc, char** argv) {
    if (argc < 2) return UsageError("no command given", nullptr);
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        // The result can be dropped: a failed write is kept for FinishStandardOutput, which then
        // turns status 0 into 1.
        WriteStandardOutput(kMainHelp);
        return kExitOk;
    }
    if (command == "--version") {
        WriteStandardOutput("tarvix " TARVIX_VERSION "\n");
        return kExitOk;
    }
    for (const Command& c : kCommands) {
        // For 'tarvix judge a.mp4', argv[1] equals the first name and RunJudge is called with argc
        // 3. Names match whole and by case, so 'Judge' ends in the usage error below.
        if (command == c.name) return c.run(argc, argv);
    }
    return UsageError("unknown command '" + command + "'", nullptr);
}

// Both entry points come through here, so even the help and the version get the final flush and
// the check for failed writes.
int RunTool(int argc, char** argv) { return FinishStandardOutput(RunCommand(argc, argv)); }
}  // namespace

#if defined(_WIN32)
// The command line arrives as UTF-16, so that every name reaches the system whole.
int wmain(int argc, wchar_t** argv) { return RunWithWideArguments(argc, argv, RunTool); }
#else
int main(int argc, char** argv) {
    // Must come before anything is written; wmain leaves this step to RunWithWideArguments.
    PrepareStandardStreams();
    return RunTool(argc, argv);
}
#endif
