// The Windows side of InputWait.h: a pipe is asked how much it holds (PeekNamedPipe) before it is
// read, so that a request to stop is seen while it is empty; a console is waited on, and a file is
// simply read.
#if defined(_WIN32)
#include <cerrno>
#include "InputWait.h"
#include "WinApi.h"

namespace {
// How long a wait sleeps between two looks at a pipe and at `stop`.
constexpr unsigned long kPipePollMs = 10;
constexpr unsigned long kStopPollMs = 200;

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }
}  // namespace

int64_t ReadWhenReady(NativeFile file, char* buffer, size_t size, const std::atomic<bool>* stop,
                      void (*beforeWait)(void* user), void* user, int& error) {
    error = 0;
    void* h = reinterpret_cast<void*>(file.handle);
    if (Stopped(stop)) return -1;
    const unsigned long type = GetFileType(h);
    bool waited = false;
    if (type == kFileTypePipe) {
        for (;;) {
            unsigned long available = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) {
                const unsigned long code = GetLastError();
                if (code == kErrorBrokenPipe) return 0;  // the writer is done
                // A pipe that cannot be asked (Wine's over a POSIX pipe) is read as it comes: the
                // read waits, and what was found so far goes on meanwhile.
                if (beforeWait) beforeWait(user);
                break;
            }
            if (available > 0) break;
            if (!waited && beforeWait) beforeWait(user);
            waited = true;
            Sleep(kPipePollMs);
            if (Stopped(stop)) return -1;
        }
    } else if (type == kFileTypeChar) {
        // A console is signalled when input is there.
        while (WaitForSingleObject(h, kStopPollMs) != kWaitObject0) {
            if (!waited && beforeWait) beforeWait(user);
            waited = true;
            if (Stopped(stop)) return -1;
        }
    }
    const unsigned long ask = size > 0x40000000 ? 0x40000000ul : static_cast<unsigned long>(size);
    unsigned long got = 0;
    if (!ReadFile(h, buffer, ask, &got, nullptr)) {
        const unsigned long code = GetLastError();
        if (code == kErrorBrokenPipe || code == kErrorHandleEof) return 0;
        error = ErrnoOfWindowsError(code);
        return -1;
    }
    return got;
}
#endif
