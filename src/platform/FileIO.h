#pragma once
#include <cstdint>
#include <cstdio>

// Opens a zero-terminated UTF-16 path for binary reading; other processes may keep the file open
// for reading and writing meanwhile. Null on failure, with errno set (EILSEQ for a path that
// holds an unpaired surrogate).
FILE* OpenFileForSharedRead(const char16_t* path);
int64_t FileTell64(FILE* file);
int FileSeek64(FILE* file, int64_t offset, int whence);
// The size of an open file without moving its position (and so without dropping the stdio buffer);
// -1 when the system cannot tell, e.g. for a pipe.
int64_t FileSize64(FILE* file);
