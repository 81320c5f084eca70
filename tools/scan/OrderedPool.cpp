#include "OrderedPool.h"
#if defined(__linux__)
#include <sched.h>
#endif

// ThreadSanitizer takes a file descriptor number for one object across the process, so the same
// number open in two private tables looks like a race to it; under it the workers share the table.
#if defined(__SANITIZE_THREAD__)
#define TARVIX_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVIX_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef TARVIX_UNDER_THREAD_SANITIZER
#define TARVIX_UNDER_THREAD_SANITIZER 0
#endif
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {
// Jobs handed over under one lock: small files take microseconds, and a lock and a wake-up per
// file would cost as much as the file.
constexpr size_t kBatch = 32;
constexpr uint64_t kMaxRun = 16;
}  // namespace

OrderedPool::OrderedPool(unsigned workers, size_t ring, Judge judgeFn, Emit emitFn)
    : judge(std::move(judgeFn)), emit(std::move(emitFn)), slots(ring < workers ? workers : ring),
      workerCount(workers == 0 ? 1 : workers) {
    staged.reserve(kBatch);
    threads.reserve(workerCount);
    // The system may refuse some threads (a limit on processes): the pool works with those it got.
    try {
        for (unsigned i = 0; i < workerCount; ++i) threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
    if (threads.empty()) throw std::runtime_error("cannot start a worker thread");
    std::lock_guard<std::mutex> lock(mutex);
    workerCount = static_cast<unsigned>(threads.size());
}

OrderedPool::~OrderedPool() { Finish(); }

bool OrderedPool::Submit(ScanJob&& job, const std::atomic<bool>* stop) {
    staged.push_back(std::move(job));
    return staged.size() < kBatch || Flush(stop);
}

bool OrderedPool::Flush(const std::atomic<bool>* stop) {
    size_t next = 0;
    std::unique_lock<std::mutex> lock(mutex);
    while (next < staged.size()) {
        while (!stopped && submitted - written >= slots.size()) {
            if (stop && stop->load()) {
                staged.clear();
                return false;
            }
            spaceReady.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (stopped || closed) {
            staged.clear();
            return false;
        }
        bool queued = false;
        for (; next < staged.size() && submitted - written < slots.size(); ++next) {
            Slot& slot = slots[submitted % slots.size()];
            bool known = staged[next].known;
            slot.job = std::move(staged[next]);
            slot.state = known ? State::kDone : State::kQueued;
            ++submitted;
            queued = queued || !known;
            // A known line with nothing ahead of it waiting for a worker may go out now.
            if (known && taken == submitted - 1) taken = submitted;
        }
        submittedCount.store(submitted, std::memory_order_relaxed);
        if (queued) workReady.notify_all();
        Drain(lock);
    }
    staged.clear();
    return true;
}

void OrderedPool::Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    workReady.notify_all();
    spaceReady.notify_all();
}

void OrderedPool::Finish() {
    if (!threads.empty() && !staged.empty()) Flush();
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        workReady.notify_all();
    }
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
    threads.clear();
    std::unique_lock<std::mutex> lock(mutex);
    Drain(lock);
}

void OrderedPool::Work() {
#if defined(__linux__) && !TARVIX_UNDER_THREAD_SANITIZER
    // A table of open files of its own: every open and close of a process otherwise takes one lock
    // shared by all its threads, and with many small files that lock is what they wait on. Files
    // already open (standard output among them) stay reachable through the copy. When it fails the
    // worker simply shares the process's table.
    unshare(CLONE_FILES);
#endif
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Known lines between the queued ones are passed over; they go out in turn.
        while (!stopped && taken < submitted && slots[taken % slots.size()].state == State::kDone) ++taken;
        if (stopped || (closed && taken == submitted)) break;
        if (taken == submitted) {
            workReady.wait(lock);
            continue;
        }
        // A run of consecutive jobs, short enough that every worker gets its share.
        uint64_t share = (submitted - taken) / workerCount;
        uint64_t want = std::min(kMaxRun, std::max<uint64_t>(1, share));
        uint64_t first = taken;
        while (taken - first < want && taken < submitted && slots[taken % slots.size()].state == State::kQueued) {
            slots[taken % slots.size()].state = State::kTaken;
            ++taken;
        }
        uint64_t end = taken;
        lock.unlock();
        // These slots are this worker's alone until they are marked done: the walk writes only
        // slots behind `written + ring`, and nothing is emitted past an unfinished slot.
        for (uint64_t i = first; i < end; ++i) {
            ScanJob& job = slots[i % slots.size()].job;
            try {
                judge(job);
            } catch (...) {  // out of memory while judging: the file is reported, not the process lost
                job.result = ScanResult{};
                job.result.error = ENOMEM;
            }
        }
        lock.lock();
        for (uint64_t i = first; i < end; ++i) slots[i % slots.size()].state = State::kDone;
        if (first == written) Drain(lock);
    }
    // The last known lines may wait behind jobs that finished meanwhile.
    Drain(lock);
}

void OrderedPool::Drain(std::unique_lock<std::mutex>& lock) {
    uint64_t end = stopped ? taken : submitted;
    if (written >= end || slots[written % slots.size()].state != State::kDone) return;
    std::vector<ScanJob> run;
    while (written < end && slots[written % slots.size()].state == State::kDone) {
        run.push_back(std::move(slots[written % slots.size()].job));
        ++written;
    }
    if (taken < written) taken = written;
    spaceReady.notify_all();
    uint64_t ticket = nextTicket++;
    lock.unlock();
    {
        std::unique_lock<std::mutex> emitLock(emitMutex);
        emitTurnReady.wait(emitLock, [&] { return emitTurn == ticket; });
        emit(run);
        ++emitTurn;
    }
    emitTurnReady.notify_all();
    lock.lock();
}
