#pragma once
// The few Windows API functions and constants the library calls, declared by hand so that the
// library needs no platform SDK headers. Only meaningful when building for Windows.
#if defined(_WIN32)

extern "C" {

// kernel32: converts multibyte text of a code page to UTF-16; returns the wide characters
// written (0 on failure).
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned int codePage, unsigned long flags,
                                                        const char* multiByte, int multiByteCount,
                                                        wchar_t* wide, int wideCount);

}  // extern "C"

// The system's current ANSI code page.
constexpr unsigned int kAnsiCodePage = 0;

#endif
