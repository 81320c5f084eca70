#pragma once
// Worker threads that judge files while the walk goes on, and hand the results back in the order
// the files were found. The files in flight live in a ring of fixed size: the walk waits while the
// ring is full, so memory does not grow with the tree, and a slow file holds back the output of at
// most one ring of files behind it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "ScanPath.h"
#include "StatusLine.h"
#include "Threads.h"
#include "Waiting.h"

struct ScanJob {
    ScanPath path;
    // Set by the walk when the line is already known (a directory it could not read); no worker
    // judges such a job.
    bool known = false;
    // Entries of a list: a directory is passed over (a list from `find` names its contents too), and
    // so is a FIFO or device that only --all-files let in.
    bool skipDirectory = false;
    bool skipNotRegular = false;
    // Found by the walk as a file and not a link: the worker opens it so that a link put in its
    // place since is refused, not followed.
    bool refuseLink = false;
    bool dropped = false;  // set by the worker: no line for this job
    ScanResult result;
};

class OrderedPool {
public:
    using Judge = std::function<void(ScanJob&)>;
    // Called for a run of finished jobs in order, from one thread at a time. The jobs stay in their
    // slots while it runs and are overwritten by later ones afterwards: one writer serves every
    // worker, so it neither copies nor frees anything.
    using Emit = std::function<void(const std::vector<ScanJob*>& run)>;

    // `stop`, when given, is polled by the workers: once it is true they start no more jobs, as
    // after Stop (a signal handler may set it, which Stop itself is not for).
    OrderedPool(unsigned workers, size_t ring, Judge judge, Emit emit, const std::atomic<bool>* stop = nullptr);
    ~OrderedPool();
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // Queues a job; jobs are handed to the workers a batch at a time, so call Flush before the
    // walk may wait for input. Waits while the ring is full. False once Stop was called or when
    // `stop` turns true while waiting (it is polled, so a signal handler may set it). Submit and
    // Flush are called from one thread only.
    bool Submit(ScanJob&& job, const std::atomic<bool>* stop = nullptr);
    bool Flush(const std::atomic<bool>* stop = nullptr);
    // No job is started any more; the running ones finish and are emitted, queued ones are dropped.
    void Stop();
    // Flushes, then waits until every job taken has been emitted and the workers have ended.
    void Finish();

    uint64_t Submitted() const { return submittedCount.load(std::memory_order_relaxed); }

private:
    // A slot holds job i of the ring in turn with i + ring, i + 2·ring, ...; `done` is i + 1 once job
    // i is finished, so a stale value never reads as done for the job now in the slot.
    struct Slot {
        ScanJob job;
        std::atomic<uint64_t> done{0};
    };

    // Puts `job` into the slot of job number `i`, keeping the room of the slot's strings.
    void Place(uint64_t i, const ScanJob& job);
    static void Reuse(ScanJob& slot, const ScanJob& job);
    void StartWorkers();
    // Called by a worker between runs: starts more workers (up to the pool's number) while many
    // jobs wait unclaimed.
    void StartMoreIfWaiting();
    static void WorkOn(void* pool);
    void Work();
    // Takes the next run of queued jobs, [first, end); waits for them; false when there will be none.
    bool Claim(uint64_t& first, uint64_t& end);
    // Writes the finished front of the ring unless another thread is already writing it.
    void TryEmit();
    bool FrontDone() const;
    void WakeWorkers();

    Judge judge;
    Emit emit;
    const std::atomic<bool>* stopAsked;
    // The ring's room is taken at once, but a slot is made only when the walk first puts a job
    // into it: the slots below min(submitted, ring) exist. So a ring sized for a long stall costs a
    // small scan nothing, and its pages are touched as the walk goes, not before the first job.
    struct FreeRoom {
        size_t count;
        void operator()(Slot* p) const { std::allocator<Slot>().deallocate(p, count); }
    };
    const size_t ringSize;
    std::unique_ptr<Slot, FreeRoom> slots;
    bool started = false;                // the workers were started (or failed to start); walk's thread only
    PlatformThread first;                // the worker started with the first jobs
    std::vector<PlatformThread> others;  // started by the workers as jobs wait; under startMutex
    WaitMutex startMutex;
    bool startsClosed = false;  // no more workers are started (the pool finishes, or a start failed)
    unsigned workerCount;
    // The threads started: it sizes the runs, and the walk wakes a worker when this many sleep.
    std::atomic<unsigned> workerCountSeen{1};
    std::vector<ScanJob> staged;  // the walk's batch, not yet in the ring
    std::vector<ScanJob*> run;    // the run being written; only the thread that holds `emitting` touches it

    // Each counter on a line of its own: the walk writes one, the workers take from another, the
    // writer of the output moves the third.
    alignas(64) std::atomic<uint64_t> submittedCount{0};  // jobs put into the ring
    alignas(64) std::atomic<uint64_t> claimed{0};         // jobs below this were taken by a worker
    alignas(64) std::atomic<uint64_t> written{0};         // jobs below this were emitted
    alignas(64) std::atomic<bool> emitting{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> stopped{false};

    // Sleeping only: the counters above carry the state. A thread that is about to sleep counts
    // itself first, so one that changes a counter sees whether anyone needs a wake-up.
    std::atomic<int> workSleepers{0};
    WaitMutex workMutex;
    WaitCondition workReady;
    std::atomic<int> roomSleepers{0};
    WaitMutex roomMutex;
    WaitCondition roomReady;
};
