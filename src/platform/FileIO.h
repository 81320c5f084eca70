#pragma once
#include <cstdint>
#include <cstdio>

// Opens a zero-terminated UTF-16 path for binary reading; other processes may keep the file open
// for reading and writing meanwhile. Null on failure, with errno set (EILSEQ for a path that
// holds an unpaired surrogate).
FILE* OpenFileForSharedRead(const char16_t* path);
int64_t FileTell64(FILE* file);
int FileSeek64(FILE* file, int64_t offset, int whence);
