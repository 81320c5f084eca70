#pragma once
#include <cstdint>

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

    uint32_t GetU32BE();
    uint64_t GetU64BE();
    // Overwrites 4 bytes at `position`; false (and nothing written) when they are not all written yet.
    bool PutU32BE(uint32_t value);
    bool AppendU32BE(uint32_t value);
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
    bool MakeRoom(uint32_t n);
    uint32_t ByteAt(uint64_t index) const;
};
