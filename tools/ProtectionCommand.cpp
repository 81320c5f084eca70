// tarvix protection: which tracks are protected, by which scheme and key, for which key systems,
// and where the judge's verdict and the file disagree.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "ToolCommon.h"
#include "tarvix.h"

namespace {
const char kProtectionHelp[] =
    "Usage: tarvix protection [--json] FILE...\n"
    "\n"
    "Reports the protection of each file: every sample entry of every track with its scheme,\n"
    "original format, key ID, IV and pattern, every key system box (pssh) in the movie and in\n"
    "the movie fragments, and how many fragments carry sample encryption data. Each report\n"
    "starts with the file's line, as judge and scan write it; notes point out where the verdict\n"
    "and the report part.\n"
    "\n" TARVIX_STATUS_HELP
    "\n"
    "Options:\n"
    "  --json    one JSON object per file per line (JSON Lines)\n" TARVIX_EXIT_HELP;

}  // namespace

int RunProtection(int argc, char** argv) {
    FileCommandArgs args;
    if (int exit = ParseFileCommandArgs(argc, argv, "protection", kProtectionHelp, args); exit >= 0) return exit;
    const std::vector<std::string>& files = args.files;
    bool anyProtected = false;
    if (files.empty()) return UsageError("protection needs at least one FILE", "protection");

    // The report comes from the library's API, as a host program gets it; the parser's
    // diagnostics have no place in it.
    const tarvix_options quiet{[](void*, const char*, const char*) {}, nullptr};
    const auto report = args.json ? tarvix_protection_json_alloc : tarvix_protection_text_alloc;
    int status = kExitOk;
    for (const std::string& path : files) {
        tarvix_source source;
        tarvix_source_path(&source, path.c_str());
        tarvix_result judged;
        char* text = nullptr;
        size_t length = 0;
        const tarvix_error error = report(&source, &quiet, &text, &length, &judged);
        if (error != TARVIX_OK) {
            ReportFailure(path, tarvix_error_text(error));
            status = kExitFileError;
            continue;
        }
        if (judged.status == TARVIX_STATUS_PROTECTED) anyProtected = true;
        if (judged.status == TARVIX_STATUS_UNREADABLE) {
            ReportFailure(path, judged.error_text);
            status = kExitFileError;
        }
        // The JSON object is one line; the text ends with its newline.
        std::string out = TakeText(text, length);
        if (args.json) out += '\n';
        WriteStandardOutputNow(out);  // a failure is reported when the command ends
    }
    return ExitStatusFor(status, anyProtected, args.exitProtected);
}
