// tarvix inspect: the whole parse model of one file, as text or JSON.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "ToolCommon.h"
#include "tarvix.h"

namespace {
const char kInspectHelp[] =
    "Usage: tarvix inspect [--json] FILE...\n"
    "\n"
    "Parses each FILE and prints its status (protected, clear, unparsed; see tarvix judge\n"
    "--help) and its schemes, then the parse model: the file's context (kind, brand, timescale,\n"
    "duration, texts), then one block per track record, then the diagnostics sent during the\n"
    "parse. The readable form shows the first entries of long lists; --json prints one JSON\n"
    "object per file and per line (JSON Lines) with every field and every list whole.\n"
    "Texts of the file are read in the locale's encoding; under the C or POSIX locale, as UTF-8.\n"
    "A file that cannot be opened is reported on standard error and makes the exit status 1.\n"
    "\n"
    "Options:\n"
    "  --json    one JSON object per file, each on a line of its own\n" TARVIX_EXIT_HELP;
}  // namespace

int RunInspect(int argc, char** argv) {
    UseTextLocale();
    FileCommandArgs args;
    if (int exit = ParseFileCommandArgs(argc, argv, "inspect", kInspectHelp, args); exit >= 0) return exit;
    const std::vector<std::string>& files = args.files;
    bool anyProtected = false;
    if (files.empty()) return UsageError("inspect needs at least one FILE", "inspect");

    // The model comes from the library's API, as a host program gets it; the call's diagnostics
    // are in it.
    const auto model = args.json ? tarvix_inspect_json_alloc : tarvix_inspect_text_alloc;
    int status = kExitOk;
    for (const std::string& path : files) {
        tarvix_source source;
        tarvix_source_path(&source, path.c_str());
        tarvix_result judged;
        char* text = nullptr;
        size_t length = 0;
        const tarvix_error error = model(&source, nullptr, &text, &length, &judged);
        if (error != TARVIX_OK) {
            ReportFailure(path, tarvix_error_text(error));
            status = kExitFileError;
            continue;
        }
        std::string out = TakeText(text, length);
        if (judged.status == TARVIX_STATUS_UNREADABLE && judged.size < 0) {
            ReportFailure(path, judged.error_text);  // no model of a file that did not open
            status = kExitFileError;
            continue;
        }
        if (judged.status == TARVIX_STATUS_UNREADABLE) status = kExitFileError;  // a read failed part-way
        if (judged.status == TARVIX_STATUS_PROTECTED) anyProtected = true;
        if (args.json) out += '\n';   // the JSON object is one line; the text ends with its newline
        WriteStandardOutputNow(out);  // a failure is reported at the end
    }
    return ExitStatusFor(status, anyProtected, args.exitProtected);
}
