#pragma once
// How the tool meets the system it runs on: its arguments, its standard streams and Ctrl-C.
// Every command writes through WriteText, so that the bytes are the same everywhere and a
// Windows console still shows the characters.
#include <cstdio>
#include <string_view>

// Sets standard output and error up before anything is written: on Windows, bytes pass
// unchanged and a stream that is a console is written as characters. Elsewhere nothing to do.
void PrepareStandardStreams();
#if defined(_WIN32)
// Runs `run` with the wide command line of wmain as UTF-8 arguments.
int RunWithWideArguments(int argc, wchar_t** argv, int (*run)(int argc, char** argv));
#endif

// Writes UTF-8 `text` to `stream` (stdout or stderr). Redirected, the bytes go out unchanged
// (on Windows too: no carriage return is added); to a Windows console, as its characters. False
// when the write failed, with errno set.
bool WriteText(std::FILE* stream, std::string_view text);
// Formats as printf does, then WriteText.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
bool PrintText(std::FILE* stream, const char* format, ...);
