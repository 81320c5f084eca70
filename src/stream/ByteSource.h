#pragma once
#include <cstddef>
#include <cstdint>
#include "FileIO.h"

// Where a reader's bytes come from: a file of the system, a block of memory, or a reader of a
// host's own. Every source answers two questions, and the reader asks nothing else.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `count` bytes at the absolute `offset` into `buffer`: the number copied (fewer
    // only at the end of the bytes), or -1 when the source fails.
    virtual int64_t ReadAt(void* buffer, int64_t count, int64_t offset) = 0;
    // The number of bytes, or -1 when the source cannot tell (errno says why).
    virtual int64_t Size() = 0;
};

// A file of the system, opened here (and then closed here) or handed in open (and left open).
class FileSource final : public ByteSource {
public:
    using ReadAtFunction = int64_t (*)(NativeFile file, void* buffer, int64_t count, int64_t offset);

    FileSource() = default;
    // A source that fetches through `readAt` instead of the system's call (tests count calls).
    explicit FileSource(ReadAtFunction readAt) : readAt(readAt) {}
    ~FileSource() override { Close(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Opens a path for shared reading (see OpenFileForSharedRead); false with errno set.
    bool Open(const char16_t* path);
    bool OpenNative(const char* path, const OpenOptions& options = {});
    // Reads a file the caller opened and keeps open; it is never closed here.
    void Borrow(NativeFile file);
    void Close();
    bool IsOpen() const { return file.IsOpen(); }

    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override { return readAt(file, buffer, count, offset); }
    // The size the open saw, else the system's size now; -1 (errno kErrorNotRegularFile or the
    // system's) for what is not a regular file.
    int64_t Size() override;

private:
    NativeFile file;
    bool owned = false;
    ReadAtFunction readAt = ReadNativeFileAt;
};

// A block of memory the caller owns and keeps alive while it is read.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* bytes, size_t length) : bytes(static_cast<const uint8_t*>(bytes)), length(length) {}
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override;
    int64_t Size() override;

private:
    const uint8_t* bytes;
    size_t length;
};
