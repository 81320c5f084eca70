#pragma once
// Worker threads that judge files while the walk goes on, and hand the results back in the order
// the files were found. The files in flight live in a ring of fixed size: the walk waits while the
// ring is full, so memory does not grow with the tree, and a slow file holds back the output of at
// most one ring of files behind it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "ScanFormat.h"

struct ScanJob {
    std::string path;
    // Set by the walk when the line is already known (a directory it could not read); no worker
    // judges such a job.
    bool known = false;
    // Entries of a list: a directory is passed over (a list from `find` names its contents too), and
    // so is a FIFO or device that only --all-files let in.
    bool skipDirectory = false;
    bool skipNotRegular = false;
    bool dropped = false;  // set by the worker: no line for this job
    ScanResult result;
    std::string line;  // the output line, when the judge already wrote it
};

class OrderedPool {
public:
    using Judge = std::function<void(ScanJob&)>;
    // Called for a run of finished jobs in order, from one thread at a time.
    using Emit = std::function<void(std::vector<ScanJob>& run)>;

    OrderedPool(unsigned workers, size_t ring, Judge judge, Emit emit);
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
    enum class State : uint8_t { kQueued, kTaken, kDone };
    struct Slot {
        ScanJob job;
        State state = State::kQueued;
    };

    void Work();
    // Called with `lock` held on `mutex`; writes the finished front of the ring.
    void Drain(std::unique_lock<std::mutex>& lock);

    Judge judge;
    Emit emit;
    std::vector<Slot> slots;
    std::vector<std::thread> threads;
    unsigned workerCount;
    std::vector<ScanJob> staged;  // the walk's batch, not yet in the ring

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable spaceReady;
    uint64_t submitted = 0;  // jobs put into the ring
    uint64_t taken = 0;      // jobs below this were started by a worker or were known
    uint64_t written = 0;    // jobs below this were emitted
    bool closed = false;
    bool stopped = false;
    std::atomic<uint64_t> submittedCount{0};

    // Runs are emitted in the order they were drained: each drain takes a ticket under `mutex`
    // and waits for its turn without holding it, so the workers go on meanwhile.
    std::mutex emitMutex;
    std::condition_variable emitTurnReady;
    uint64_t nextTicket = 0;  // guarded by mutex
    uint64_t emitTurn = 0;    // guarded by emitMutex
};
