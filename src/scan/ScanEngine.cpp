#include "ScanEngine.h"
#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>
#include "FileStatus.h"
#include "ParseBudget.h"
#include "TableMemory.h"
#include "Threads.h"
#include "TreeWalk.h"

namespace {
// What the parses of all the scan's workers hold at most at once, whatever their number: room for
// one parse's whole budget and many ordinary files beside it.
constexpr int64_t kScanParseMemory = int64_t{256} << 20;
// What the workers keep in all of the large tables their parses freed, for their next files.
constexpr size_t kScanKeptTables = size_t{32} << 20;

void DropMessage(void*, const char16_t*) {}

// One file's diagnostics on their way to the scan's log function, with the file's path.
struct JobLog {
    const ScanSettings* settings;
    const char* path;
    static void Write(void* user, const char16_t* message) {
        const JobLog* log = static_cast<const JobLog*>(user);
        log->settings->log(log->settings->logUser, message, log->path);
    }
};
}  // namespace

unsigned ScanEngine::Jobs() const {
    const unsigned jobs = settings.jobs == 0 ? HardwareThreadCount() : settings.jobs;
    return std::min(jobs, kMaxScanJobs);
}

// One open of the file gives the parse (the verdict) and the protection report (the schemes).
//
// The parses of all workers draw on one shared budget, so the scan's memory does not grow with the
// number of jobs. A parse the shared budget refused (its own would have allowed it) is thrown away
// and the file judged again under a reservation of a whole parse's budget, granted once the others
// have given back enough: each file's outcome is the one it has alone, as `judge` gives it.
void ScanEngine::JudgeJob(ScanJob& job, SharedParseBudget& memory, size_t keptTables) const {
    FileJudgement judgement;
    OpenOptions open;
    open.refuseLink = job.refuseLink;
    JobLog jobLog{&settings, job.path.c_str()};
    LogTarget log;
    log.write = settings.log ? JobLog::Write : DropMessage;
    log.user = &jobLog;
    bool refused;
    {
        SharedParseBudget::Draw draw(memory);
        JudgeFile(job.path.c_str(), judgement, nullptr, log, open);
        refused = draw.Refused();
    }
    if (refused) {
        SharedParseBudget::Draw whole(memory, ParseBudget::kDefaultBytes);
        JudgeFile(job.path.c_str(), judgement, nullptr, log, open);
    }
    // Large tables a parse freed are kept by its thread for the next one; beyond the worker's share
    // they are given back, so that what all workers keep stays small beside the shared bound.
    if (table_memory::KeptBytes() > keptTables) table_memory::ReleaseKept();
    if (judgement.status == FileStatus::kUnreadable &&
        ((job.skipDirectory && judgement.openError == EISDIR) ||
         (job.skipNotRegular && judgement.openError == kErrorNotRegularFile))) {
        job.dropped = true;
        return;
    }
    job.result = ResultOf(judgement);
}

ScanEngine::Outcome ScanEngine::Run(const Emit& emit, const Warn& warn, const Enter& enter) noexcept {
    Outcome outcome;
    const unsigned jobs = Jobs();
    try {
        // The lines are made as they go out, by the thread that writes them: a line kept in its
        // slot until then would be one more block per slot, made on one thread and freed on another.
        SharedParseBudget memory(kScanParseMemory);
        const size_t keptTables = kScanKeptTables / jobs;
        auto judge = [this, &memory, keptTables](ScanJob& job) { JudgeJob(job, memory, keptTables); };
        auto emitCounted = [this, &emit](const std::vector<ScanJob*>& run) {
            uint64_t handed = 0;
            for (const ScanJob* job : run) handed += job->dropped ? 0 : 1;
            emit(run);
            done.store(done.load(std::memory_order_relaxed) + handed, std::memory_order_relaxed);
        };
        // The ring is the reorder window: a worker held up for a few milliseconds (a slow disk, the
        // scheduler) must not stop the others, which go on through the ring behind its file. At a
        // million small files a second that takes thousands of slots; each costs a few hundred bytes.
        const size_t ring = std::min<size_t>(std::max<size_t>(16384, size_t{jobs} * 1024), 65536);
        OrderedPool pool(jobs, ring, judge, emitCounted, &stop);

        auto submit = [&](ScanJob&& job) {
            found.store(found.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return !stop.load() && pool.Submit(std::move(job), &stop) && !stop.load();
        };
        auto walkEnter = [&](const std::string& dir) {
            // What the last directory gave goes to the workers before the next one is listed.
            pool.Flush(&stop);
            enter(dir);
        };
        // Reading directories is most of the walk's cost; with many workers to feed, a few
        // threads read the next listings ahead.
        WalkOptions walkOptions;
        walkOptions.follow = settings.follow;
        walkOptions.allFiles = settings.allFiles;
        walkOptions.listingThreads = jobs >= 4 ? std::min(4u, jobs / 4) : 0;
        {
            TreeWalk walk(walkOptions, submit, warn, walkEnter, &stop);
            bool going = walk.Named(settings.paths);
            if (going && settings.list.IsOpen()) {
                int error = 0;
                going = ReadPathList(
                    settings.list, settings.listDelimiter, [&](const std::string& p) { return walk.Listed(p); }, error,
                    &stop, [&] { pool.Flush(&stop); });
                if (!going && error != 0) outcome.listError = error;
            }
        }
        walkEnded.store(true);
        if (stop.load()) pool.Stop();
        pool.Finish();
    } catch (const std::bad_alloc&) {
        outcome.failure = Failure::kNoMemory;
    } catch (...) {  // the first worker could not be started
        outcome.failure = Failure::kNoThread;
    }
    walkEnded.store(true);
    outcome.stopped = stop.load();
    return outcome;
}
