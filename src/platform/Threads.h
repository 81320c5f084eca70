#pragma once
// Threads for the library's own work (the scan's workers and listing readers), on every system:
// the standard threads elsewhere, the system's threads on Windows, whose mingw-w64 run-time for
// Windows threads has no std::thread.
#include <cstdint>

class PlatformThread {
public:
    PlatformThread() = default;
    ~PlatformThread();  // joins a thread still running
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;
    PlatformThread(PlatformThread&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
    PlatformThread& operator=(PlatformThread&& other) noexcept;

    // Starts `run(argument)` on a new thread. The thread never takes the interrupt signal (Ctrl-C
    // on POSIX): a read interrupted there would fail a file, and the thread that starts a scan is
    // the one that sees it. False when the system gives no thread (or no memory for one).
    bool Start(void (*run)(void*), void* argument) noexcept;
    bool Joinable() const { return handle != nullptr; }
    void Join() noexcept;

private:
    void* handle = nullptr;
};

// Called first on a worker thread that opens many files: where the system allows, the thread gets
// a table of open files and credentials of its own, so that the opens and closes of many threads
// do not all wait on one lock and one shared count (Linux). Does nothing elsewhere, or where it
// fails. Files already open stay reachable.
void PrepareFileWorkerThread() noexcept;

// A short pause in a loop that waits for another thread without sleeping.
void CpuRelax() noexcept;

// The hardware threads of the machine, at least 1.
unsigned HardwareThreadCount() noexcept;
