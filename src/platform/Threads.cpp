#include "Threads.h"
#include <new>
#include <utility>

#if defined(_WIN32)
extern "C" {
// kernel32: threads.
__declspec(dllimport) void* __stdcall CreateThread(void* attributes, size_t stackSize,
                                                   unsigned long(__stdcall* start)(void*), void* parameter,
                                                   unsigned long flags, unsigned long* threadId);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long ms);
__declspec(dllimport) int __stdcall CloseHandle(void* object);
__declspec(dllimport) int __stdcall SwitchToThread();
__declspec(dllimport) unsigned long __stdcall GetActiveProcessorCount(unsigned short group);
}
#else
#include <pthread.h>
#include <signal.h>
#include <thread>
#endif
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

namespace {
struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

#if defined(_WIN32)
unsigned long __stdcall Trampoline(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.run(start.argument);
    return 0;
}
#endif
}  // namespace

PlatformThread::~PlatformThread() { Join(); }

PlatformThread& PlatformThread::operator=(PlatformThread&& other) noexcept {
    if (this != &other) {
        Join();
        handle = other.handle;
        other.handle = nullptr;
    }
    return *this;
}

#if defined(_WIN32)
bool PlatformThread::Start(void (*run)(void*), void* argument) noexcept {
    Join();
    ThreadStart* start = new (std::nothrow) ThreadStart{run, argument};
    if (!start) return false;
    handle = CreateThread(nullptr, 0, Trampoline, start, 0, nullptr);
    if (!handle) {
        delete start;
        return false;
    }
    return true;
}

void PlatformThread::Join() noexcept {
    if (!handle) return;
    WaitForSingleObject(handle, 0xFFFFFFFFul);
    CloseHandle(handle);
    handle = nullptr;
}

void PrepareFileWorkerThread() noexcept {}

void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    SwitchToThread();
#endif
}

unsigned HardwareThreadCount() noexcept {
    const unsigned long n = GetActiveProcessorCount(0xFFFF);  // every processor group
    return n == 0 ? 1 : static_cast<unsigned>(n);
}
#else
bool PlatformThread::Start(void (*run)(void*), void* argument) noexcept {
    Join();
    // The new thread inherits the mask of the one that starts it.
    sigset_t intOnly, previous;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intOnly, &previous);
    std::thread* thread = nullptr;
    try {
        thread = new std::thread(run, argument);
    } catch (...) {  // no thread (a limit on processes) or no memory for one
        thread = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    handle = thread;
    return thread != nullptr;
}

void PlatformThread::Join() noexcept {
    if (!handle) return;
    std::thread* thread = static_cast<std::thread*>(handle);
    handle = nullptr;
    try {
        thread->join();
    } catch (...) {  // only a thread joining itself fails, which the library never does
    }
    delete thread;
}

void PrepareFileWorkerThread() noexcept {
#if defined(__linux__)
#if !TARVIX_UNDER_THREAD_SANITIZER
    // A table of open files of its own: every open and close of a process otherwise takes one lock
    // shared by all its threads, and with many small files that lock is what they wait on. Files
    // already open (standard output among them) stay reachable through the copy. When it fails the
    // thread simply shares the process's table.
    unshare(CLONE_FILES);
#endif
    // Credentials of its own, for a like reason: every open takes a reference on the opener's
    // credentials and every close drops it, so with one set for all threads that count is a cache
    // line every core writes. Setting keep-capabilities to the value it has changes nothing, but
    // the kernel gives the thread a copy of its own to hold it.
    const int keepCaps = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    if (keepCaps >= 0) prctl(PR_SET_KEEPCAPS, keepCaps, 0, 0, 0);
#endif
}

void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

unsigned HardwareThreadCount() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}
#endif
