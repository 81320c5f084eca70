/*
 * Tells whether a standard stream is a terminal and how wide it is, turns Ctrl-C into a callback,
 * opens a list of names and runs helper threads, once with the Windows API and once with POSIX
 * calls. InterruptWatch stores its callback in g_onInterrupt, where the system's handler finds it,
 * and End puts the former behaviour back. A list that was opened must be closed with the same
 * path, since the path alone tells standard input from a file. The Windows half also holds the
 * bodies of the lock and the condition, which the header defines inline elsewhere.
 */
#include "Terminal.h"
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include "ToolThreads.h"
#include "WideText.h"

namespace {
// One slot for the whole process, since the system hands the handler no pointer of ours. Only one
// InterruptWatch may therefore be active at a time: a second would replace the callback, and
// ending either clears it.
std::atomic<void (*)()> g_onInterrupt{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "the interrupt handler needs a lock-free pointer");
}  // namespace

#if defined(_WIN32)
#include <windows.h>

namespace {
HANDLE HandleOf(std::FILE* stream) {
    return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : stream == stdout ? STD_OUTPUT_HANDLE : STD_INPUT_HANDLE);
}

std::atomic<int> g_interrupts{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
    // FALSE passes the event on to the next handler, so closing the console window or logging off
    // keeps its usual effect.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The first is handled; the next goes to the system's handler, which ends the process.
    if (g_interrupts.fetch_add(1) > 0) return FALSE;
    // Loaded once into a local, so that End clearing the slot on another thread cannot come
    // between the test and the call.
    if (void (*call)() = g_onInterrupt.load()) call();
    return TRUE;
}

// Owns the pair that Start allocated, which must outlive Start because the thread may begin later.
unsigned long __stdcall ThreadMain(void* p) {
    auto* start = static_cast<std::pair<void (*)(void*), void*>*>(p);
    start->first(start->second);
    delete start;
    return 0;
}
}  // namespace

bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    HANDLE h = HandleOf(stream);
    // NUL is a character device too, so the file type does not settle it; GetConsoleMode fails for
    // NUL.
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

size_t TerminalColumns(std::FILE* stream, size_t otherwise) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return otherwise;
    // Both edges lie inside the window: Left 0 and Right 119 give 120 columns.
    const long columns = static_cast<long>(info.srWindow.Right) - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<size_t>(columns) : otherwise;
}

InterruptWatch::InterruptWatch(void (*onInterrupt)()) {
    // Count and callback are set before the handler is registered, so a press right afterwards
    // finds both ready. The reset gives a later watch its own first press.
    g_interrupts.store(0);
    g_onInterrupt.store(onInterrupt);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void InterruptWatch::End() {
    if (!watching) return;
    watching = false;
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_onInterrupt.store(nullptr);
}

namespace {
// The system's message for a Windows error, without its line break.
std::string SystemMessage(DWORD code) {
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
    if (n == 0) return "error " + std::to_string(code);
    // In bounds: the count leaves out the terminator, so n is at most 511.
    text[n] = 0;
    return WideToUtf8(reinterpret_cast<const char16_t*>(text));
}
}  // namespace

bool OpenListForReading(const char* path, tarvix_file& file, std::string& reason) {
    if (std::strcmp(path, "-") == 0) {
        file = GetStdHandle(STD_INPUT_HANDLE);
        return true;
    }
    const std::u16string wide = Utf8ToWide(path);
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too, so that the check below can name
    // the real reason; without it the open itself would fail with a less telling error.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = SystemMessage(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        reason = std::strerror(EISDIR);  // the system has no message of its own for it
        return false;
    }
    file = h;
    return true;
}

void CloseList(tarvix_file file, const char* path) {
    if (std::strcmp(path, "-") != 0) CloseHandle(file);
}

// SRWLOCK and CONDITION_VARIABLE are each one pointer.
void ToolMutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&slim)); }
void ToolMutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&slim)); }
void ToolCondition::NotifyAll() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition)); }
void ToolCondition::WaitFor(ToolMutex& m, unsigned ms) {
    // The last 0 says that the lock is held exclusively, as ToolMutex::lock takes it. It is
    // released during the sleep and held again on return.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition), reinterpret_cast<PSRWLOCK>(&m.slim),
                              ms, 0);
}

bool ToolThread::Start(void (*run)(void*), void* argument) noexcept {
    // Waits for an earlier run to end, whose handle would otherwise be overwritten and lost.
    Join();
    auto* start = new (std::nothrow) std::pair<void (*)(void*), void*>(run, argument);
    if (!start) return false;
    handle = CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr);
    if (!handle) {
        // No thread took the pair over, so it is still ours to free.
        delete start;
        return false;
    }
    started = true;
    return true;
}

void ToolThread::Join() noexcept {
    if (!started) return;
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    handle = nullptr;
    started = false;
}
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct sigaction g_previous;

extern "C" void OnInterruptSignal(int) {
    if (void (*call)() = g_onInterrupt.load()) call();
}

int DescriptorOf(std::FILE* stream) {
    return stream == stderr ? STDERR_FILENO : stream == stdout ? STDOUT_FILENO : STDIN_FILENO;
}
}  // namespace

bool IsTerminal(std::FILE* stream) { return isatty(DescriptorOf(stream)) != 0; }

size_t TerminalColumns(std::FILE* stream, size_t otherwise) {
    struct winsize ws;
    return ioctl(DescriptorOf(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : otherwise;
}

InterruptWatch::InterruptWatch(void (*onInterrupt)()) {
    // Stored before sigaction, so that the first signal already finds the callback.
    g_onInterrupt.store(onInterrupt);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the process at once
    sigaction(SIGINT, &action, &g_previous);
}

void InterruptWatch::End() {
    if (!watching) return;
    watching = false;
    sigaction(SIGINT, &g_previous, nullptr);
    g_onInterrupt.store(nullptr);
}

bool OpenListForReading(const char* path, tarvix_file& file, std::string& reason) {
    if (std::strcmp(path, "-") == 0) {
        file = STDIN_FILENO;
        return true;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // The error is picked up before close can change errno. 0 means that the path opened and is no
    // directory.
    const int error = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        if (fd >= 0) close(fd);
        reason = std::strerror(error);
        return false;
    }
    file = fd;
    return true;
}

void CloseList(tarvix_file file, const char* path) {
    if (std::strcmp(path, "-") != 0) close(file);
}

bool ToolThread::Start(void (*run)(void*), void* argument) noexcept {
    Join();
    // The new thread inherits the mask of the one that starts it: Ctrl-C stays with this one.
    sigset_t intOnly, previous;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intOnly, &previous);
    try {
        thread = std::thread(run, argument);
        started = true;
    } catch (...) {  // no thread to spare
        started = false;
    }
    // Reached whether or not the thread started; otherwise this thread would stay deaf to Ctrl-C.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

void ToolThread::Join() noexcept {
    if (!started) return;
    // Cleared first, so that a later Join, such as the destructor's, returns at once.
    started = false;
    try {
        thread.join();
    } catch (...) {  // only a thread joining itself fails, which the tool never does
    }
}
#endif
