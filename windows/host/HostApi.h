/*
 * Lets a program load a DLL, look up its exports, open files and run threads; modules, files and
 * threads are all void*, so the compiler won't catch a module passed to CloseHandle.
 */
#pragma once
// The Windows API functions the test host calls, declared by hand (no platform SDK headers).
#include <cstdint>

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* fileName);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* procName);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
// Failure comes back as InvalidHandle(), not null as from LoadLibraryW and CreateThread, so a null
// test would miss it.
__declspec(dllimport) void* __stdcall CreateFileW(const wchar_t* fileName, unsigned long access,
                                                  unsigned long shareMode, void* security, unsigned long disposition,
                                                  unsigned long flags, void* templateFile);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
// Read this right after the failing call, since later API calls on the same thread can overwrite
// it.
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) void* __stdcall CreateThread(void* security, uintptr_t stackSize,
                                                   unsigned long(__stdcall* start)(void* parameter), void* parameter,
                                                   unsigned long flags, unsigned long* threadId);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long milliseconds);
}

constexpr unsigned long kGenericRead = 0x80000000ul;
constexpr unsigned long kGenericWrite = 0x40000000ul;
constexpr unsigned long kFileShareRead = 0x1;
constexpr unsigned long kFileShareWrite = 0x2;
constexpr unsigned long kOpenExisting = 3;
constexpr unsigned long kFileAttributeNormal = 0x80;
constexpr unsigned long kInfinite = 0xFFFFFFFFul;
// Going through intptr_t widens -1 to pointer size, so every bit is set in 32-bit and 64-bit
// builds alike.
inline void* InvalidHandle() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }

// GetProcAddress takes an ordinal in place of a name when the value fits in 16 bits.
inline const char* OrdinalName(uint16_t ordinal) {
    // Ordinal 2 becomes the pointer value 2, which must never be read as a string.
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal));
}
