#pragma once
// Hands one diagnostic message (a zero-terminated UTF-16 string) to the host's logging library,
// Orvel_Log.DLL. Windows only.
#if defined(_WIN32)
void WinLogWrite(const char16_t* message);
#endif
