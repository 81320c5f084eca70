#pragma once
// A lock, a condition and a thread for the tool's own helpers (the scan's progress line): the
// standard ones elsewhere, the system's on Windows, whose mingw-w64 run-time for Windows threads
// has no std::mutex, std::condition_variable nor std::thread.
#if !defined(_WIN32)
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

class ToolMutex {
public:
    ToolMutex() = default;
    ToolMutex(const ToolMutex&) = delete;
    ToolMutex& operator=(const ToolMutex&) = delete;
#if defined(_WIN32)
    void lock();
    void unlock();

private:
    friend class ToolCondition;
    void* slim = nullptr;  // the system's slim lock, one pointer, zero when free
#else
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

private:
    friend class ToolCondition;
    std::mutex mutex;
#endif
};

// Holds a ToolMutex for its life.
class ToolLock {
public:
    explicit ToolLock(ToolMutex& m) : mutex(m) { mutex.lock(); }
    ~ToolLock() { mutex.unlock(); }
    ToolLock(const ToolLock&) = delete;
    ToolLock& operator=(const ToolLock&) = delete;

private:
    ToolMutex& mutex;
};

class ToolCondition {
public:
    ToolCondition() = default;
    ToolCondition(const ToolCondition&) = delete;
    ToolCondition& operator=(const ToolCondition&) = delete;
#if defined(_WIN32)
    void NotifyAll();
    // With `m` held: sleeps until woken or `ms` milliseconds have passed (or sooner; the caller
    // looks again at what it waits for).
    void WaitFor(ToolMutex& m, unsigned ms);

private:
    void* condition = nullptr;  // the system's condition variable, one pointer
#else
    void NotifyAll() { condition.notify_all(); }
    void WaitFor(ToolMutex& m, unsigned ms) {
        std::unique_lock<std::mutex> held(m.mutex, std::adopt_lock);
        condition.wait_for(held, std::chrono::milliseconds(ms));
        held.release();  // still held, by the caller
    }

private:
    std::condition_variable condition;
#endif
};

// One thread running `run(argument)`. It never takes Ctrl-C: the thread that started the
// command does (see InterruptWatch).
class ToolThread {
public:
    ToolThread() = default;
    ~ToolThread() { Join(); }
    ToolThread(const ToolThread&) = delete;
    ToolThread& operator=(const ToolThread&) = delete;
    // False when the system gives no thread.
    bool Start(void (*run)(void*), void* argument) noexcept;
    bool Joinable() const { return started; }
    void Join() noexcept;

private:
    bool started = false;
#if defined(_WIN32)
    void* handle = nullptr;
#else
    std::thread thread;
#endif
};
