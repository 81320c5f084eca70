#pragma once
#include <cstdint>
#include "ByteSource.h"
#include "mmStreamReader.h"

// Reads a file (or any other byte source) through a buffer of its own filled with positioned
// reads: moving the position costs no system call, reads inside the buffer cost none, and a read
// larger than the buffer goes straight to its destination. The size is taken once, at open.
class Mp4StreamReader : public mmStreamReader {
public:
    // How the reader fetches bytes from a file: up to `count` bytes at `offset`, the number read or -1.
    using ReadAtFunction = FileSource::ReadAtFunction;

    // Bytes fetched at a time where the walk has said nothing about what follows: enough for a
    // box header and what usually stands next to it, not a buffer's worth of media data.
    static constexpr int32_t kSmallRead = 4096;
    // The most one refill fetches into the buffer for an announced region (a movie box). Larger
    // pieces of it (the big tables) are read straight into their own storage, so that the box is
    // not held twice: a page of buffer costs a page fault in a short-lived process.
    static constexpr int32_t kLargeRead = 64 * 1024;
    // A fetch within this many bytes of the end of the file takes the rest of the file: a small
    // file is read whole at once (and then read again from the buffer for free), and a movie box
    // after the media data in one piece with its header. Elsewhere fetches stay small: on a cold
    // cache the system reads ahead in proportion to what is asked, and most files tell their kind
    // and their movie box (when it stands at the front) within the first kSmallRead bytes.
    static constexpr int32_t kTailRead = kLargeRead;
    // What a fetch of an announced region takes past its end: a box header in its longest form.
    static constexpr int32_t kNextHeader = 16;

    Mp4StreamReader() { ResetBuffers(); }
    // A reader that fetches through `readAt` instead of the system's call (tests count calls).
    explicit Mp4StreamReader(ReadAtFunction readAt) : fileSource(readAt) { ResetBuffers(); }
    ~Mp4StreamReader() override;
    Mp4StreamReader(const Mp4StreamReader&) = delete;
    Mp4StreamReader& operator=(const Mp4StreamReader&) = delete;

    // Opens a zero-terminated UTF-16 path for reading, shared with other readers and writers.
    // Returns false and holds no file when the open fails; errno tells why.
    bool Open(const char16_t* path);
    // The same for a path in the system's own form (bytes on POSIX, so any file name opens).
    bool OpenNative(const char* path, const OpenOptions& options = {});
    // Reads from `source`, which the caller keeps alive until the reader is closed or destroyed.
    // Returns false and holds nothing when the source cannot tell its size; errno tells why.
    bool Attach(ByteSource* source);
    bool IsOpen() const { return source != nullptr; }
    // True once a fetch from the source has failed since the open: the bytes it should have
    // delivered were read as zeros, so what was parsed from them cannot be trusted.
    bool ReadFailed() const { return readFailed; }

    // The next `count` bytes from the position on will be read (a movie or fragment box): up to
    // kLargeRead of them are fetched now and held while they are read; of a larger box, each
    // refill fetches up to kLargeRead instead of kSmallRead.
    void WillRead(int64_t count);

    uint64_t ReadU64BE() override;
    uint32_t ReadU32LE() override;
    uint32_t ReadU32BE() override;
    uint32_t ReadU24BE() override;
    uint32_t ReadU16LE() override;
    uint32_t ReadU16BE() override;
    uint32_t ReadU8() override;
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Tell() override { return source ? position : -1; }
    int64_t Seek(int64_t offset) override;
    int64_t GetSize() override { return source ? size : 0; }
    int64_t Skip(int64_t offset) override;
    int32_t IsEOF() override { return position == GetSize() ? 1 : 0; }
    const uint8_t* Peek(int64_t count, int64_t* available) override;
    bool CanReadAgain() const override { return source != nullptr; }
    int64_t ReadAgainAt(void* destination, int64_t count, int64_t offset) override;
    const uint8_t* Held(int64_t offset, int64_t count) override {
        const int64_t at = offset - bufferStart;
        return source && count >= 0 && at >= 0 && at <= bufferLength - count ? buffer + at : nullptr;
    }

private:
    void Close();
    // Points at `n` buffered bytes from the position, or null when they are not all buffered.
    const uint8_t* Buffered(int64_t n) const {
        const int64_t at = position - bufferStart;
        return at >= 0 && at <= bufferLength - n ? buffer + at : nullptr;
    }
    bool InAnnounced() const { return position >= announcedStart && position < announcedEnd; }
    // Fetches bytes from the position on into the buffer; false when none can be had there.
    bool Refill(int64_t need);
    // Replaces the buffer by one of `capacity` bytes that starts with the `kept` bytes at `keep`.
    bool Grow(int64_t capacity, const uint8_t* keep, int64_t kept);
    // Makes spare `i` the current buffer, and the current one that spare.
    void SwapWith(int i);
    // Whether `p` is storage of the reader's own rather than allocated.
    bool Inline(const uint8_t* p) const;
    // Puts every buffer back to its inline storage, freeing the rest.
    void ResetBuffers();
    // Fetches from the source, noting a failure; the bytes read, 0 when none could be had.
    int64_t Fetch(void* destination, int64_t count, int64_t offset);

    FileSource fileSource;  // the file of Open and OpenNative
    ByteSource* source = nullptr;
    bool readFailed = false;
    int64_t size = 0;
    int64_t position = 0;
    // The region announced by WillRead, [announcedStart, announcedEnd): reads inside it fetch more
    // at a time. A seek back before it (a second pass over the file) ends it.
    int64_t announcedStart = 0;
    int64_t announcedEnd = 0;
    // Set once a seek went back before an announced box: the second pass reads what it needs,
    // and a refill near the end of the file no longer takes the rest of it.
    bool secondPass = false;
    // buffer[0 .. bufferLength) holds the file's bytes from bufferStart on.
    uint8_t* buffer = small;
    int64_t bufferStart = 0;
    int64_t bufferLength = 0;
    int64_t bufferCapacity = kSmallRead;
    // The pieces fetched before the current one, kept as they were: each refill first looks
    // there, and otherwise fetches into the storage of the one used longest ago, so that the
    // buffer and these hold the last pieces fetched (a movie box of a few hundred kilobytes
    // whole, for the protection report's pass after the walk).
    static constexpr int kSpares = 3;
    struct Spare {
        uint8_t* data;
        int64_t start;
        int64_t length;
        int64_t capacity;
        uint64_t usedAt;  // when it was last the current buffer
    };
    Spare spares[kSpares] = {};
    uint64_t clock = 0;
    uint8_t small[kSmallRead];
    uint8_t spareSmall[kSpares][kSmallRead];
};
