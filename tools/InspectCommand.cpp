// tarvix inspect: the whole parse model of one file, as text or JSON.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "FailureTrace.h"
#include "FileStatus.h"
#include "ModelWriter.h"
#include "Mp4FileParser.h"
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
    const bool json = args.json;
    const std::vector<std::string>& files = args.files;
    bool anyProtected = false;
    if (files.empty()) return UsageError("inspect needs at least one FILE", "inspect");

    int status = kExitOk;
    for (const std::string& path : files) {
        if (json) {
            // The JSON line comes from the library's API, as a host program gets it.
            tarvix_source source;
            tarvix_source_path(&source, path.c_str());
            tarvix_result judged;
            char* text = nullptr;
            size_t length = 0;
            const tarvix_error error = tarvix_inspect_json_alloc(&source, nullptr, &text, &length, &judged);
            if (error != TARVIX_OK) {
                ReportFailure(path, tarvix_error_text(error));
                status = kExitFileError;
                continue;
            }
            if (judged.status == TARVIX_STATUS_UNREADABLE && judged.size < 0) {
                ReportFailure(path, judged.error_text);
                status = kExitFileError;
            } else {
                if (judged.status == TARVIX_STATUS_UNREADABLE) status = kExitFileError;  // a read failed part-way
                if (judged.status == TARVIX_STATUS_PROTECTED) anyProtected = true;
                WriteStandardOutputNow(std::string(text, length) + "\n");  // a failure is reported at the end
            }
            tarvix_free(text);
            continue;
        }
        InspectResult result;
        result.path = path;
        CollectLogInto(&result.log);
        Mp4FileParser parser;
        FailureTrace trace;
        parser.failureTrace = &trace;
        Outcome o = ParseOne(parser, result.path);
        CollectLogInto(nullptr);
        FileJudgement judgement;
        JudgeParsed(parser, o.parsed != 0, &trace, judgement);
        if (judgement.status == FileStatus::kUnreadable && !o.opened) {
            ReportOpenFailure(result.path, o.openError);
            status = kExitFileError;
            continue;
        }
        if (judgement.status == FileStatus::kUnreadable) status = kExitFileError;  // a read failed part-way
        if (judgement.status == FileStatus::kProtected) anyProtected = true;
        result.status = judgement.status;
        for (uint32_t i = 0; i < judgement.schemeCount; ++i) result.schemes.push_back(judgement.schemes[i]);
        result.verdict = o.verdict;
        result.parsed = o.parsed != 0;
        result.reason = parser.LastReason();
        result.parser = &parser;
        result.failure = judgement.failure;
        WriteStandardOutputNow(ModelAsText(result));  // a failure is reported at the end
    }
    return ExitStatusFor(status, anyProtected, args.exitProtected);
}
