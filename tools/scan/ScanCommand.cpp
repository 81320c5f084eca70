// tarvix scan: judges every movie file under the paths given, on several threads, one line per
// file in a stable order, with a progress line and a summary on standard error.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>
#include "Commands.h"
#include "ToolCommon.h"
#include "platform/Console.h"
#include "platform/Terminal.h"
#include "platform/ToolThreads.h"
#include "scan/ScanFormat.h"
#include "tarvix.h"

namespace {
const char kScanHelp[] =
    "Usage: tarvix scan [options] PATH...\n"
    "\n"
    "Judges every MP4 / QuickTime file under the PATHs, one line per file, in a stable order\n"
    "(paths escaped: \\t, \\n, \\\\ and \\xHH for bytes that are not UTF-8); an unreadable line\n"
    "ends with a tab and the system's reason.\n"
    "\n" TARVIX_STATUS_HELP
    "\n"
    "A directory is walked recursively, names sorted within each directory, hidden ones included,\n"
    "symbolic links not followed; a PATH that is not a directory is judged whatever its name.\n"
    "\n"
    "Options:\n"
    "  --json                  JSON Lines: {\"path\", \"status\", \"schemes\", \"verdict\",\n"
    "                          \"parsed\", \"reason\", \"error\", \"bytes\"}, and \"pathBytes\" (hex)\n"
    "                          when the path is not UTF-8; bytes is the file's size, error the\n"
    "                          reason it could not be read\n"
    "  --only STATUS[,STATUS]  print only the lines of these statuses\n"
    "  --exit-protected        exit with status 3 when some file is protected\n"
    "  -j, --jobs N            worker threads (default: the hardware threads)\n"
    "  --all-files             judge every regular file, not only the movie extensions (.mp4 .m4a\n"
    "                          .m4p .m4b .m4v .m4r .mov .qt .3gp .3g2 .f4v .f4a .ismv .isma .cmfv\n"
    "                          .cmfa .mp4v .m4s .dash, in any case); other files come out unparsed\n"
    "  --follow                follow symbolic links in directories (each directory walked once)\n"
    "  --files-from FILE       also judge the paths listed in FILE, one per line ('-': standard\n"
    "                          input); entries are filtered by name as in a walk, never walked\n"
    "  -0, --null              the list's paths end with a NUL byte (as from find -print0)\n"
    "  --progress              show the progress line even when standard error is no terminal\n"
    "  -q, --quiet             no progress line and no summary\n"
    "\n"
    "The summary on standard error counts the files per status and scheme, their bytes, the time\n"
    "and the files per second. Ctrl-C stops the walk, lets the running files finish, prints the\n"
    "summary and exits with 130.\n"
    "Short options may be bundled: -qj4 is -q -j 4.\n"
    "Exit status: 0 when every file could be read, 1 when some could not (or the output or the\n"
    "summary could not be written, or the list failed part-way), 2 on a usage error (a list that\n"
    "cannot be opened, or is a directory, among them), 3 with --exit-protected when every file could be read\n"
    "and some file is protected, 130 when interrupted.\n";

constexpr int kExitInterrupted = 130;
constexpr unsigned kMaxJobs = 1024;
constexpr size_t kMaxSchemesCounted = 256;
constexpr int kStatusCount = TARVIX_STATUS_UNREADABLE + 1;

std::atomic<bool> g_interrupted{false};
std::atomic<tarvix_scan*> g_scan{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<tarvix_scan*>::is_always_lock_free,
              "the interrupt handler needs lock-free flags");

void OnInterrupt() {
    g_interrupted.store(true);
    tarvix_scan_cancel(g_scan.load());
}

// "protected,clear" -> one bit per status (bit i for the status of value i): the words of
// tarvix_status_text, matched exactly. False for an empty list, an empty item or another word.
bool ParseStatusList(const std::string& list, unsigned& mask) {
    mask = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string word = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int status = 0;
        while (status < kStatusCount && word != tarvix_status_text(static_cast<tarvix_status>(status))) ++status;
        if (status == kStatusCount) {
            mask = 0;
            return false;
        }
        mask |= 1u << status;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

struct ScanOptions {
    bool json = false;
    unsigned only = ~0u;
    unsigned jobs = 0;
    bool progress = false;
    bool quiet = false;
    bool nulls = false;
    bool exitProtected = false;
    std::string filesFrom;
    bool haveList = false;
    bool follow = false;
    bool allFiles = false;
    std::vector<std::string> paths;
};

bool ParseCount(const std::string& text, unsigned& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// Returns kExitOk, or the status to exit with (help shown or a usage error).
int ParseScanArgs(int argc, char** argv, ScanOptions& o, bool& done) {
    done = false;
    const std::vector<std::string> args = SplitShortOptions(argc, argv, 2, "h0q", "j");
    const int count = static_cast<int>(args.size());
    bool optionsDone = false;
    for (int i = 0; i < count; ++i) {
        const std::string& arg = args[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            o.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        if (arg.compare(0, 2, "--") == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            name = "-j";
            value = arg.substr(2);
            inlineValue = true;
        }
        auto needValue = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= count) return false;
            out = args[++i];
            return true;
        };
        auto flag = [&](bool& target) -> bool {
            if (inlineValue) return false;
            target = true;
            return true;
        };
        bool ok = true;
        if (name == "-h" || name == "--help") {
            WriteStandardOutput(kScanHelp);
            done = true;
            return kExitOk;
        } else if (name == "--json") {
            ok = flag(o.json);
        } else if (name == "--exit-protected") {
            ok = flag(o.exitProtected);
        } else if (name == "--all-files") {
            ok = flag(o.allFiles);
        } else if (name == "--all-schemes") {
            return UsageError("--all-schemes is gone: every line lists its file's schemes", "scan");
        } else if (name == "--follow") {
            ok = flag(o.follow);
        } else if (name == "--progress") {
            ok = flag(o.progress);
        } else if (name == "-q" || name == "--quiet") {
            ok = flag(o.quiet);
        } else if (name == "-0" || name == "--null") {
            ok = flag(o.nulls);
        } else if (name == "--only") {
            std::string list;
            if (!needValue(list)) return UsageError("--only needs a STATUS list", "scan");
            if (!ParseStatusList(list, o.only))
                return UsageError("--only takes protected, clear, unparsed or unreadable, comma-separated", "scan");
        } else if (name == "-j" || name == "--jobs") {
            std::string count;
            if (!needValue(count) || !ParseCount(count, o.jobs) || o.jobs == 0 || o.jobs > kMaxJobs)
                return UsageError("--jobs needs a number from 1 to " + std::to_string(kMaxJobs), "scan");
        } else if (name == "--files-from") {
            if (o.haveList) return UsageError("--files-from may be given once", "scan");
            if (!needValue(o.filesFrom) || o.filesFrom.empty()) return UsageError("--files-from needs a FILE", "scan");
            o.haveList = true;
        } else {
            return UsageError("unknown option '" + arg + "' for scan", "scan");
        }
        if (!ok) return UsageError("option '" + name + "' takes no value", "scan");
    }
    if (o.paths.empty() && !o.haveList) return UsageError("scan needs a PATH or --files-from", "scan");
    if (o.nulls && !o.haveList) return UsageError("-0 needs --files-from", "scan");
    if (o.progress && o.quiet) return UsageError("--progress and --quiet exclude each other", "scan");
    return kExitOk;
}

// Counts what was written; touched only by the thread that emits, one run at a time.
struct Tally {
    uint64_t files = 0;
    uint64_t perStatus[kStatusCount] = {};
    uint64_t bytes = 0;
    std::map<std::string, uint64_t, std::less<>> perScheme;
    uint64_t otherSchemes = 0;  // of schemes past the first kMaxSchemesCounted distinct ones
};

std::string Elapsed(double seconds) {
    long s = static_cast<long>(seconds);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

// The live line on standard error: redrawn by its own thread at most ten times a second, erased
// before lines go to the same terminal and at the end.
class ProgressLine {
public:
    ProgressLine(ToolMutex& out, tarvix_scan* scanHandle)
        : outMutex(out), scan(scanHandle), start(std::chrono::steady_clock::now()) {
        shareTerminal = IsTerminal(stdout) && IsTerminal(stderr);
    }
    ~ProgressLine() {
        if (thread.Joinable()) End();  // on the way out of an error, too
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void Start() {
        // No thread to spare: the scan goes on without the line.
        thread.Start([](void* self) { static_cast<ProgressLine*>(self)->Run(); }, this);
    }
    void End() {
        {
            ToolLock lock(stateMutex);
            ending = true;
        }
        wake.NotifyAll();
        thread.Join();
        ToolLock lock(outMutex);
        EraseLocked();
    }
    // Called with the output lock held, before lines go to standard output (which may share the
    // terminal) or to standard error (which always does).
    void BeforeOutputLocked(bool toStderr = false) {
        if (toStderr || shareTerminal) EraseLocked();
    }

private:
    void Run() {
        stateMutex.lock();
        while (!ending) {
            wake.WaitFor(stateMutex, 100);
            if (ending) break;
            stateMutex.unlock();
            Draw();
            stateMutex.lock();
        }
        stateMutex.unlock();
    }
    // The scan's counts and the directory the walk is in; once every path has been found, the line
    // says so instead of naming the last directory.
    void Draw() {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tarvix_scan_progress now;
        char dir[4096];
        if (tarvix_scan_progress_get(scan, &now, dir, sizeof dir) != TARVIX_OK) return;
        const bool ended = now.walk_ended != 0;
        uint64_t n = now.done;
        uint64_t found = now.found;
        char head[160];
        std::snprintf(head, sizeof head, "%llu done, %llu found, %.0f files/s, %s", static_cast<unsigned long long>(n),
                      static_cast<unsigned long long>(found), seconds > 0 ? n / seconds : 0.0,
                      Elapsed(seconds).c_str());
        std::string line = head;
        if (ended) {
            line += ", walk ended";
        } else if (dir[0] != '\0') {
            line += ", in " + EscapedForLine(dir);
        }
        const size_t columns = TerminalColumns(stderr, 0);
        const size_t width = columns > 1 ? columns - 1 : 79;
        line = "\r" + CutUtf8(line, width) + "\x1b[K";
        ToolLock lock(outMutex);
        WriteText(stderr, line);
        std::fflush(stderr);
        shown = true;
    }
    void EraseLocked() {
        if (!shown) return;
        WriteText(stderr, "\r\x1b[K");
        std::fflush(stderr);
        shown = false;
    }

    ToolMutex& outMutex;
    tarvix_scan* scan;
    std::chrono::steady_clock::time_point start;
    bool shareTerminal = false;
    bool shown = false;  // guarded by outMutex
    ToolMutex stateMutex;
    ToolCondition wake;
    bool ending = false;
    ToolThread thread;
};

void PrintSummary(const Tally& t, double seconds, bool interrupted) {
    PrintText(stderr, "tarvix scan: %llu files, %llu bytes (%s), %.3f s, %.0f files/s\n",
              static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.bytes),
              ReadableBytes(t.bytes).c_str(), seconds, seconds > 0 ? t.files / seconds : 0.0);
    std::string counts;
    for (int i = 0; i < kStatusCount; ++i) {
        if (i) counts += ", ";
        counts += tarvix_status_text(static_cast<tarvix_status>(i));
        counts += ' ';
        counts += std::to_string(t.perStatus[i]);
    }
    PrintText(stderr, "tarvix scan: %s\n", counts.c_str());
    if (!t.perScheme.empty()) {
        std::string schemes;
        for (const auto& [scheme, n] : t.perScheme) {
            if (!schemes.empty()) schemes += ", ";
            schemes += EscapedForLine(scheme) + ' ' + std::to_string(n);
        }
        if (t.otherSchemes) schemes += ", (others) " + std::to_string(t.otherSchemes);
        PrintText(stderr, "tarvix scan: schemes %s\n", schemes.c_str());
    }
    if (interrupted) PrintText(stderr, "tarvix scan: interrupted; the counts are of the files finished\n");
}

// What the scan's callback needs: the options, the counts, the output, the progress line.
struct ScanRun {
    const ScanOptions& o;
    Tally tally;
    ToolMutex outMutex;  // standard output and standard error
    ProgressLine* progress = nullptr;
    std::string text;  // the lines not yet written; its room is reused
    std::string line;  // one line, as the library writes it
    bool writeFailed = false;

    // One result: counted, and its line kept for the next block that is written out.
    bool Take(const tarvix_scan_item& item) {
        const tarvix_result& r = item.result;
        ++tally.files;
        ++tally.perStatus[r.status];
        if (r.size > 0) tally.bytes += static_cast<uint64_t>(r.size);
        for (int32_t i = 0; i < r.scheme_count; ++i) {
            // Schemes come from the files: past a few hundred distinct ones the rest are lumped
            // together, so the summary's memory does not grow with the tree.
            const std::string_view s = r.schemes[i];
            auto it = tally.perScheme.find(s);
            if (it != tally.perScheme.end()) {
                ++it->second;
            } else if (tally.perScheme.size() < kMaxSchemesCounted) {
                tally.perScheme.emplace(s, 1);
            } else {
                ++tally.otherSchemes;
            }
        }
        if (o.only & (1u << r.status)) {
            const tarvix_line_form form = o.json ? TARVIX_LINE_SCAN_JSON : TARVIX_LINE_TEXT;
            size_t length = 0;
            if (line.empty()) line.resize(256);
            tarvix_error error = tarvix_result_line(&r, item.path, form, &line[0], line.size(), &length);
            if (error == TARVIX_ERROR_TOO_SMALL) {
                line.resize(length + 1);
                error = tarvix_result_line(&r, item.path, form, &line[0], line.size(), &length);
            }
            if (error != TARVIX_OK) {
                ToolLock lock(outMutex);
                if (progress) progress->BeforeOutputLocked(true);
                ReportFailure(item.path, tarvix_error_text(error));
                writeFailed = true;
                return false;
            }
            text.append(line.data(), length);
            text += '\n';
        }
        if (!item.last_ready || text.empty()) return true;
        // Each block of lines that is ready goes out at once, so a reader sees every line as soon
        // as the lines before it are known. A write that fails stops the scan; it is reported when
        // the command ends.
        ToolLock lock(outMutex);
        if (progress) progress->BeforeOutputLocked();
        const bool written = WriteStandardOutputNow(text);
        text.clear();
        if (!written) writeFailed = true;
        return written;
    }
    static int TARVIX_CDECL Each(void* self, const tarvix_scan_item* item) {
        return static_cast<ScanRun*>(self)->Take(*item) ? 0 : 1;
    }
    // The walk's messages on standard error.
    void Notice(const char* message) {
        ToolLock lock(outMutex);
        if (progress) progress->BeforeOutputLocked(true);
        PrintText(stderr, "tarvix: scan: %s\n", EscapedForLine(message).c_str());
    }
    static void TARVIX_CDECL OnNotice(void* self, const char* message, const char*) {
        static_cast<ScanRun*>(self)->Notice(message);
    }
};

int Scan(const ScanOptions& o) {
    tarvix_file list{};
    if (o.haveList) {
        // A list that cannot be opened, or a directory named as one, is a usage error; a read
        // that fails later on is an error of the scan (exit status 1), like a file's.
        std::string reason;
        if (!OpenListForReading(o.filesFrom.c_str(), list, reason)) {
            PrintText(stderr, "tarvix: scan: cannot read list '%s': %s\n", EscapedForLine(o.filesFrom).c_str(),
                      reason.c_str());
            return kExitUsage;
        }
    }

    const bool showProgress = !o.quiet && (o.progress || IsTerminal(stderr));
    const bool summary = !o.quiet;
    auto start = std::chrono::steady_clock::now();

    ScanRun run{o, {}, {}, nullptr, {}, {}, false};
    tarvix_scan_options options;
    tarvix_scan_options_init(&options);
    options.jobs = o.jobs;
    options.follow_links = o.follow ? 1 : 0;
    options.all_files = o.allFiles ? 1 : 0;
    options.has_list = o.haveList ? 1 : 0;
    options.list = list;
    options.list_delimiter = o.nulls ? '\0' : '\n';
    options.notice = ScanRun::OnNotice;  // a scan line has no room for the parses' diagnostics: no log
    options.notice_user = &run;
    std::vector<const char*> paths;
    for (const std::string& p : o.paths) paths.push_back(p.c_str());
    tarvix_scan* scan = nullptr;
    tarvix_error error = tarvix_scan_open(paths.data(), paths.size(), &options, &scan);
    if (error != TARVIX_OK) {
        if (o.haveList) CloseList(list, o.filesFrom.c_str());
        PrintText(stderr, "tarvix: scan: %s\n", tarvix_error_text(error));
        return kExitFileError;
    }
    ProgressLine progress(run.outMutex, scan);
    if (showProgress) run.progress = &progress;

    // Ctrl-C (SIGINT; the console's Ctrl-C or Ctrl-Break on Windows) stops the scan: what is
    // finished is written and counted, and the status says so. The progress thread and the scan's
    // own threads never take it.
    g_interrupted.store(false);
    g_scan.store(scan);
    InterruptWatch interrupts(OnInterrupt);

    int status = kExitOk;
    if (showProgress) progress.Start();
    error = tarvix_scan_run(scan, ScanRun::Each, &run);
    if (showProgress) progress.End();
    tarvix_scan_progress end;
    tarvix_scan_progress_get(scan, &end, nullptr, 0);
    if (end.list_error != 0) {
        run.Notice(("cannot read list '" + o.filesFrom + "': " + std::strerror(end.list_error)).c_str());
        status = kExitFileError;
    }
    interrupts.End();
    g_scan.store(nullptr);
    tarvix_scan_close(scan);
    if (o.haveList) CloseList(list, o.filesFrom.c_str());
    if (error != TARVIX_OK) {
        PrintText(stderr, "tarvix: scan: %s\n",
                  error == TARVIX_ERROR_THREAD ? "cannot start a worker thread" : tarvix_error_text(error));
        return kExitFileError;
    }
    if (run.writeFailed) status = kExitFileError;

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool interrupted = g_interrupted.load();
    const Tally& tally = run.tally;
    if (summary) PrintSummary(tally, seconds, interrupted);
    if (interrupted) return kExitInterrupted;
    if (tally.perStatus[TARVIX_STATUS_UNREADABLE] > 0) status = kExitFileError;
    return ExitStatusFor(status, tally.perStatus[TARVIX_STATUS_PROTECTED] > 0, o.exitProtected);
}
}  // namespace

int RunScan(int argc, char** argv) {
    ScanOptions options;
    bool done = false;
    int status = ParseScanArgs(argc, argv, options, done);
    if (status != kExitOk || done) return status;
    try {
        return Scan(options);
    } catch (const std::exception& e) {  // no thread or memory to go on with
        PrintText(stderr, "tarvix: scan: %s\n", e.what());
        return kExitFileError;
    }
}
