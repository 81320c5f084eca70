#include "OrderedPool.h"
#include <cerrno>
#include <chrono>
#include <utility>

OrderedPool::OrderedPool(unsigned workers, size_t ring, Judge judgeFn, Emit emitFn)
    : judge(std::move(judgeFn)), emit(std::move(emitFn)), slots(ring < workers ? workers : ring) {
    if (workers == 0) workers = 1;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
}

OrderedPool::~OrderedPool() { Finish(); }

bool OrderedPool::Submit(ScanJob&& job, const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopped && submitted - written >= slots.size()) {
        if (stop && stop->load()) return false;
        spaceReady.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (stopped || closed) return false;
    Slot& slot = slots[submitted % slots.size()];
    bool known = job.known;
    slot.job = std::move(job);
    slot.state = known ? State::kDone : State::kQueued;
    ++submitted;
    submittedCount.store(submitted, std::memory_order_relaxed);
    if (!known) {
        workReady.notify_one();
    } else if (taken == submitted - 1) {
        // Nothing ahead of it is waiting for a worker: it may go out now.
        taken = submitted;
        Drain(lock);
    }
    return true;
}

void OrderedPool::Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    workReady.notify_all();
    spaceReady.notify_all();
}

void OrderedPool::Finish() {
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
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Known lines between the queued ones are passed over; they go out in turn.
        while (!stopped && taken < submitted && slots[taken % slots.size()].state == State::kDone) ++taken;
        if (stopped || (closed && taken == submitted)) break;
        if (taken == submitted) {
            workReady.wait(lock);
            continue;
        }
        uint64_t index = taken++;
        Slot& slot = slots[index % slots.size()];
        slot.state = State::kTaken;
        lock.unlock();
        // The slot is this worker's alone until it is marked done: the walk writes only slots
        // behind `written + ring`, and nothing is emitted past an unfinished slot.
        try {
            judge(slot.job);
        } catch (...) {  // out of memory while judging: the file is reported, not the process lost
            slot.job.result = ScanResult{};
            slot.job.result.error = ENOMEM;
        }
        lock.lock();
        slot.state = State::kDone;
        if (index == written) Drain(lock);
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
    // Holding the emit lock before letting go of the ring keeps runs in order between threads.
    std::unique_lock<std::mutex> emitLock(emitMutex);
    lock.unlock();
    emit(run);
    emitLock.unlock();
    lock.lock();
}
