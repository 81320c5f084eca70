#include "WinLog.h"

#if defined(_WIN32) && !defined(TARVIX_NO_HOST_LOG)
// Orvel_Log.DLL exports this function by ordinal 2 only; the import library built from
// windows/Orvel_Log.def binds our name to that ordinal. The caller cleans the stack and the
// result carries nothing we use.
extern "C" __declspec(dllimport) int __cdecl OrvelLogWrite(const wchar_t* message);

void WinLogWrite(const char16_t* message) {
    // char16_t and wchar_t are both UTF-16 code units on Windows.
    OrvelLogWrite(reinterpret_cast<const wchar_t*>(message));
}
#endif
