// tarvix: judges MP4 / QuickTime files for DRM-protected tracks and shows what the parser read.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "Log.h"
#include "ModelWriter.h"
#include "Mp4FileParser.h"
#include "Mp4StreamReader.h"
#include "Utf.h"
#include "Verdict.h"

#ifndef TARVIX_VERSION
#define TARVIX_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

const char kMainHelp[] =
    "Usage: tarvix <command> [options] FILE...\n"
    "\n"
    "Tells whether MP4 / QuickTime files carry DRM-protected audio or video.\n"
    "\n"
    "Commands:\n"
    "  judge FILE...           print protected, clear or unparsed for each file\n"
    "  inspect [--json] FILE   print everything the parser read from a file\n"
    "\n"
    "Options:\n"
    "  -h, --help              show this help (or a command's: tarvix judge --help)\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be opened, 2 on a usage error.\n";

const char kJudgeHelp[] =
    "Usage: tarvix judge FILE...\n"
    "\n"
    "Prints one line per file: a verdict, a tab, the path. The verdict is\n"
    "  protected   a video or sound track has the sample entry format 'drms'\n"
    "  clear       the file parsed and no such track was found\n"
    "  unparsed    the file's box structure did not parse (the library answers 0)\n"
    "A file that cannot be opened is reported on standard error and makes the exit status 1.\n";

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

std::vector<std::string>* g_log = nullptr;

void CollectLog(const char16_t* message) {
    if (g_log) g_log->push_back(Utf16ToUtf8(message));
}

int UsageError(const std::string& message, const char* help) {
    std::fprintf(stderr, "tarvix: %s\n\n%s", message.c_str(), help);
    return kExitUsage;
}

struct Outcome {
    bool opened = false;
    int openError = 0;
    int parsed = 0;
    int verdict = 0;
};

Outcome ParseOne(Mp4FileParser& parser, const std::string& path) {
    Outcome o;
    std::u16string path16 = Utf8ToUtf16(path);
    o.parsed = parser.ParseFile(path16.c_str());
    o.opened = parser.reader && parser.reader->IsOpen();
    o.openError = parser.LastOpenError();
    o.verdict = o.parsed ? ProtectedTrackVerdict(parser.context) : 0;
    return o;
}

void ReportOpenFailure(const std::string& path, int error) {
    std::fprintf(stderr, "tarvix: cannot open '%s': %s\n", path.c_str(),
                 error ? std::strerror(error) : "unknown error");
}

// Splits arguments into options and files; "--" ends the options.
bool SplitArgs(int argc, char** argv, int first, std::vector<std::string>& options, std::vector<std::string>& files) {
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            options.push_back(arg);
        } else {
            files.push_back(arg);
        }
    }
    return true;
}

bool HasHelp(const std::vector<std::string>& options) {
    for (const std::string& o : options) {
        if (o == "-h" || o == "--help") return true;
    }
    return false;
}

int Judge(int argc, char** argv) {
    std::vector<std::string> options, files;
    SplitArgs(argc, argv, 2, options, files);
    if (HasHelp(options)) {
        std::fputs(kJudgeHelp, stdout);
        return kExitOk;
    }
    if (!options.empty()) return UsageError("unknown option '" + options[0] + "' for judge", kJudgeHelp);
    if (files.empty()) return UsageError("judge needs at least one FILE", kJudgeHelp);

    std::vector<std::string> log;
    g_log = &log;  // the judge output has no room for diagnostics; they are dropped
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
    g_log = nullptr;
    return status;
}

int Inspect(int argc, char** argv) {
    std::vector<std::string> options, files;
    SplitArgs(argc, argv, 2, options, files);
    if (HasHelp(options)) {
        std::fputs(kInspectHelp, stdout);
        return kExitOk;
    }
    bool json = false;
    for (const std::string& o : options) {
        if (o == "--json") {
            json = true;
        } else {
            return UsageError("unknown option '" + o + "' for inspect", kInspectHelp);
        }
    }
    if (files.size() != 1) return UsageError("inspect takes exactly one FILE", kInspectHelp);

    InspectResult result;
    result.path = files[0];
    g_log = &result.log;
    Mp4FileParser parser;
    Outcome o = ParseOne(parser, result.path);
    g_log = nullptr;
    if (!o.opened) {
        ReportOpenFailure(result.path, o.openError);
        return kExitFileError;
    }
    result.verdict = o.verdict;
    result.parsed = o.parsed != 0;
    result.reason = parser.LastReason();
    result.parser = &parser;
    std::string text = json ? ModelAsJson(result) : ModelAsText(result);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Texts in files are converted from the user's multibyte encoding, as command-line tools do.
    std::setlocale(LC_ALL, "");
    SetLogSink(CollectLog);
    if (argc < 2) return UsageError("no command given", kMainHelp);
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kMainHelp, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("tarvix %s\n", TARVIX_VERSION);
        return kExitOk;
    }
    if (command == "judge") return Judge(argc, argv);
    if (command == "inspect") return Inspect(argc, argv);
    return UsageError("unknown command '" + command + "'", kMainHelp);
}
