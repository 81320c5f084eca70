// tarvix judge: one verdict line per file.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "Mp4FileParser.h"
#include "ToolCommon.h"

namespace {
const char kJudgeHelp[] =
    "Usage: tarvix judge FILE...\n"
    "\n"
    "Prints one line per file: a verdict, a tab, the path. The verdict is\n"
    "  protected   a video or sound track has the sample entry format 'drms'\n"
    "  clear       the file parsed and no such track was found\n"
    "  unparsed    the file's box structure did not parse (the library answers 0)\n"
    "A file that cannot be opened is reported on standard error and makes the exit status 1.\n";
}  // namespace

int RunJudge(int argc, char** argv) {
    std::vector<std::string> options, files;
    SplitArgs(argc, argv, 2, options, files);
    if (HasHelp(options)) {
        std::fputs(kJudgeHelp, stdout);
        return kExitOk;
    }
    if (!options.empty()) return UsageError("unknown option '" + options[0] + "' for judge", kJudgeHelp);
    if (files.empty()) return UsageError("judge needs at least one FILE", kJudgeHelp);

    std::vector<std::string> log;
    CollectLogInto(&log);  // the judge output has no room for diagnostics; they are dropped
    int status = kExitOk;
    for (const std::string& path : files) {
        Mp4FileParser parser;
        Outcome o = ParseOne(parser, path);
        if (!o.opened) {
            ReportOpenFailure(path, o.openError);
            status = kExitFileError;
            continue;
        }
        const char* verdict = !o.parsed ? "unparsed" : o.verdict ? "protected" : "clear";
        std::printf("%s\t%s\n", verdict, path.c_str());
    }
    CollectLogInto(nullptr);
    return status;
}
