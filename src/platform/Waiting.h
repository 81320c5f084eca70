#pragma once
// A mutex and a condition variable for the library's few waits. The C++ run-time of mingw-w64
// built for Windows threads has no std::mutex nor std::condition_variable, so on Windows they are
// the system's slim lock and condition variable (kernel32); elsewhere the standard ones.
#if defined(_WIN32)
extern "C" {
// kernel32: a slim lock and a condition variable, each one pointer, zero when unused.
__declspec(dllimport) void __stdcall AcquireSRWLockExclusive(void** lock);
__declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(void** lock);
__declspec(dllimport) int __stdcall SleepConditionVariableSRW(void** condition, void** lock, unsigned long ms,
                                                              unsigned long flags);
__declspec(dllimport) void __stdcall WakeAllConditionVariable(void** condition);
__declspec(dllimport) void __stdcall WakeConditionVariable(void** condition);
}

class WaitMutex {
public:
    void Lock() { AcquireSRWLockExclusive(&slim); }
    void Unlock() { ReleaseSRWLockExclusive(&slim); }

private:
    friend class WaitCondition;
    void* slim = nullptr;
};

class WaitCondition {
public:
    void NotifyAll() { WakeAllConditionVariable(&condition); }
    void NotifyOne() { WakeConditionVariable(&condition); }
    // With `mutex` held: waits until `ready()` is true, the mutex released while asleep.
    template <class Ready>
    void Wait(WaitMutex& mutex, Ready ready) {
        while (!ready()) SleepConditionVariableSRW(&condition, &mutex.slim, 0xFFFFFFFFul, 0);
    }
    // With `mutex` held: sleeps until woken or `ms` milliseconds have passed (or sooner: the
    // caller looks at what it waits for again).
    void WaitFor(WaitMutex& mutex, unsigned ms) { SleepConditionVariableSRW(&condition, &mutex.slim, ms, 0); }

private:
    void* condition = nullptr;
};
#else
#include <chrono>
#include <condition_variable>
#include <mutex>

class WaitMutex {
public:
    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }

private:
    friend class WaitCondition;
    std::mutex mutex;
};

class WaitCondition {
public:
    void NotifyAll() { condition.notify_all(); }
    void NotifyOne() { condition.notify_one(); }
    // With `mutex` held: waits until `ready()` is true, the mutex released while asleep.
    template <class Ready>
    void Wait(WaitMutex& mutex, Ready ready) {
        std::unique_lock<std::mutex> held(mutex.mutex, std::adopt_lock);
        condition.wait(held, ready);
        held.release();  // still held: the caller's WaitLock unlocks it
    }
    // With `mutex` held: sleeps until woken or `ms` milliseconds have passed (or sooner: the
    // caller looks at what it waits for again).
    void WaitFor(WaitMutex& mutex, unsigned ms) {
        std::unique_lock<std::mutex> held(mutex.mutex, std::adopt_lock);
        condition.wait_for(held, std::chrono::milliseconds(ms));
        held.release();
    }

private:
    std::condition_variable condition;
};
#endif

// Holds a WaitMutex from its construction to its end, or to Unlock.
class WaitLock {
public:
    explicit WaitLock(WaitMutex& m) : mutex(&m) { m.Lock(); }
    ~WaitLock() {
        if (mutex) mutex->Unlock();
    }
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;
    void Unlock() {
        mutex->Unlock();
        mutex = nullptr;
    }

private:
    WaitMutex* mutex;
};
