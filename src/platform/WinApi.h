#pragma once
// The few Windows API functions and constants the library calls, declared by hand so that the
// library needs no platform SDK headers. Only meaningful when building for Windows.
#if defined(_WIN32)
#include <cstdint>
#include <string>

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
// FILE_ATTRIBUTE_TAG_INFO: the attributes and, for a reparse point, its tag.
struct WinAttributeTagInfo {
    unsigned long fileAttributes;
    unsigned long reparseTag;
};
__declspec(dllimport) int __stdcall GetFileInformationByHandleEx(void* file, int infoClass, void* information,
                                                                 unsigned long size);
__declspec(dllimport) unsigned long __stdcall GetLastError();
// kernel32: the system's message for an error code, in the user's language (languageId 0).
__declspec(dllimport) unsigned long __stdcall FormatMessageW(unsigned long flags, const void* source,
                                                             unsigned long messageId, unsigned long languageId,
                                                             wchar_t* buffer, unsigned long size, void* arguments);

// kernel32: directories. WIN32_FIND_DATAW, whose dwReserved0 holds the reparse tag of an entry
// that is a reparse point.
struct WinFindData {
    unsigned long fileAttributes;
    unsigned long times[6];
    unsigned long fileSizeHigh;
    unsigned long fileSizeLow;
    unsigned long reparseTag;
    unsigned long reserved1;
    wchar_t fileName[260];
    wchar_t alternateFileName[14];
};
__declspec(dllimport) void* __stdcall FindFirstFileExW(const wchar_t* fileName, int infoLevel, WinFindData* data,
                                                       int searchOp, void* searchFilter, unsigned long flags);
__declspec(dllimport) int __stdcall FindNextFileW(void* find, WinFindData* data);
__declspec(dllimport) int __stdcall FindClose(void* find);
__declspec(dllimport) unsigned long __stdcall GetFullPathNameW(const wchar_t* fileName, unsigned long size,
                                                               wchar_t* buffer, wchar_t** filePart);
// kernel32: pipes, waits and pauses (the scan's list of paths).
__declspec(dllimport) int __stdcall PeekNamedPipe(void* pipe, void* buffer, unsigned long size, unsigned long* read,
                                                  unsigned long* available, unsigned long* leftThisMessage);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long ms);
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);

}  // extern "C"

// The errno of a Windows error, as the rest of the library and the callers of the API know them
// (ENOENT, EACCES, EBUSY, ...; EIO for the rest).
int ErrnoOfWindowsError(unsigned long error);
// A UTF-8 path as Windows opens it at any length: made absolute against the current directory
// (GetFullPathNameW, which also takes '/' for '\') and put in its long form (LongPathForm).
std::u16string SystemPathOf(const std::string& path);

// The system's current ANSI code page.
constexpr unsigned int kAnsiCodePage = 0;

constexpr unsigned long kGenericRead = 0x80000000ul;
constexpr unsigned long kFileShareRead = 0x1;
constexpr unsigned long kFileShareWrite = 0x2;
constexpr unsigned long kOpenExisting = 3;
constexpr unsigned long kFileAttributeNormal = 0x80;
constexpr unsigned long kFileAttributeReparsePoint = 0x400;
constexpr unsigned long kFileFlagOpenReparsePoint = 0x00200000ul;
constexpr unsigned long kFileFlagBackupSemantics = 0x02000000ul;  // opens a directory
constexpr unsigned long kFileShareDelete = 0x4;
constexpr unsigned long kFileAttributeDirectory = 0x10;
constexpr unsigned long kFileTypeDisk = 1;
constexpr unsigned long kFileTypeChar = 2;
constexpr unsigned long kFileTypePipe = 3;
constexpr int kFileAttributeTagInfo = 9;
constexpr int kFindExInfoBasic = 1;
constexpr int kFindExSearchNameMatch = 0;
constexpr unsigned long kFindFirstExLargeFetch = 2;
constexpr unsigned long kWaitObject0 = 0;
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
constexpr unsigned long kErrorNoMoreFiles = 18;
constexpr unsigned long kErrorHandleEof = 38;
constexpr unsigned long kErrorBrokenPipe = 109;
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
