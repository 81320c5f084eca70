#include "OrderedPool.h"
#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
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

}  // namespace

OrderedPool::OrderedPool(unsigned workers, size_t ring, Judge judgeFn, Emit emitFn, const std::atomic<bool>* stop)
    : judge(std::move(judgeFn)),
      emit(std::move(emitFn)),
      stopAsked(stop),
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
    // Ctrl-C is for the walk's thread to see (PlatformThread keeps it off every worker): a read
    // interrupted on a worker would fail its file.
    if (!first.Start(WorkOn, this)) throw std::runtime_error("cannot start a worker thread");
}

void OrderedPool::WorkOn(void* pool) { static_cast<OrderedPool*>(pool)->Work(); }

void OrderedPool::StartMoreIfWaiting() {
    const unsigned running = workerCountSeen.load(std::memory_order_relaxed);
    if (running >= workerCount) return;
    const uint64_t waiting = submittedCount.load() - claimed.load();
    if (waiting < kWaitingPerWorker * running) return;
    WaitLock lock(startMutex);
    if (startsClosed) return;
    // Counted in the list even once Finish has taken them out to join: the list only grows.
    const unsigned now = static_cast<unsigned>(others.size() + 1);
    // Doubled at most at each step, so a long scan has all its workers after a few batches.
    const unsigned add = std::min(now, workerCount - now);
    // The system may refuse some threads (a limit on processes): the pool works with those it got.
    try {
        for (unsigned i = 0; i < add; ++i) {
            others.emplace_back();
            if (!others.back().Start(WorkOn, this)) {
                others.pop_back();
                startsClosed = true;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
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
    slot.result.moreSchemes = job.result.moreSchemes;
    slot.result.reportIncomplete = job.result.reportIncomplete;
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
            {
                WaitLock lock(roomMutex);
                while (submitted - written.load() >= ring && !stopped.load()) {
                    if (stop && stop->load()) break;
                    roomReady.WaitFor(roomMutex, 50);
                }
            }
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
    { WaitLock lock(workMutex); }
    // One at a time: a worker that wakes and leaves jobs behind wakes the next.
    workReady.NotifyOne();
}

void OrderedPool::Stop() {
    stopped.store(true);
    { WaitLock lock(workMutex); }
    workReady.NotifyAll();
    { WaitLock lock(roomMutex); }
    roomReady.NotifyAll();
}

void OrderedPool::Finish() {
    // Staged jobs go out first (the workers start with them if none were started yet).
    if (!staged.empty() && (!started || first.Joinable())) Flush();
    closed.store(true);
    { WaitLock lock(workMutex); }
    workReady.NotifyAll();
    first.Join();
    // Workers still draining the queue may start others meanwhile: each is taken out of the list
    // and joined in turn, and once every one started has ended, none is left to start more.
    for (size_t i = 0;; ++i) {
        PlatformThread t;
        {
            WaitLock lock(startMutex);
            if (i == others.size()) {
                startsClosed = true;
                break;
            }
            t = std::move(others[i]);
        }
        t.Join();
    }
    others.clear();
    // Every job taken is finished now; what is left of the front goes out here.
    TryEmit();
}

bool OrderedPool::Claim(uint64_t& first, uint64_t& end) {
    int spins = 0;
    for (;;) {
        // Asked to stop, the workers leave the jobs not yet taken: those taken are finished.
        if (stopped.load() || (stopAsked && stopAsked->load())) return false;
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
            WaitLock lock(workMutex);
            workReady.Wait(workMutex, [this] {
                return stopped.load() || closed.load() || claimed.load() < submittedCount.load();
            });
        }
        workSleepers.fetch_sub(1);
    }
}

void OrderedPool::Work() {
    // Each worker opens and closes many files: on Linux it takes a table of open files and
    // credentials of its own, so that the workers do not all wait on the process's one lock.
    PrepareFileWorkerThread();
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
                { WaitLock lock(roomMutex); }
                roomReady.NotifyAll();
            }
        }
        emitting.store(false);
        if (!FrontDone()) return;
    }
}
