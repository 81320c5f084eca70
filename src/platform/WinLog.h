#pragma once
// Hands one diagnostic message (a zero-terminated UTF-16 string) to the host's logging library,
// Orvel_Log.DLL. Windows only, and not in the API DLL (TARVIX_NO_HOST_LOG), which logs without it.
#if defined(_WIN32) && !defined(TARVIX_NO_HOST_LOG)
void WinLogWrite(const char16_t* message);
#endif
