#include "Log.h"
#include <atomic>

namespace {
std::atomic<LogSink> g_sink{nullptr};
void DefaultSink(const char16_t* message);
}  // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink); }

void LogMessage(const char16_t* message) {
    if (!message) return;
    LogSink sink = g_sink.load();
    (sink ? sink : DefaultSink)(message);
}

void LogMessage(const LogTarget& target, const char16_t* message) {
    if (!message) return;
    if (target.write) {
        target.write(target.user, message);
    } else {
        LogMessage(message);
    }
}

#if defined(_WIN32) && !defined(TARVIX_NO_HOST_LOG)
#include "WinLog.h"
namespace {
void DefaultSink(const char16_t* message) { WinLogWrite(message); }
}  // namespace
#elif defined(_WIN32)
// The API DLL imports no logging library: a message its caller did not take goes as on other
// systems, by TARVIX_LOG: unset or empty, standard error; "off", nowhere; else appended to that file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Utf.h"
namespace {
bool AppendTo(std::FILE* file, const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0;
}

void DefaultSink(const char16_t* message) {
    std::string line = Utf16ToUtf8(message);
    line += '\n';
    const char* target = std::getenv("TARVIX_LOG");
    if (target && std::strcmp(target, "off") == 0) return;
    if (target && *target) {
        if (std::FILE* file = std::fopen(target, "ab")) {
            const bool written = AppendTo(file, line);
            std::fclose(file);
            if (written) return;
        }
    }
    AppendTo(stderr, line);
}
}  // namespace
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Utf.h"
namespace {
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// TARVIX_LOG decides where a message goes: unset or empty, standard error; "off", nowhere; anything
// else names a file the line is appended to. The file is opened for each message (they are rare),
// so the library holds no descriptor between calls; the line goes out in one append.
void DefaultSink(const char16_t* message) {
    std::string line = Utf16ToUtf8(message);
    line += '\n';
    const char* target = std::getenv("TARVIX_LOG");
    if (target && std::strcmp(target, "off") == 0) return;
    if (target && *target) {
        // A symbolic link is not followed and a FIFO without a reader is not waited on.
        int fd = open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd >= 0) {
            bool written = WriteAll(fd, line);
            close(fd);
            if (written) return;
        }
        // A log that cannot be written must not swallow the message: it goes to standard error.
    }
    fwrite(line.data(), 1, line.size(), stderr);
}
}  // namespace
#endif
