#pragma once
#include <cstddef>
#include <cstdint>

// errno after an open refused because the path names something other than a regular file
// (a FIFO, a socket, a device): judging such a thing could block or never end. A directory is
// refused with EISDIR. The value lies far above the system's own error numbers.
constexpr int kErrorNotRegularFile = 0x10000;
// The system's text for an open error, including kErrorNotRegularFile.
const char* OpenErrorText(int error);
// The same text copied into `out` (cut to `size`, always terminated), safe from many threads at once.
void OpenErrorTextInto(int error, char* out, size_t size);

// An open file of the system: a descriptor on POSIX, a handle on Windows. Opened read-only and
// shared: other processes may keep the file open for reading and writing meanwhile, and it is
// never locked.
struct NativeFile {
    intptr_t handle = -1;
    // The size the open saw when it checked the file (-1: not known); saves asking again at once.
    int64_t sizeAtOpen = -1;
    bool IsOpen() const { return handle != -1; }
};

// Opens a zero-terminated UTF-16 path. Only regular files (Windows: disk files) are opened, and
// the open never waits (a FIFO without a writer is refused at once). False on failure, with errno
// set (EILSEQ for a path that holds an unpaired surrogate).
bool OpenFileForSharedRead(const char16_t* path, NativeFile& file);
// How a name in the system's own form is opened, beyond what every open does.
struct OpenOptions {
    // A symbolic link in the last place of the path is refused (ELOOP) instead of followed, so a
    // name found as a regular file and then replaced by a link opens nothing else.
    bool refuseLink = false;
};
// The same for a path in the system's own form: bytes on POSIX (any bytes but 0, UTF-8 or not, and
// of any length: a path too long for one open is opened a directory at a time), UTF-8 on Windows.
bool OpenNativeFileForSharedRead(const char* path, NativeFile& file, const OpenOptions& options = {});
void CloseNativeFile(NativeFile& file);
// The size of the open file, or -1 with errno set: EBADF, EISDIR, kErrorNotRegularFile for what
// is not a regular file (Windows: not a disk file), or the system's reason.
int64_t NativeFileSize(NativeFile file);
// The size the open saw, else NativeFileSize: for a reader that takes the size right after the open.
inline int64_t NativeFileSizeAtOpen(NativeFile file) {
    return file.IsOpen() && file.sizeAtOpen >= 0 ? file.sizeAtOpen : NativeFileSize(file);
}
// Reads up to `count` bytes at the absolute `offset` without moving any shared position; the
// bytes read (fewer at the end of the file), or -1 on an error. One system call unless the system
// delivers less than asked before the end.
int64_t ReadNativeFileAt(NativeFile file, void* buffer, int64_t count, int64_t offset);
