#pragma once
// The few Windows API functions and constants the library calls, declared by hand so that the
// library needs no platform SDK headers. Only meaningful when building for Windows.
#if defined(_WIN32)
#include <cstdint>

extern "C" {

// kernel32: converts multibyte text of a code page to UTF-16; returns the wide characters
// written (0 on failure).
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned int codePage, unsigned long flags,
                                                        const char* multiByte, int multiByteCount, wchar_t* wide,
                                                        int wideCount);

// The offset of a read on a handle opened for ordinary (not overlapped) access: the read
// happens at this offset and completes before ReadFile returns.
struct WinOverlapped {
    uintptr_t internal;
    uintptr_t internalHigh;
    unsigned long offset;
    unsigned long offsetHigh;
    void* event;
};

// kernel32: files by handle.
__declspec(dllimport) void* __stdcall CreateFileW(const wchar_t* fileName, unsigned long desiredAccess,
                                                  unsigned long shareMode, void* securityAttributes,
                                                  unsigned long creationDisposition, unsigned long flagsAndAttributes,
                                                  void* templateFile);
__declspec(dllimport) int __stdcall ReadFile(void* file, void* buffer, unsigned long bytesToRead,
                                             unsigned long* bytesRead, WinOverlapped* overlapped);
__declspec(dllimport) int __stdcall GetFileSizeEx(void* file, long long* size);
__declspec(dllimport) unsigned long __stdcall GetFileType(void* file);
// The start of BY_HANDLE_FILE_INFORMATION: its attributes, then fields the library does not read.
struct WinFileInformation {
    unsigned long fileAttributes;
    unsigned long rest[12];
};
__declspec(dllimport) int __stdcall GetFileInformationByHandle(void* file, WinFileInformation* information);
__declspec(dllimport) int __stdcall CloseHandle(void* object);
__declspec(dllimport) unsigned long __stdcall GetLastError();
// kernel32: the system's message for an error code, in the user's language (languageId 0).
__declspec(dllimport) unsigned long __stdcall FormatMessageW(unsigned long flags, const void* source,
                                                             unsigned long messageId, unsigned long languageId,
                                                             wchar_t* buffer, unsigned long size, void* arguments);

}  // extern "C"

// The system's current ANSI code page.
constexpr unsigned int kAnsiCodePage = 0;

constexpr unsigned long kGenericRead = 0x80000000ul;
constexpr unsigned long kFileShareRead = 0x1;
constexpr unsigned long kFileShareWrite = 0x2;
constexpr unsigned long kOpenExisting = 3;
constexpr unsigned long kFileAttributeNormal = 0x80;
constexpr unsigned long kFileAttributeReparsePoint = 0x400;
constexpr unsigned long kFileFlagOpenReparsePoint = 0x00200000ul;
constexpr unsigned long kFileTypeDisk = 1;
constexpr unsigned long kFormatMessageIgnoreInserts = 0x200;
constexpr unsigned long kFormatMessageFromSystem = 0x1000;
constexpr unsigned long kErrorFileNotFound = 2;
constexpr unsigned long kErrorPathNotFound = 3;
constexpr unsigned long kErrorTooManyOpenFiles = 4;
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorNotEnoughMemory = 8;
constexpr unsigned long kErrorOutOfMemory = 14;
constexpr unsigned long kErrorSharingViolation = 32;
constexpr unsigned long kErrorLockViolation = 33;
constexpr unsigned long kErrorHandleEof = 38;
constexpr unsigned long kErrorBadNetPath = 53;
constexpr unsigned long kErrorBadNetName = 67;
constexpr unsigned long kErrorInvalidParameter = 87;
constexpr unsigned long kErrorInvalidName = 123;
constexpr unsigned long kErrorFilenameExceedsRange = 206;
constexpr unsigned long kErrorDirectory = 267;
constexpr unsigned long kErrorNoUnicodeTranslation = 1113;
constexpr unsigned long kErrorCantResolveFilename = 1921;
inline bool IsInvalidHandle(void* handle) { return reinterpret_cast<intptr_t>(handle) == -1; }

#endif
