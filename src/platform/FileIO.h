#pragma once
#include <cstdint>
#include <cstdio>

// errno after an open refused because the path names something other than a regular file
// (a FIFO, a socket, a device): judging such a thing could block or never end. A directory is
// refused with EISDIR. The value lies far above the system's own error numbers.
constexpr int kErrorNotRegularFile = 0x10000;
// The system's text for an open error, including kErrorNotRegularFile.
const char* OpenErrorText(int error);

// Opens a zero-terminated UTF-16 path for binary reading; other processes may keep the file open
// for reading and writing meanwhile. Only regular files are opened, and the open never waits (a
// FIFO without a writer is refused at once). Null on failure, with errno set (EILSEQ for a path
// that holds an unpaired surrogate).
FILE* OpenFileForSharedRead(const char16_t* path);
// The same for a path in the system's own form: bytes on POSIX (any bytes but 0, UTF-8 or not),
// UTF-8 on Windows.
FILE* OpenNativeFileForSharedRead(const char* path);
int64_t FileTell64(FILE* file);
int FileSeek64(FILE* file, int64_t offset, int whence);
// The size of an open file without moving its position (and so without dropping the stdio buffer);
// -1 when the system cannot tell, e.g. for a pipe.
int64_t FileSize64(FILE* file);
