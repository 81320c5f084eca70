#pragma once

// Sends one diagnostic message (a zero-terminated UTF-16 string) to the log.
// The shared library writes it as one UTF-8 line to standard error on POSIX (or, by the environment
// variable TARVIX_LOG, to no place ("off") or appended to a file) and hands it to the host's logging
// library on Windows; a program linking the core may collect it instead.
void LogMessage(const char16_t* message);

// Where the messages of one parse go: a host's function and its pointer. Without a function they
// go where LogMessage sends them.
struct LogTarget {
    void (*write)(void* user, const char16_t* message) = nullptr;
    void* user = nullptr;
};
void LogMessage(const LogTarget& target, const char16_t* message);

using LogSink = void (*)(const char16_t* message);
// Replaces where messages go; null restores the default.
void SetLogSink(LogSink sink);
