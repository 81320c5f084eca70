#pragma once
#include <cstdint>
#include "ByteOrder.h"

class mmStreamReader;

// Receives the entries of a table as they are read: `count` whole entries at `bytes`, in file form.
class TableEntrySink {
public:
    virtual void Entries(const uint8_t* bytes, uint32_t count) = 0;

protected:
    ~TableEntrySink() = default;
};

// How a table is filled from the stream: the first `entries` entries of `entrySize` bytes go to
// `sink` (when given) as they are read. With `stream` set, and a reader that can read them again,
// the bytes are not kept: they pass through the reader's buffer, and the table holds only their
// last kEdgeBytes, where the tables are read and written after the parse (their last entry, and
// the entries appended to them). Anything that asks for an earlier byte has the table read back
// whole from the stream first. What the table holds for every reader is the same either way.
struct TableFill {
    uint32_t entrySize = 4;
    uint32_t entries = 0;
    TableEntrySink* sink = nullptr;
    bool stream = false;
};

// One sample table in file form: big-endian entries, filled from the file in one read and
// appended to by the fragment merge. Gets past `length` deliver 0 and never read outside the
// storage. `capacity` is what the table counts for in the parse's budget, whether its bytes are
// held or were streamed past.
class mmBuffer {
public:
    // The bytes of a streamed table's end that stay in memory.
    static constexpr uint32_t kEdgeBytes = 256;
    // Tables smaller than this are always held whole: streaming pays only for large ones.
    static constexpr int32_t kStreamFrom = 16 * 1024;

    // A buffer of at least 32 bytes (a smaller or negative request gives 32).
    explicit mmBuffer(int32_t requestedCapacity);
    // The same in the budget, with storage only for what a streamed table keeps: for a Fill whose
    // TableFill streams. Should that Fill not stream, it takes the rest of the storage then.
    struct Unheld {};
    mmBuffer(int32_t requestedCapacity, Unheld);
    virtual ~mmBuffer();
    mmBuffer(const mmBuffer&) = delete;
    mmBuffer& operator=(const mmBuffer&) = delete;

    // False when the storage (or the budget for it) could not be had; such a buffer holds nothing.
    bool Ok() const { return ok; }

    // Reads `count` bytes from the reader into the start of the buffer and counts them all,
    // whatever the reader delivered (missing bytes read as 0). A count of 0 or below writes nothing.
    void Fill(mmStreamReader* reader, int32_t count) { Fill(reader, count, TableFill{}); }
    // The same, passing the entries to `how.sink` as they are read (see TableFill). A buffer made
    // Unheld streams when `how.stream` is set and the reader can read again; otherwise it takes
    // its storage now and holds the bytes.
    void Fill(mmStreamReader* reader, int32_t count, const TableFill& how);
    // Whether the table's bytes are all in memory (not streamed past, or read back since).
    bool Held() const { return storeFrom == 0 && ok; }

    // Table loops call these once per entry: one bound check, then one load.
    uint32_t GetU32BE() {
        const uint64_t p = position;
        position += 4;
        return p + 4 <= Readable() && p >= storeFrom ? LoadU32BE(store + (p - storeFrom)) : GetSlowU32BE(p);
    }
    uint64_t GetU64BE() {
        const uint64_t p = position;
        if (p + 8 <= Readable() && p >= storeFrom) {
            position += 8;
            return LoadU64BE(store + (p - storeFrom));
        }
        const uint64_t hi = GetU32BE();
        return (hi << 32) | GetU32BE();
    }
    // Decodes `count` 32-bit values from `position` on into `out` and moves past them; values
    // past the readable bytes read as 0, as with GetU32BE.
    void GetU32Run(uint32_t* out, uint32_t count);
    // The `bytes` bytes from `at` on, when all of them may be read; null otherwise (or when memory
    // runs out reading them back).
    const uint8_t* Span(uint64_t at, uint64_t bytes);
    // Whether the `bytes` bytes from `at` on may all be read (Span then gives them).
    bool Covers(uint64_t at, uint64_t bytes) const { return ok && at + bytes <= Readable(); }
    // Every readable byte in one piece from the start, read back first where it was streamed past;
    // null when there is no storage or memory runs out.
    uint8_t* Contiguous();
    // Overwrites 4 bytes at `position`; false (and nothing written) when they are not all written yet.
    bool PutU32BE(uint32_t value);
    bool AppendU32BE(uint32_t value) {
        if (!HasRoom(4)) return GrowAndAppendU32BE(value);
        StoreU32BE(store + (length - storeFrom), value);
        length += 4;
        return true;
    }
    bool AppendU64BE(uint64_t value);
    // Makes room for `bytes` more bytes in one step (growing by at least one half, so that many
    // small reservations stay linear); false, and the buffer unchanged, when it cannot.
    bool Reserve(uint32_t bytes) { return MakeRoom(bytes); }
    // Adds `bytes` bytes at the end for the caller to write; null, and nothing added, when the
    // room cannot be had.
    uint8_t* Extend(uint32_t bytes);
    // Appends `count` values big-endian (each of `values`, or `value` repeated when `values` is
    // null) after one reservation; false, and nothing appended, when the room cannot be had.
    bool AppendU32BEs(const uint32_t* values, uint32_t value, uint32_t count);

    int32_t capacity = 0;
    uint32_t length = 0;
    uint32_t position = 0;

private:
    bool HasRoom(uint32_t n) const {
        return ok && length <= static_cast<uint32_t>(capacity) && static_cast<uint32_t>(capacity) - length >= n &&
               length >= storeFrom && storeCapacity - (length - storeFrom) >= n;
    }
    bool MakeRoom(uint32_t n);
    // Storage for the bytes up to `end` (logical), reading the table back first where the end
    // comes before what is held.
    bool MakeStoreRoom(uint64_t end);
    // Reads the streamed bytes back, so that the table is held whole; false when memory runs out.
    bool ReadBack();
    void Stream(mmStreamReader* reader, int32_t count, const TableFill& how);
    bool GrowAndAppendU32BE(uint32_t value);
    // The bytes that may be read: those written, and never more than the storage holds.
    uint64_t Readable() const {
        return length < static_cast<uint32_t>(capacity) ? length
                                                        : static_cast<uint64_t>(static_cast<uint32_t>(capacity));
    }
    uint32_t ByteAt(uint64_t index);
    uint32_t GetSlowU32BE(uint64_t at);

    // store[0 .. storeCapacity) holds the table's bytes from storeFrom on. A held table has them
    // all (storeFrom 0, storeCapacity == capacity); a streamed one its last bytes and what was
    // appended since, and `origin` can read the rest again from originOffset on.
    uint8_t* store = nullptr;
    uint32_t storeFrom = 0;
    uint32_t storeCapacity = 0;
    bool ok = false;
    mmStreamReader* origin = nullptr;
    int64_t originOffset = 0;
    uint32_t originBytes = 0;  // of the streamed bytes, those the stream delivered; the rest read as 0
};
