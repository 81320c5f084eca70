#include "ToolCommon.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "FileIO.h"
#include "Log.h"
#include "Mp4FileParser.h"
#include "Mp4StreamReader.h"
#include "TextEscape.h"
#include "Utf.h"
#include "Verdict.h"

namespace {
// Atomic: the scan's worker threads read it while they judge.
std::atomic<std::vector<std::string>*> g_log{nullptr};

void CollectLog(const char16_t* message) {
    if (std::vector<std::string>* log = g_log.load()) log->push_back(Utf16ToUtf8(message));
}
}  // namespace

int UsageError(const std::string& message, const char* help) {
    std::fprintf(stderr, "tarvix: %s\n\n%s", EscapeForLine(message).c_str(), help);
    return kExitUsage;
}

void SplitArgs(int argc, char** argv, int first, std::vector<std::string>& options, std::vector<std::string>& files) {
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
}

bool HasHelp(const std::vector<std::string>& options) {
    for (const std::string& o : options) {
        if (o == "-h" || o == "--help") return true;
    }
    return false;
}

int ParseJsonCommandArgs(int argc, char** argv, const char* command, const char* help, bool& json,
                         std::vector<std::string>& files) {
    std::vector<std::string> options;
    SplitArgs(argc, argv, 2, options, files);
    if (HasHelp(options)) {
        std::fputs(help, stdout);
        return kExitOk;
    }
    json = false;
    for (const std::string& o : options) {
        if (o != "--json") return UsageError("unknown option '" + o + "' for " + command, help);
        json = true;
    }
    return -1;
}

Outcome ParseOne(Mp4FileParser& parser, const std::string& path) { return ParseOne(parser, path.c_str()); }

Outcome ParseOne(Mp4FileParser& parser, const char* path) {
    Outcome o;
    // File names are opened by their bytes, so a name that is not UTF-8 is judged too.
    o.parsed = parser.ParseFileNative(path);
    o.opened = parser.reader && parser.reader->IsOpen();
    o.openError = parser.LastOpenError();
    o.verdict = o.parsed ? ProtectedTrackVerdict(parser.context) : 0;
    return o;
}

void ReportOpenFailure(const std::string& path, int error) {
    std::fprintf(stderr, "tarvix: %s: %s\n", EscapeForLine(path).c_str(), OpenErrorText(error));
}

namespace {
std::atomic<int> g_outputError{0};  // errno of the first failed WriteStandardOutputNow

void KeepOutputError(int error) {
    int none = 0;
    g_outputError.compare_exchange_strong(none, error ? error : EIO);
}
}  // namespace

bool WriteStandardOutputNow(const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!ok) KeepOutputError(errno);
    if (std::fflush(stdout) != 0) {
        KeepOutputError(errno);
        ok = false;
    }
    return ok;
}

int FinishStandardOutput(int status) {
    int error = g_outputError.load();
    bool failed = error != 0 || std::ferror(stdout) != 0;
    // What is still buffered goes out now; when an earlier write failed, this one usually fails
    // the same way and so gives the reason.
    if (std::fflush(stdout) != 0) {
        failed = true;
        if (!error) error = errno;
    }
    // After the flush nothing is pending, so EBADF from the close only says that standard output
    // was closed and nothing was written to it, which is no loss.
    if (std::fclose(stdout) != 0 && errno != EBADF) {
        failed = true;
        if (!error) error = errno;
    }
    if (!failed) return status;
    std::fprintf(stderr, "tarvix: write error: %s\n", std::strerror(error ? error : EIO));
    return kExitFileError;
}

void CollectLogInto(std::vector<std::string>* log) { g_log.store(log); }

void InstallLogSink() { SetLogSink(CollectLog); }
