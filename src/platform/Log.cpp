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

#if defined(_WIN32)
#include "WinLog.h"
namespace {
void DefaultSink(const char16_t* message) { WinLogWrite(message); }
}  // namespace
#else
#include <cstdio>
#include <string>
#include "Utf.h"
namespace {
void DefaultSink(const char16_t* message) {
    std::string line = Utf16ToUtf8(message);
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
}
}  // namespace
#endif
