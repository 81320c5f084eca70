// tarvix judge: one verdict line per file, as text or JSON Lines.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "FileIO.h"
#include "JsonWriter.h"
#include "Mp4FileParser.h"
#include "TextEscape.h"
#include "ToolCommon.h"

namespace {
const char kJudgeHelp[] =
    "Usage: tarvix judge [--json] FILE...\n"
    "\n"
    "Prints one line per file: a verdict, a tab, the path. The verdict is\n"
    "  protected   a video or sound track has the sample entry format 'drms'\n"
    "  clear       the file parsed and no such track was found\n"
    "  unparsed    the file's box structure did not parse (the library answers 0)\n"
    "Control characters, backslashes and bytes that are not UTF-8 in a path are written as\n"
    "\\n, \\t, \\\\ and \\xHH, so one file is always one line.\n"
    "A file that cannot be opened is reported on standard error and makes the exit status 1.\n"
    "\n"
    "Options:\n"
    "  --json    one JSON object per line and per file, those that cannot be opened included:\n"
    "            {\"path\", \"status\", \"verdict\", \"parsed\", \"reason\", \"error\"}; status is\n"
    "            protected, clear, unparsed or error; a path that is not UTF-8 also has\n"
    "            \"pathBytes\", its bytes in hex\n";

const char* StatusOf(const Outcome& o) {
    if (!o.opened) return "error";
    return !o.parsed ? "unparsed" : o.verdict ? "protected" : "clear";
}

std::string JsonLine(const std::string& path, const Outcome& o, int reason) {
    JsonWriter j;
    j.BeginObject();
    WritePathKeys(j, path);
    j.Key("status");
    j.String(StatusOf(o));
    j.Key("verdict");
    j.Int(o.verdict);
    j.Key("parsed");
    j.Bool(o.parsed != 0);
    j.Key("reason");
    j.Int(reason);
    j.Key("error");
    if (o.opened) {
        j.Null();
    } else {
        j.String(OpenErrorText(o.openError));
    }
    j.EndObject();
    return j.Text() + "\n";
}
}  // namespace

int RunJudge(int argc, char** argv) {
    std::vector<std::string> files;
    bool json = false;
    if (int exit = ParseJsonCommandArgs(argc, argv, "judge", kJudgeHelp, json, files); exit >= 0) return exit;
    if (files.empty()) return UsageError("judge needs at least one FILE", kJudgeHelp);

    std::vector<std::string> log;
    CollectLogInto(&log);  // the judge output has no room for diagnostics; they are dropped
    int status = kExitOk;
    for (const std::string& path : files) {
        Mp4FileParser parser;
        Outcome o = ParseOne(parser, path);
        log.clear();
        if (!o.opened) {
            ReportOpenFailure(path, o.openError);
            status = kExitFileError;
        }
        if (json) {
            std::string line = JsonLine(path, o, parser.LastReason());
            std::fwrite(line.data(), 1, line.size(), stdout);
        } else if (o.opened) {
            std::printf("%s\t%s\n", StatusOf(o), EscapeForLine(path).c_str());
        }
    }
    CollectLogInto(nullptr);
    return status;
}
