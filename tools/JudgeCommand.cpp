// tarvix judge: one verdict line per file, as text or JSON Lines.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "FileStatus.h"
#include "JsonWriter.h"
#include "ScanFormat.h"
#include "Schemas.h"
#include "ToolCommon.h"

namespace {
const char kJudgeHelp[] =
    "Usage: tarvix judge [--json] FILE...\n"
    "\n"
    "Judges each FILE and prints one line per file.\n"
    "\n" TARVIX_STATUS_HELP
    "\n"
    "Control characters, backslashes and bytes that are not UTF-8 in a path are written as\n"
    "\\n, \\t, \\\\ and \\xHH, so one file is always one line.\n"
    "A file that cannot be opened gets its unreadable line and is reported on standard error.\n"
    "\n"
    "Options:\n"
    "  --json    one JSON object per line and per file, those that cannot be opened included:\n"
    "            {\"path\", \"status\", \"schemes\", \"verdict\", \"parsed\", \"reason\",\n"
    "            \"error\"}; a path that is not UTF-8 also has \"pathBytes\", its bytes in hex\n" TARVIX_EXIT_HELP;

}  // namespace

int RunJudge(int argc, char** argv) {
    FileCommandArgs args;
    if (int exit = ParseFileCommandArgs(argc, argv, "judge", kJudgeHelp, args); exit >= 0) return exit;
    const bool json = args.json;
    const std::vector<std::string>& files = args.files;
    bool anyProtected = false;
    if (files.empty()) return UsageError("judge needs at least one FILE", "judge");

    std::vector<std::string> log;
    CollectLogInto(&log);  // the judge output has no room for diagnostics; they are dropped
    int status = kExitOk;
    std::string line;
    for (const std::string& path : files) {
        FileJudgement judgement;
        JudgeFile(path.c_str(), judgement);
        log.clear();
        const ScanResult result = ResultOf(judgement);
        if (result.status == FileStatus::kProtected) anyProtected = true;
        if (result.status == FileStatus::kUnreadable) {
            ReportOpenFailure(path, result.error);
            status = kExitFileError;
        }
        line.clear();
        if (json) {
            JsonWriter j(line);
            j.BeginObject();
            j.Key("schema");
            j.Int(kJudgeSchema);
            WriteStatusKeys(j, path, result);
            j.EndObject();
            line += '\n';
        } else {
            AppendTextLine(line, path, result);
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    CollectLogInto(nullptr);
    return ExitStatusFor(status, anyProtected, args.exitProtected);
}
