#pragma once
#include <cstdio>
#include "mmStreamReader.h"

// Reads a file through C stdio with 64-bit positions.
class Mp4StreamReader : public mmStreamReader {
public:
    Mp4StreamReader() = default;
    ~Mp4StreamReader() override;
    Mp4StreamReader(const Mp4StreamReader&) = delete;
    Mp4StreamReader& operator=(const Mp4StreamReader&) = delete;

    // Opens a zero-terminated UTF-16 path for binary reading, shared with other readers and
    // writers. Returns false and holds no file when the open fails; errno tells why.
    bool Open(const char16_t* path);
    // The same for a path in the system's own form (bytes on POSIX, so any file name opens).
    bool OpenNative(const char* path);
    bool IsOpen() const { return file != nullptr; }

    uint32_t ReadU8() override;
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Tell() override;
    int64_t Seek(int64_t offset) override;
    int64_t GetSize() override;
    int64_t Skip(int64_t offset) override;
    int32_t IsEOF() override;

private:
    void Close();
    FILE* file = nullptr;
};
