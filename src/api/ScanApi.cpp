// The scan functions of the public header: a handle over one ScanEngine. Its results are read in
// one of two ways. tarvix_scan_run walks on the caller's thread and hands each run of finished
// files to the caller's callback as it comes. tarvix_scan_next walks on a thread of the handle's
// own; each run of finished files is copied (path and result) into a queue of bounded length, so
// the worker that hands it on goes back to judging while the caller takes the items, and the
// caller takes the whole queue at once.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>
#include "FileIO.h"
#include "FileStatus.h"
#include "ScanEngine.h"
#include "Threads.h"
#include "Utf.h"
#include "Waiting.h"
#include "tarvix.h"

namespace {
// A result of the engine as the C caller's item. Only what the item holds is written (the room
// past a text's end is left as it was), so an item of a long scan costs little to fill.
void FillItem(const char* path, size_t pathLength, const ScanResult& from, tarvix_scan_item& item) {
    tarvix_result& r = item.result;
    item.path = path;
    item.path_length = pathLength;
    r.status = static_cast<tarvix_status>(static_cast<int>(from.status));
    r.verdict = from.verdict;
    r.parsed = from.parsed ? 1 : 0;
    r.reason = from.reason;
    r.more_schemes = from.moreSchemes ? 1 : 0;
    r.report_incomplete = from.reportIncomplete ? 1 : 0;
    r.size = from.bytes;
    int32_t count = 0;
    for (std::string_view scheme : from.schemes) {
        if (count == TARVIX_MAX_SCHEMES) break;
        const size_t n = std::min(scheme.size(), size_t{TARVIX_SCHEME_SIZE - 1});
        std::memcpy(r.schemes[count], scheme.data(), n);
        r.schemes[count][n] = '\0';
        ++count;
    }
    r.scheme_count = count;
    r.failure[0] = '\0';
    if (from.status == FileStatus::kUnreadable) {
        // What is not a regular file has no number of the system's own.
        r.error = from.error == kErrorNotRegularFile ? EINVAL : from.error;
        OpenErrorTextInto(from.error, r.error_text, sizeof r.error_text);
    } else {
        r.error = 0;
        r.error_text[0] = '\0';
    }
}

// The settings of a scan from the caller's arguments; false when they are not valid.
bool SettingsOf(const char* const* paths, size_t count, const tarvix_scan_options& options, ScanSettings& out) {
    if (count > 0 && !paths) return false;
    if (options.jobs > kMaxScanJobs) return false;
    if (options.list_delimiter != '\n' && options.list_delimiter != '\0') return false;
    if (count == 0 && !options.has_list) return false;
    out.jobs = options.jobs;
    out.follow = options.follow_links != 0;
    out.allFiles = options.all_files != 0;
    out.paths.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!paths[i]) return false;
        out.paths.emplace_back(paths[i]);
    }
    if (options.has_list) {
#if defined(_WIN32)
        if (!options.list) return false;  // a null handle is none either
        out.list.handle = reinterpret_cast<intptr_t>(options.list);
#else
        out.list.handle = options.list;
#endif
        if (!out.list.IsOpen()) return false;
    }
    out.listDelimiter = options.list_delimiter;
    return true;
}

// One past the last job of the run that is a result (not dropped); 0 when none is.
size_t LastHanded(const std::vector<ScanJob*>& run) {
    size_t end = run.size();
    while (end > 0 && run[end - 1]->dropped) --end;
    return end;
}

void FillItem(const ScanJob& job, tarvix_scan_item& item) {
    FillItem(job.path.c_str(), job.path.size(), job.result, item);
}

// A result waiting for tarvix_scan_next.
struct Waiting {
    std::string path;
    ScanResult result;
};

// Results waiting at most: a caller slower than the workers holds them back once this many wait.
constexpr size_t kMaxWaiting = 4096;

tarvix_error ErrorOf(ScanEngine::Failure failure) {
    switch (failure) {
        case ScanEngine::Failure::kNone: return TARVIX_OK;
        case ScanEngine::Failure::kNoThread: return TARVIX_ERROR_THREAD;
        case ScanEngine::Failure::kNoMemory: return TARVIX_ERROR_MEMORY;
    }
    return TARVIX_ERROR_INTERNAL;
}
}  // namespace

struct tarvix_scan {
    tarvix_scan(ScanSettings settings, const tarvix_scan_options& o) : engine(std::move(settings)), options(o) {}

    enum class Mode { kNew, kRun, kNext };

    // A message for the caller's function, with the name it is about, in UTF-8.
    static void Log(void* user, const char16_t* message, const char* path) {
        const tarvix_scan* scan = static_cast<const tarvix_scan*>(user);
        try {
            const std::string text = Utf16ToUtf8(message);
            scan->options.log(scan->options.log_user, text.c_str(), path);
        } catch (...) {  // no memory for the message: it is dropped, the file still judged
        }
    }
    void Notice(const std::string& message, const std::string& path) const {
        if (options.notice) options.notice(options.notice_user, message.c_str(), path.c_str());
    }
    void Enter(const std::string& dir) {
        WaitLock lock(directoryMutex);
        try {
            directory = dir;
        } catch (...) {  // only the progress shows it
            directory.clear();
        }
    }
    void Finish(const ScanEngine::Outcome& o) {
        {
            WaitLock lock(directoryMutex);
            directory.clear();
        }
        WaitLock lock(mutex);
        outcome = o;
        listError.store(o.listError);
        finished = true;
        changed.NotifyAll();
    }
    // tarvix_scan_next's side of a run: its results are queued, waiting for room when the caller
    // is behind. No memory for one: the scan stops there, and says so at its end.
    void Offer(const std::vector<ScanJob*>& run) {
        WaitLock lock(mutex);
        for (const ScanJob* job : run) {
            if (job->dropped) continue;
            changed.Wait(mutex, [this] { return incoming.size() < kMaxWaiting || closing; });
            if (closing || outOfMemory) return;
            try {
                incoming.push_back(Waiting{job->path.str(), job->result});
            } catch (...) {
                outOfMemory = true;
                engine.Stop();
                break;
            }
            if (incoming.size() == 1) changed.NotifyAll();
        }
    }
    static void Walk(void* self) {
        tarvix_scan* scan = static_cast<tarvix_scan*>(self);
        const ScanEngine::Outcome o = scan->engine.Run(
            [scan](const std::vector<ScanJob*>& run) { scan->Offer(run); },
            [scan](const std::string& message, const std::string& path) { scan->Notice(message, path); },
            [scan](const std::string& dir) { scan->Enter(dir); });
        scan->Finish(o);
    }

    ScanEngine engine;
    tarvix_scan_options options;
    Mode mode = Mode::kNew;
    std::atomic<int> listError{0};

    // tarvix_scan_next's state, under `mutex`.
    WaitMutex mutex;
    WaitCondition changed;
    std::vector<Waiting> incoming;  // results the workers handed on, in order
    bool outOfMemory = false;       // a result could not be queued
    bool finished = false;
    bool closing = false;
    ScanEngine::Outcome outcome;
    PlatformThread walker;
    // The caller's side, touched by tarvix_scan_next alone: the results it took from `incoming`
    // at once, the next of them, and the path of the item it gave last.
    std::vector<Waiting> taken;
    size_t next = 0;
    std::string current;

    WaitMutex directoryMutex;
    std::string directory;  // where the walk is, for the progress
};

extern "C" {

TARVIX_EXPORT void TARVIX_CDECL tarvix_scan_options_init(tarvix_scan_options* options) {
    if (!options) return;
    *options = tarvix_scan_options();
    options->list_delimiter = '\n';
#if defined(_WIN32)
    options->list = nullptr;
#else
    options->list = -1;
#endif
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_open(const char* const* paths, size_t count,
                                                         const tarvix_scan_options* options, tarvix_scan** scan) {
    if (!scan) return TARVIX_ERROR_ARGUMENT;
    *scan = nullptr;
    tarvix_scan_options o;
    if (options) {
        o = *options;
    } else {
        tarvix_scan_options_init(&o);
    }
    try {
        ScanSettings settings;
        if (!SettingsOf(paths, count, o, settings)) return TARVIX_ERROR_ARGUMENT;
        tarvix_scan* made = new (std::nothrow) tarvix_scan(std::move(settings), o);
        if (!made) return TARVIX_ERROR_MEMORY;
        if (o.log) made->engine.SetLog(tarvix_scan::Log, made);
        *scan = made;
        return TARVIX_OK;
    } catch (const std::bad_alloc&) {
        return TARVIX_ERROR_MEMORY;
    } catch (...) {
        return TARVIX_ERROR_INTERNAL;
    }
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_next(tarvix_scan* scan, tarvix_scan_item* item) {
    if (!scan || !item) return TARVIX_ERROR_ARGUMENT;
    if (scan->mode == tarvix_scan::Mode::kRun) return TARVIX_ERROR_ARGUMENT;
    if (scan->mode == tarvix_scan::Mode::kNew) {
        scan->mode = tarvix_scan::Mode::kNext;
        if (!scan->walker.Start(tarvix_scan::Walk, scan)) {
            ScanEngine::Outcome none;
            none.failure = ScanEngine::Failure::kNoThread;
            scan->Finish(none);
        }
    }
    if (scan->next == scan->taken.size()) {
        // Takes every result waiting, in one turn of the lock.
        scan->taken.clear();
        scan->next = 0;
        WaitLock lock(scan->mutex);
        scan->changed.Wait(scan->mutex, [scan] { return !scan->incoming.empty() || scan->finished; });
        if (scan->incoming.empty()) {
            if (scan->outOfMemory) return TARVIX_ERROR_MEMORY;
            const tarvix_error error = ErrorOf(scan->outcome.failure);
            return error == TARVIX_OK ? TARVIX_END : error;
        }
        scan->taken.swap(scan->incoming);
        scan->changed.NotifyAll();  // room for the workers again
    }
    Waiting& result = scan->taken[scan->next++];
    scan->current.swap(result.path);  // stays until the next call
    FillItem(scan->current.c_str(), scan->current.size(), result.result, *item);
    item->last_ready = scan->next == scan->taken.size() ? 1 : 0;
    return TARVIX_OK;
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_run(tarvix_scan* scan, tarvix_scan_callback callback, void* user) {
    if (!scan || !callback || scan->mode != tarvix_scan::Mode::kNew) return TARVIX_ERROR_ARGUMENT;
    scan->mode = tarvix_scan::Mode::kRun;
    // Only the thread that emits touches it, one run at a time.
    tarvix_scan_item item;
    std::memset(&item, 0, sizeof item);
    bool going = true;
    const ScanEngine::Outcome o = scan->engine.Run(
        [&](const std::vector<ScanJob*>& run) {
            const size_t last = LastHanded(run);
            for (size_t i = 0; i < last && going; ++i) {
                const ScanJob* job = run[i];
                if (job->dropped) continue;
                FillItem(*job, item);
                item.last_ready = i + 1 == last ? 1 : 0;
                if (callback(user, &item) != 0) {
                    going = false;
                    scan->engine.Stop();
                }
            }
        },
        [scan](const std::string& message, const std::string& path) { scan->Notice(message, path); },
        [scan](const std::string& dir) { scan->Enter(dir); });
    scan->Finish(o);
    return ErrorOf(o.failure);
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_scan_cancel(tarvix_scan* scan) {
    if (scan) scan->engine.Stop();
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_progress_get(tarvix_scan* scan, tarvix_scan_progress* progress,
                                                                 char* directory, size_t capacity) {
    if (!scan || !progress || (capacity > 0 && !directory)) return TARVIX_ERROR_ARGUMENT;
    progress->found = scan->engine.Found();
    progress->done = scan->engine.Done();
    progress->walk_ended = scan->engine.WalkEnded() ? 1 : 0;
    progress->cancelled = scan->engine.StopAsked() ? 1 : 0;
    progress->list_error = scan->listError.load();
    if (directory && capacity > 0) {
        WaitLock lock(scan->directoryMutex);
        const size_t n = std::min(scan->directory.size(), capacity - 1);
        std::memcpy(directory, scan->directory.data(), n);
        directory[n] = '\0';
    }
    return TARVIX_OK;
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_scan_close(tarvix_scan* scan) {
    if (!scan) return;
    scan->engine.Stop();
    {
        WaitLock lock(scan->mutex);
        scan->closing = true;
        scan->changed.NotifyAll();
    }
    scan->walker.Join();
    delete scan;
}

}  // extern "C"
