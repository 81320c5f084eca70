#pragma once
// A whole scan: the walk of the paths named (and of a list of paths), the workers that judge the
// files found, and their results handed on in the order the files were found. What the results
// become (lines, counts, a caller's items) is up to whoever runs it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "FileIO.h"
#include "OrderedPool.h"

class SharedParseBudget;

// The most workers a scan runs.
constexpr unsigned kMaxScanJobs = 1024;

struct ScanSettings {
    unsigned jobs = 0;               // worker threads; 0: the hardware threads (at most kMaxScanJobs)
    bool follow = false;             // follow symbolic links met in the walk (each directory walked once)
    bool allFiles = false;           // judge every regular file, not only the usual movie extensions
    std::vector<std::string> paths;  // walked (a directory) or judged (anything else), in order
    // Also judged: the paths listed in this open file or pipe (borrowed, never closed), each ended
    // by `listDelimiter`; filtered by name as in a walk, never walked. Not open: no list.
    NativeFile list;
    char listDelimiter = '\n';
    // The parses' diagnostics, each with the path of its file, on the worker that judged it. No
    // function: they are dropped (a scan's result has no room for them).
    void (*log)(void* user, const char16_t* message, const char* path) = nullptr;
    void* logUser = nullptr;
};

class ScanEngine {
public:
    // Each run of finished files in order, from one thread at a time (any of the scan's). The
    // jobs stay valid while it runs; a job marked `dropped` is none of the scan's results (a
    // directory or a device named by the list).
    using Emit = std::function<void(const std::vector<ScanJob*>& run)>;
    // A message of the walk for the user ("'x' is not walked: it leads back to 'y'"), with the path
    // it is about; from the thread that runs the scan.
    using Warn = std::function<void(const std::string& message, const std::string& path)>;
    // Each directory the walk goes into; from the thread that runs the scan.
    using Enter = std::function<void(const std::string& dir)>;

    enum class Failure { kNone, kNoThread, kNoMemory };
    struct Outcome {
        bool stopped = false;              // Stop was called: the files found after it were not judged
        int listError = 0;                 // the list could not be read to its end: the error
        Failure failure = Failure::kNone;  // the scan could not go on
    };

    explicit ScanEngine(ScanSettings settings) : settings(std::move(settings)) {}
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Runs the scan: the walk on the calling thread, the workers beside it. Returns once every
    // file found was handed to `emit`, or after Stop once the files being judged are. Once only.
    // Never throws.
    Outcome Run(const Emit& emit, const Warn& warn, const Enter& enter) noexcept;

    // Asks the scan to stop: nothing more is found or started, the files being judged are
    // finished and handed on. Safe from any thread and from a signal handler (one lock-free store).
    void Stop() noexcept { stop.store(true); }
    bool StopAsked() const noexcept { return stop.load(); }

    // What the progress of a scan shows, from any thread: the files found so far, and those handed
    // on (dropped ones aside).
    uint64_t Found() const noexcept { return found.load(std::memory_order_relaxed); }
    uint64_t Done() const noexcept { return done.load(std::memory_order_relaxed); }
    bool WalkEnded() const noexcept { return walkEnded.load(); }

    // Where the parses' diagnostics go (see ScanSettings::log); before Run.
    void SetLog(void (*log)(void* user, const char16_t* message, const char* path), void* user) {
        settings.log = log;
        settings.logUser = user;
    }

    const ScanSettings& Settings() const { return settings; }
    unsigned Jobs() const;

private:
    void JudgeJob(ScanJob& job, SharedParseBudget& memory, size_t keptTables) const;

    ScanSettings settings;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> found{0};
    std::atomic<uint64_t> done{0};
    std::atomic<bool> walkEnded{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "Stop must be safe in a signal handler");
};
