// tarvix judge: one verdict line per file, as text or JSON Lines.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "ToolCommon.h"
#include "tarvix.h"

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
    // Zero or more ends the command here, after --help or an unknown option; -1 means the
    // arguments were taken and the work goes on.
    if (int exit = ParseFileCommandArgs(argc, argv, "judge", kJudgeHelp, args); exit >= 0) return exit;
    const std::vector<std::string>& files = args.files;
    bool anyProtected = false;
    if (files.empty()) return UsageError("judge needs at least one FILE", "judge");

    // The judge output has no room for diagnostics; they are dropped.
    const tarvix_options quiet{[](void*, const char*, const char*) {}, nullptr};
    const tarvix_line_form form = args.json ? TARVIX_LINE_JUDGE_JSON : TARVIX_LINE_TEXT;
    int status = kExitOk;
    for (const std::string& path : files) {
        tarvix_source source;
        tarvix_source_path(&source, path.c_str());
        tarvix_result result;
        tarvix_error error = tarvix_judge(&source, &quiet, &result);
        char* text = nullptr;
        size_t length = 0;
        // An unreadable file still has a result to format, so it gets a line too. The line is
        // asked for only after a successful call, when result has been filled in.
        if (error == TARVIX_OK) error = tarvix_result_line_alloc(&result, path.c_str(), form, &text, &length);
        if (error != TARVIX_OK) {
            ReportFailure(path, tarvix_error_text(error));
            status = kExitFileError;
            // Without a line there is nothing to print for this file, but the remaining files are
            // still judged.
            continue;
        }
        if (result.status == TARVIX_STATUS_PROTECTED) anyProtected = true;
        // No continue here: the reason goes to standard error and the file's line is still printed
        // below.
        if (result.status == TARVIX_STATUS_UNREADABLE) {
            ReportFailure(path, result.error_text);
            status = kExitFileError;
        }
        // TakeText copies the block and frees it, so text must not be used afterwards.
        const std::string line = TakeText(text, length) + "\n";
        // The return value can be dropped because the first failure's errno is kept for
        // FinishStandardOutput.
        WriteStandardOutput(line);
    }
    // A file error outranks protection: with --exit-protected, one protected and one unreadable
    // file give kExitFileError.
    return ExitStatusFor(status, anyProtected, args.exitProtected);
}
