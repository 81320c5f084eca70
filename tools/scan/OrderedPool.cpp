#include "OrderedPool.h"
#if defined(__linux__)
#include <sched.h>
#include <sys/prctl.h>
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
#include <pthread.h>
#include <signal.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {
// Jobs handed over at once: small files take microseconds, and a wake-up per file would cost as
// much as the file.
constexpr size_t kBatch = 32;
constexpr uint64_t kMaxRun = 16;
// More workers are started while this many jobs per running worker wait unclaimed: a scan of a
// few files (or of files judged in microseconds) is not worth a dozen threads' start.
constexpr uint64_t kWaitingPerWorker = 32;
// A worker that finds no job looks again for a few microseconds before it sleeps: the walk's next
// batch is usually that close, and a sleep and a wake-up cost more.
constexpr int kSpinsBeforeSleep = 1000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}
}  // namespace

OrderedPool::OrderedPool(unsigned workers, size_t ring, Judge judgeFn, Emit emitFn)
    : judge(std::move(judgeFn)),
      emit(std::move(emitFn)),
      ringSize(ring < workers ? workers : ring),
      slots(std::allocator<Slot>().allocate(ringSize), FreeRoom{ringSize}),
      workerCount(workers == 0 ? 1 : workers) {
    staged.reserve(kBatch);
    workerCountSeen.store(1);
}

void OrderedPool::StartWorkers() {
    // Once only, even when it fails: the jobs then stay unjudged and the scan ends with the error.
    started = true;
    // The first worker starts, and the workers start the others while the walk goes on, as jobs
    // wait (StartMoreIfWaiting): starting a thread takes as long as judging a few small files.
    // Ctrl-C is for the walk's thread to see: a read interrupted on a worker would fail its file.
    // The others inherit the first one's mask.
    sigset_t intOnly, previous;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intOnly, &previous);
    try {
        first = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw std::runtime_error("cannot start a worker thread");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void OrderedPool::StartMoreIfWaiting() {
    const unsigned running = workerCountSeen.load(std::memory_order_relaxed);
    if (running >= workerCount) return;
    const uint64_t waiting = submittedCount.load() - claimed.load();
    if (waiting < kWaitingPerWorker * running) return;
    std::lock_guard<std::mutex> lock(startMutex);
    if (startsClosed) return;
    // Counted in the list even once Finish has taken them out to join: the list only grows.
    const unsigned now = static_cast<unsigned>(others.size() + 1);
    // Doubled at most at each step, so a long scan has all its workers after a few batches.
    const unsigned add = std::min(now, workerCount - now);
    // The system may refuse some threads (a limit on processes): the pool works with those it got.
    try {
        for (unsigned i = 0; i < add; ++i) others.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
        startsClosed = true;
    }
    workerCountSeen.store(static_cast<unsigned>(others.size() + 1));
}

OrderedPool::~OrderedPool() {
    try {
        Finish();
    } catch (const std::exception&) {  // only starting the workers fails there, and then none runs
    }
    const uint64_t made = std::min<uint64_t>(submittedCount.load(), ringSize);
    for (uint64_t i = 0; i < made; ++i) slots.get()[i].~Slot();
}

void OrderedPool::Place(uint64_t i, const ScanJob& job) {
    Slot* slot = slots.get() + i % ringSize;
    if (i < ringSize) new (slot) Slot();  // its first job: the slot is made here, before the job is published
    Reuse(slot->job, job);
}

void OrderedPool::Reuse(ScanJob& slot, const ScanJob& job) {
    // The slot's path and schemes keep their room for the next file, and most fit in place: no
    // thread frees a block another one made, which takes the other's heap lock.
    slot.path = job.path;
    slot.known = job.known;
    slot.skipDirectory = job.skipDirectory;
    slot.skipNotRegular = job.skipNotRegular;
    slot.refuseLink = job.refuseLink;
    slot.dropped = false;
    slot.result.status = job.result.status;
    slot.result.verdict = job.result.verdict;
    slot.result.parsed = job.result.parsed;
    slot.result.reason = job.result.reason;
    slot.result.bytes = job.result.bytes;
    slot.result.error = job.result.error;
    slot.result.schemes = job.result.schemes;
}

bool OrderedPool::Submit(ScanJob&& job, const std::atomic<bool>* stop) {
    staged.push_back(std::move(job));
    return staged.size() < kBatch || Flush(stop);
}

bool OrderedPool::Flush(const std::atomic<bool>* stop) {
    const uint64_t ring = ringSize;
    size_t next = 0;
    uint64_t submitted = submittedCount.load(std::memory_order_relaxed);  // only this thread writes it
    while (next < staged.size()) {
        if (submitted - written.load() >= ring && !stopped.load()) {
            roomSleepers.fetch_add(1);
            std::unique_lock<std::mutex> lock(roomMutex);
            while (submitted - written.load() >= ring && !stopped.load()) {
                if (stop && stop->load()) break;
                roomReady.wait_for(lock, std::chrono::milliseconds(50));
            }
            lock.unlock();
            roomSleepers.fetch_sub(1);
        }
        if (stopped.load() || closed.load() || (stop && stop->load() && submitted - written.load() >= ring)) {
            staged.clear();
            return false;
        }
        // Slots behind `written` were written out; they are the walk's until published.
        uint64_t room = ring - (submitted - written.load());
        for (; next < staged.size() && room > 0; ++next, --room) {
            Place(submitted, staged[next]);
            ++submitted;
        }
        submittedCount.store(submitted);
        // The workers start with the first jobs, so the walk finds and lists the first directory
        // alone on its CPU: a thread that starts others beside it would take turns with it.
        if (!started) StartWorkers();
        // A wake-up costs the waker microseconds, and the walk feeds every worker: it wakes one only
        // when all sleep. An awake worker takes the new jobs and wakes the next while it leaves
        // jobs behind (the count of sleepers is read after the jobs are published, and a worker
        // counts itself before it looks for jobs a last time, so none is missed).
        if (workSleepers.load() >= static_cast<int>(workerCountSeen.load())) WakeWorkers();
    }
    staged.clear();
    return true;
}

void OrderedPool::WakeWorkers() {
    if (workSleepers.load() == 0) return;
    { std::lock_guard<std::mutex> lock(workMutex); }
    // One at a time: a worker that wakes and leaves jobs behind wakes the next.
    workReady.notify_one();
}

void OrderedPool::Stop() {
    stopped.store(true);
    { std::lock_guard<std::mutex> lock(workMutex); }
    workReady.notify_all();
    { std::lock_guard<std::mutex> lock(roomMutex); }
    roomReady.notify_all();
}

void OrderedPool::Finish() {
    // Staged jobs go out first (the workers start with them if none were started yet).
    if (!staged.empty() && (!started || first.joinable())) Flush();
    closed.store(true);
    { std::lock_guard<std::mutex> lock(workMutex); }
    workReady.notify_all();
    if (first.joinable()) first.join();
    // Workers still draining the queue may start others meanwhile: each is taken out of the list
    // and joined in turn, and once every one started has ended, none is left to start more.
    for (size_t i = 0;; ++i) {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(startMutex);
            if (i == others.size()) {
                startsClosed = true;
                break;
            }
            t = std::move(others[i]);
        }
        if (t.joinable()) t.join();
    }
    others.clear();
    // Every job taken is finished now; what is left of the front goes out here.
    TryEmit();
}

bool OrderedPool::Claim(uint64_t& first, uint64_t& end) {
    int spins = 0;
    for (;;) {
        if (stopped.load()) return false;
        // Read before the counters: once the pool is closed, nothing more is submitted.
        bool isClosed = closed.load();
        uint64_t c = claimed.load();
        uint64_t s = submittedCount.load();
        if (c < s) {
            // A run of consecutive jobs, short enough that every worker gets its share.
            uint64_t share = (s - c) / workerCountSeen.load(std::memory_order_relaxed);
            uint64_t want = std::min(kMaxRun, std::max<uint64_t>(1, share));
            if (claimed.compare_exchange_weak(c, c + want)) {
                first = c;
                end = c + want;
                if (end < s) WakeWorkers();
                return true;
            }
            continue;
        }
        if (isClosed) return false;
        if (++spins < kSpinsBeforeSleep) {
            CpuRelax();
            continue;
        }
        spins = 0;
        workSleepers.fetch_add(1);
        {
            std::unique_lock<std::mutex> lock(workMutex);
            workReady.wait(
                lock, [this] { return stopped.load() || closed.load() || claimed.load() < submittedCount.load(); });
        }
        workSleepers.fetch_sub(1);
    }
}

void OrderedPool::Work() {
#if defined(__linux__)
#if !TARVIX_UNDER_THREAD_SANITIZER
    // A table of open files of its own: every open and close of a process otherwise takes one lock
    // shared by all its threads, and with many small files that lock is what they wait on. Files
    // already open (standard output among them) stay reachable through the copy. When it fails the
    // worker simply shares the process's table.
    unshare(CLONE_FILES);
#endif
    // Credentials of its own, for a like reason: every open takes a reference on the opener's
    // credentials and every close drops it, so with one set for all threads that count is a cache
    // line every core writes. Setting keep-capabilities to the value it has changes nothing, but
    // the kernel gives the thread a copy of its own to hold it.
    const int keepCaps = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    if (keepCaps >= 0) prctl(PR_SET_KEEPCAPS, keepCaps, 0, 0, 0);
#endif
    const uint64_t ring = ringSize;
    uint64_t first = 0, end = 0;
    while (Claim(first, end)) {
        StartMoreIfWaiting();
        // These slots are this worker's alone until they are marked done: the walk writes only
        // slots behind `written + ring`, and nothing is emitted past an unfinished slot.
        for (uint64_t i = first; i < end; ++i) {
            Slot& slot = slots.get()[i % ring];
            if (!slot.job.known) {  // a known line needs no judge; it only waits for its turn
                try {
                    judge(slot.job);
                } catch (...) {  // out of memory while judging: the file is reported, not the process lost
                    slot.job.result = ScanResult{};
                    slot.job.result.error = ENOMEM;
                }
            }
            slot.done.store(i + 1);
        }
        if (FrontDone()) TryEmit();
    }
}

bool OrderedPool::FrontDone() const {
    // A slot past the last job submitted may not have been made yet.
    uint64_t w = written.load();
    return w < submittedCount.load() && slots.get()[w % ringSize].done.load() == w + 1;
}

void OrderedPool::TryEmit() {
    const uint64_t ring = ringSize;
    // One writer at a time; a thread that finds another writing leaves it the work: that one looks
    // at the front again after it lets go, and so sees a job finished meanwhile.
    while (!emitting.exchange(true)) {
        uint64_t w = written.load();
        const uint64_t submitted = submittedCount.load();
        Slot* const ringStart = slots.get();
        while (w < submitted && ringStart[w % ring].done.load() == w + 1) {
            run.push_back(&ringStart[w % ring].job);
            ++w;
        }
        if (!run.empty()) {
            emit(run);
            run.clear();
            // Only now may the walk reuse the slots.
            written.store(w);
            if (roomSleepers.load() > 0) {
                { std::lock_guard<std::mutex> lock(roomMutex); }
                roomReady.notify_all();
            }
        }
        emitting.store(false);
        if (!FrontDone()) return;
    }
}
