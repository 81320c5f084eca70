#pragma once
#include <cstdint>
#include "ByteOrder.h"

class mmStreamReader;

// One sample table in file form: big-endian entries, filled from the file in one read and
// appended to by the fragment merge. Gets past `length` deliver 0 and never read outside `data`.
class mmBuffer {
public:
    // A buffer of at least 32 bytes (a smaller or negative request gives 32).
    explicit mmBuffer(int32_t requestedCapacity);
    virtual ~mmBuffer();
    mmBuffer(const mmBuffer&) = delete;
    mmBuffer& operator=(const mmBuffer&) = delete;

    // False when the storage could not be allocated; such a buffer holds nothing.
    bool Ok() const { return data != nullptr; }

    // Reads `count` bytes from the reader into the start of the buffer and counts them all,
    // whatever the reader delivered (missing bytes read as 0). A count of 0 or below writes nothing.
    void Fill(mmStreamReader* reader, int32_t count);

    // Table loops call these once per entry: one bound check, then one load.
    uint32_t GetU32BE() {
        const uint64_t p = position;
        position += 4;
        return p + 4 <= Readable() ? LoadU32BE(data + p) : GetPartialU32BE(p);
    }
    uint64_t GetU64BE() {
        const uint64_t p = position;
        if (p + 8 <= Readable()) {
            position += 8;
            return LoadU64BE(data + p);
        }
        const uint64_t hi = GetU32BE();
        return (hi << 32) | GetU32BE();
    }
    // Decodes `count` 32-bit values from `position` on into `out` and moves past them; values
    // past the readable bytes read as 0, as with GetU32BE.
    void GetU32Run(uint32_t* out, uint32_t count);
    // The `bytes` bytes from `at` on, when all of them may be read; null otherwise.
    const uint8_t* Span(uint64_t at, uint64_t bytes) const { return at + bytes <= Readable() ? data + at : nullptr; }
    // Overwrites 4 bytes at `position`; false (and nothing written) when they are not all written yet.
    bool PutU32BE(uint32_t value);
    bool AppendU32BE(uint32_t value) {
        if (!HasRoom(4)) return GrowAndAppendU32BE(value);
        StoreU32BE(data + length, value);
        length += 4;
        return true;
    }
    bool AppendU64BE(uint64_t value);
    // Makes room for `bytes` more bytes in one step (growing by at least one half, so that many
    // small reservations stay linear); false, and the buffer unchanged, when it cannot.
    bool Reserve(uint32_t bytes) { return MakeRoom(bytes); }
    // Appends `count` values big-endian (each of `values`, or `value` repeated when `values` is
    // null) after one reservation; false, and nothing appended, when the room cannot be had.
    bool AppendU32BEs(const uint32_t* values, uint32_t value, uint32_t count);

    uint8_t* data = nullptr;
    int32_t capacity = 0;
    uint32_t length = 0;
    uint32_t position = 0;

private:
    bool HasRoom(uint32_t n) const {
        return data && length <= static_cast<uint32_t>(capacity) && static_cast<uint32_t>(capacity) - length >= n;
    }
    bool MakeRoom(uint32_t n);
    bool GrowAndAppendU32BE(uint32_t value);
    // The bytes that may be read: those written, and never more than the storage holds.
    uint64_t Readable() const {
        return length < static_cast<uint32_t>(capacity) ? length
                                                        : static_cast<uint64_t>(static_cast<uint32_t>(capacity));
    }
    uint32_t ByteAt(uint64_t index) const;
    uint32_t GetPartialU32BE(uint64_t at) const;
};
