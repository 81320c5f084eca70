#include "ToolCommon.h"
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/Console.h"
#include "tarvix.h"

void UseTextLocale() {
    const char* name = std::setlocale(LC_CTYPE, "");
    if (name && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0) return;
    // The plain locale knows only ASCII, and a text in the file is far more likely UTF-8.
    for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, utf8)) return;
    }
}

int UsageError(const std::string& message, const char* command) {
    PrintText(stderr, "tarvix: %s\nTry 'tarvix %s%s--help' for more information.\n", EscapedForLine(message).c_str(),
              command ? command : "", command ? " " : "");
    return kExitUsage;
}

std::vector<std::string> SplitShortOptions(int argc, char** argv, int first, const char* flags, const char* valued) {
    std::vector<std::string> out;
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsDone || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
            if (arg == "--") optionsDone = true;
            out.push_back(arg);
            continue;
        }
        std::vector<std::string> split;
        bool known = true;
        for (size_t k = 1; k < arg.size() && known; ++k) {
            const char c = arg[k];
            if (std::strchr(valued, c)) {
                split.push_back(arg.substr(0, 1) + arg.substr(k));  // the value is the rest
                break;
            }
            known = std::strchr(flags, c) != nullptr;
            split.push_back(std::string("-") + c);
        }
        if (known) {
            out.insert(out.end(), split.begin(), split.end());
        } else {
            out.push_back(arg);
        }
    }
    return out;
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

int ParseFileCommandArgs(int argc, char** argv, const char* command, const char* help, FileCommandArgs& args) {
    std::vector<std::string> options;
    SplitArgs(argc, argv, 2, options, args.files);
    if (HasHelp(options)) {
        WriteStandardOutput(help);
        return kExitOk;
    }
    for (const std::string& o : options) {
        if (o == "--json") {
            args.json = true;
        } else if (o == "--exit-protected") {
            args.exitProtected = true;
        } else {
            return UsageError("unknown option '" + o + "' for " + command, command);
        }
    }
    return -1;
}

int ExitStatusFor(int status, bool anyProtected, bool exitProtected) {
    if (status != kExitOk) return status;
    return exitProtected && anyProtected ? kExitProtected : kExitOk;
}

std::string EscapedForLine(std::string_view text) {
    size_t length = 0;
    if (tarvix_escape_line(text.data(), text.size(), nullptr, 0, &length) != TARVIX_ERROR_TOO_SMALL) return {};
    std::string escaped(length + 1, '\0');
    if (tarvix_escape_line(text.data(), text.size(), &escaped[0], escaped.size(), &length) != TARVIX_OK) return {};
    escaped.resize(length);
    return escaped;
}

std::string TakeText(char* block, size_t length) {
    std::string text(block ? block : "", block ? length : 0);
    tarvix_free(block);
    return text;
}

void ReportFailure(const std::string& path, const char* reason) {
    PrintText(stderr, "tarvix: %s: %s\n", EscapedForLine(path).c_str(), reason);
}

namespace {
std::atomic<int> g_outputError{0};  // errno of the first failed WriteStandardOutputNow

void KeepOutputError(int error) {
    int none = 0;
    g_outputError.compare_exchange_strong(none, error ? error : EIO);
}
}  // namespace

bool WriteStandardOutput(std::string_view text) {
    const bool ok = WriteText(stdout, text);
    if (!ok) KeepOutputError(errno);
    return ok;
}

bool WriteStandardOutputNow(const std::string& text) {
    bool ok = WriteStandardOutput(text);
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
    // Standard error cannot report its own failure (a summary or a reason written to a full disk):
    // the exit status does.
    const bool errorsLost = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    if (!failed) return errorsLost && status == kExitOk ? kExitFileError : status;
    PrintText(stderr, "tarvix: write error: %s\n", std::strerror(error ? error : EIO));
    return kExitFileError;
}
