#pragma once
// The terminal around the tool, as a command with a live line needs it: whether a stream is one,
// how wide it is, and Ctrl-C.
#include <cstddef>
#include <cstdio>
#include <string>
#include "tarvix.h"

// True when `stream` (stdout or stderr) is a terminal (Windows: a console).
bool IsTerminal(std::FILE* stream);
// The columns of the terminal behind `stream`, or `otherwise` when it is none or will not say.
size_t TerminalColumns(std::FILE* stream, size_t otherwise);

// While it lives, Ctrl-C (SIGINT; on Windows the console's Ctrl-C and Ctrl-Break) calls
// `onInterrupt` once, from a signal handler or the system's own thread: it may only set
// lock-free atomics. A second Ctrl-C ends the process as usual.
class InterruptWatch {
public:
    explicit InterruptWatch(void (*onInterrupt)());
    ~InterruptWatch() { End(); }
    // From here on Ctrl-C does what it did before.
    void End();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    bool watching = true;
};

// A list of names to read (the scan's --files-from): "-" is standard input, anything else is
// opened for reading. False when it cannot be read, or is a directory, with the system's words
// for why in `reason`.
bool OpenListForReading(const char* path, tarvix_file& file, std::string& reason);
// Closes what OpenListForReading opened (standard input is left open).
void CloseList(tarvix_file file, const char* path);
