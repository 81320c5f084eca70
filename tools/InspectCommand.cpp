// tarvix inspect: the whole parse model of one file, as text or JSON.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "FailureTrace.h"
#include "ModelWriter.h"
#include "Mp4FileParser.h"
#include "ToolCommon.h"

namespace {
const char kInspectHelp[] =
    "Usage: tarvix inspect [--json] FILE\n"
    "\n"
    "Parses FILE and prints the parse model: the file's context (kind, brand, timescale,\n"
    "duration, texts), then one block per track record, then the diagnostics sent during the\n"
    "parse. The readable form shows the first entries of long lists; --json prints one JSON\n"
    "object with every field and every list whole.\n"
    "\n"
    "Options:\n"
    "  --json    print one JSON object\n";
}  // namespace

int RunInspect(int argc, char** argv) {
    // Texts in files are converted from the user's multibyte encoding, as command-line tools do.
    // Only the character classes are taken: numbers keep their C form, and the other commands,
    // which print no texts of the file, skip loading the locale at all.
    std::setlocale(LC_CTYPE, "");
    std::vector<std::string> files;
    bool json = false;
    if (int exit = ParseJsonCommandArgs(argc, argv, "inspect", kInspectHelp, json, files); exit >= 0) return exit;
    if (files.size() != 1) return UsageError("inspect takes exactly one FILE", kInspectHelp);

    InspectResult result;
    result.path = files[0];
    CollectLogInto(&result.log);
    Mp4FileParser parser;
    FailureTrace trace;
    parser.failureTrace = &trace;
    Outcome o = ParseOne(parser, result.path);
    CollectLogInto(nullptr);
    if (!o.opened) {
        ReportOpenFailure(result.path, o.openError);
        return kExitFileError;
    }
    result.verdict = o.verdict;
    result.parsed = o.parsed != 0;
    result.reason = parser.LastReason();
    result.parser = &parser;
    char failure[FailureTrace::kTextSize];
    trace.Format(failure, sizeof failure);
    result.failure = failure;
    std::string text = json ? ModelAsJson(result) : ModelAsText(result);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
}
