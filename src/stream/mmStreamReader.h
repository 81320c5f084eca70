#pragma once
#include <cstdint>

class FailureTrace;

// Byte-stream interface that every box parser reads through. Reads past the end deliver zero
// bytes; callers notice truncation only through their own size bookkeeping.
class mmStreamReader {
public:
    virtual ~mmStreamReader() = default;

    // Composed integer reads. Each is built from the reader's own virtual reads in a fixed
    // stream order, so every reader behaves alike at its end.
    virtual uint64_t ReadU64LE();
    virtual uint64_t ReadU64BE();
    virtual uint32_t ReadU32LE();
    virtual uint32_t ReadU32BE();
    virtual uint32_t ReadU24LE();
    virtual uint32_t ReadU24BE();
    virtual uint32_t ReadU16LE();
    virtual uint32_t ReadU16BE();

    virtual uint32_t ReadU8() = 0;
    virtual int32_t ReadBytes(void* buffer, int32_t count) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Seek(int64_t offset) = 0;
    virtual int64_t GetSize() = 0;
    virtual int64_t Skip(int64_t offset) = 0;
    virtual int32_t IsEOF() = 0;
    // The `count` bytes at the absolute `offset` when the reader holds them in memory already,
    // to be read in place until its next read or move; null otherwise (and by default).
    virtual const uint8_t* Held(int64_t offset, int64_t count) {
        (void)offset;
        (void)count;
        return nullptr;
    }

    // Up to `count` bytes from the position on that the reader holds in place (or fetches into
    // its own buffer now), to be read until its next read or move; `*available` receives how many.
    // Does not move the position. Null (and 0 available) when it cannot, as by default.
    virtual const uint8_t* Peek(int64_t count, int64_t* available) {
        (void)count;
        *available = 0;
        return nullptr;
    }
    // Whether ReadAgainAt can fetch bytes read before, for as long as the reader is open.
    virtual bool CanReadAgain() const { return false; }
    // Copies up to `count` bytes at the absolute `offset` without moving the position: the number
    // copied, or -1 when the reader cannot (as by default) or the source fails.
    virtual int64_t ReadAgainAt(void* buffer, int64_t count, int64_t offset) {
        (void)buffer;
        (void)count;
        (void)offset;
        return -1;
    }

    // Where the boxes read from this stream note the path to their first failure, for the tool
    // and the tests. The export's reader has none, and nothing is recorded.
    FailureTrace* failureTrace = nullptr;
};
